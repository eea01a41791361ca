// The keypoint set of a project, built from its options and inputs. Compiled
// with the keypoint manager: the set itself sits below the project layer.

#include "libzomra/feature/zomra_feature_set.h"

#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"

namespace zomra {

namespace {

QString transformFor(const InitialParams& initial, const Inputs& inputs)
{
    return inputs.cameras.hasOnlyProjectionType(CameraSpherical) ? QStringLiteral("Spherical")
                                                                  : initial.keypointExtractionVariant;
}

} // namespace

FeatureSet::FeatureSet(const InitialParams& initial, const Inputs& inputs, DescriptorType type)
    : FeatureSet(FeatureSetSettings(std::uint64_t(inputs.images.size()), type, initial.keypointSelectionMethod,
                                    initial.numberOfKeypoints),
                 initial.relativePipelineFeaDetector, initial.relativePipelineDescExtractor,
                 transformFor(initial, inputs))
{
    for (const InputImage& image : inputs.images)
        paths().push_back(image.path);
}

} // namespace zomra
