#include "libzomra/params/zomra_camera_processing_options.h"

namespace zomra {

CameraProcessingOptions::CameraProcessingOptions()
    : keypointsImageScaleNames{{FeatureScaleFull, QStringLiteral("Full")},
                               {FeatureScaleRapid, QStringLiteral("Rapid")},
                               {FeatureScaleCustom, QStringLiteral("Custom")}}
{
}

} // namespace zomra
