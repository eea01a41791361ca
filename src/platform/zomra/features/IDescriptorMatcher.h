#pragma once
// Descriptor matching between the keypoints of two images.
//
// Matchers are created by name from the process-wide registry
// zomra::extensibleFactoryInstance<IDescriptorMatcher>() after
// registerMainDescriptorMatchers() (FeatureRegistry.h): "DistFrac" (and its
// GPU name "DistFracCuda", served by the same CPU matcher here) takes, for
// every row of A, the nearest row of B and keeps it when its distance is
// within the matcher's limit and below `ratio` times the distance of the
// second nearest row. Distances: Hamming bits for byte descriptors, Euclidean
// for float descriptors. Each match's weight is 1 - best/second (1 without a
// second candidate): larger is more distinctive.
//
// A matcher is configured before its first match and then only read: its
// const operations may run on several threads at once.

#include <zomra/PlatformExport.h>
#include <zomra/features/DMatch.h>
#include <zomra/features/DescMat.h>
#include <zomra/framework/ExtensibleFactory.h>

#include <QString>

#include <Eigen/Core>

#include <cstdint>
#include <vector>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT IDescriptorMatcher
{
public:
    virtual ~IDescriptorMatcher();

    // The matches of rows of A (queryIdx) with rows of B (trainIdx); empty
    // when nothing matches or either matrix is empty. Throws
    // std::invalid_argument when A and B differ in element type or width.
    virtual std::vector<DMatch> match(const DescMat& a, const DescMat& b) const = 0;

    // A short note on the last configuration for log lines; may be empty.
    virtual QString report() const = 0;

    // match() between the rows `rowsA` of A and the rows `rowsB` of B; the
    // indices of the result are positions in `rowsA` and `rowsB`. Throws
    // std::out_of_range for a row outside its matrix.
    std::vector<DMatch> matchSubset(const DescMat& a, const DescMat& b, const std::vector<std::uint32_t>& rowsA,
                                    const std::vector<std::uint32_t>& rowsB) const;
};

// Configure a "DistFrac" matcher: the largest accepted distance and the
// ratio of the nearest to the second nearest distance below which a match is
// kept. The unsigned form is meant for bit-string descriptors (a distance in
// bits), the float form for float descriptors. Throws std::invalid_argument
// when `matcher` is not a DistFrac matcher or the ratio is not in (0, 1].
ZOMRA_PLATFORM_EXPORT void setDescriptorMatcherDistFracParams(IDescriptorMatcher& matcher, unsigned int maxDistance,
                                                              float ratio);
ZOMRA_PLATFORM_EXPORT void setDescriptorMatcherDistFracParams(IDescriptorMatcher& matcher, float maxDistance,
                                                              float ratio);

// The best share of `matches`: the ceil(fraction * n) matches of highest
// weight (ties keep their list order), in their list order. A fraction
// outside [0, 1] is clamped; NaN weights rank last.
ZOMRA_PLATFORM_EXPORT std::vector<DMatch> copyBestMatches(const std::vector<DMatch>& matches, float fraction);

// Removes the matches whose keypoint ray in either image has a non-finite
// component or is all zeros (no direction), or whose keypoint index is not
// a row of its ray list.
ZOMRA_PLATFORM_EXPORT void removeInfiniteMatches(std::vector<DMatch>& matches, const std::vector<Eigen::Vector3d>& raysA,
                                                 const std::vector<Eigen::Vector3d>& raysB);

// Turns the subset positions of matchSubset's result into the rows of A
// and B they stand for. Throws std::out_of_range for a position outside its
// row list.
ZOMRA_PLATFORM_EXPORT void updateWrappedIndices(std::vector<DMatch>& matches, const std::vector<std::uint32_t>& rowsA,
                                                const std::vector<std::uint32_t>& rowsB);

} // namespace zomra

ZOMRA_DECLARE_FACTORY_INSTANCE(zomra::IDescriptorMatcher)
