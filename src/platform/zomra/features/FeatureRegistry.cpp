#include "zomra/features/FeatureRegistry.h"

#include "zomra/features/FeatureCreators.h"

#include <mutex>
#include <stdexcept>

ZOMRA_DEFINE_FACTORY_INSTANCE(zomra::IFeatureDetector)
ZOMRA_DEFINE_FACTORY_INSTANCE(zomra::IKeypointSelector)
ZOMRA_DEFINE_FACTORY_INSTANCE(zomra::IDescriptorExtractor)
ZOMRA_DEFINE_FACTORY_INSTANCE(zomra::IImageTransform)
ZOMRA_DEFINE_FACTORY_INSTANCE(zomra::IDescriptorMatcher)

namespace zomra {

IFeatureDetector::~IFeatureDetector() = default;

void IFeatureDetector::detectAndCompute(const FeatureImage&, DescriptorType, std::vector<DetectedKeypoint>&,
                                        DescMat&) const
{
    throw std::logic_error("this keypoint detector does not describe its keypoints");
}
IKeypointSelector::~IKeypointSelector() = default;
IDescriptorExtractor::~IDescriptorExtractor() = default;
IImageTransform::~IImageTransform() = default;

namespace {

std::mutex& registrationMutex()
{
    static std::mutex m;
    return m;
}

// Adds `creator` under `name` unless the name is taken, so that a repeated
// registration leaves the registry untouched for its readers.
template <class I>
void addMissing(const char* name, typename ExtensibleFactory<I>::Creator creator)
{
    std::lock_guard<std::mutex> lock(registrationMutex());
    ExtensibleFactory<I>& factory = extensibleFactoryInstance<I>();
    const auto it = factory.find(name);
    if (it == factory.end())
        factory.emplace(name, creator);
    else if (it->second == nullptr)
        it->second = creator;
}

} // namespace

void registerMainFeatureDetectors()
{
    addMissing<IFeatureDetector>("LDAH", &features_detail::createLdahDetector);
}

void registerMainKeypointSelectors()
{
    addMissing<IKeypointSelector>("Default", &features_detail::createDefaultSelector);
    addMissing<IKeypointSelector>("SDCOri", &features_detail::createTargetedSelector);
}

void registerMainDescriptorExtractors()
{
    addMissing<IDescriptorExtractor>("LDAH", &features_detail::createLdahExtractor);
}

void registerMainTransforms()
{
    addMissing<IImageTransform>("Default", &features_detail::createDefaultTransform);
    addMissing<IImageTransform>("Spherical", &features_detail::createSphericalTransform);
}

void registerMainDescriptorMatchers()
{
    addMissing<IDescriptorMatcher>("DistFrac", &features_detail::createDistFracMatcher);
    // No GPU matcher is built; the GPU name is served on the CPU.
    addMissing<IDescriptorMatcher>("DistFracCuda", &features_detail::createDistFracMatcher);
}

} // namespace zomra
