#include "libzomra/params/CameraProcessingOptions.h"

namespace zomra {

CameraProcessingOptions::CameraProcessingOptions()
    : keypointsImageScaleNames{{FeatureScaleFull, QStringLiteral("Full")},
                               {FeatureScaleRapid, QStringLiteral("Rapid")},
                               {FeatureScaleCustom, QStringLiteral("Custom")}}
{
}

} // namespace zomra
