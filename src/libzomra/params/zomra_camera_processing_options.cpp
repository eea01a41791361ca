#include "libzomra/params/zomra_camera_processing_options.h"

#include "libzomra/params/zomra_option_fields.h"

namespace zomra {

CameraProcessingOptions::CameraProcessingOptions()
    : keypointsImageScaleNames{{FeatureScaleFull, QStringLiteral("Full")},
                               {FeatureScaleRapid, QStringLiteral("Rapid")},
                               {FeatureScaleCustom, QStringLiteral("Custom")}}
{
}

const OptionFields<CameraProcessingOptions>& CameraProcessingOptions::fields()
{
    using C = CameraProcessingOptions;
    using F = OptionField<C>;
    static const OptionFields<C> table(QString(), {
        F::name("keypointsImageScale", &C::keypointsImageScale, &C::keypointsImageScaleNames),
        F::real("imageScale", &C::imageScale),
        F::enumeration("keypointSelectionMethod", &C::keypointSelectionMethod),
        F::integer("numberOfKeypoints", &C::numberOfKeypoints),
        F::enumeration("internalParamOptimization", &C::internalParamOptimization),
        F::enumeration("externalParamOptimization", &C::externalParamOptimization),
    });
    return table;
}

} // namespace zomra
