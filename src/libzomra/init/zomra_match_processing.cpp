#include "libzomra/init/zomra_match_processing.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_matchset.h"

#include <zomra/cuda/Cuda.h>
#include <zomra/features/IDescriptorMatcher.h>
#include <zomra/file/File.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

#include <mutex>

namespace zomra {

std::unique_ptr<IDescriptorMatcher> MatchProcessingCommon::createMatcher(DescriptorType type)
{
    const ExtensibleFactory<IDescriptorMatcher>& registry = extensibleFactoryInstance<IDescriptorMatcher>();
    const bool gpu = cuda::isFeatureAvailable() && cuda::gpusAvailableForProcessing();
    std::unique_ptr<IDescriptorMatcher> matcher = registry.create(gpu ? "DistFracCuda" : "DistFrac");
    if (type == 0) {
        setDescriptorMatcherDistFracParams(*matcher, 50u, 0.8f);
    } else {
        log_debug() << "Matcher: Setting float params";
        setDescriptorMatcherDistFracParams(*matcher, 1000000.0f, 0.66f);
    }
    return matcher;
}

std::vector<DMatch> MatchProcessingCommon::matchPairDistFrac(const IDescriptorMatcher& matcher,
                                                             const FeatureSet& features, std::uint32_t i,
                                                             std::uint32_t j)
{
    const FeatureSet::Descriptors& d = features.descriptors();
    return matcher.match(d[i], d[j]);
}

struct MatchProcessing::Impl
{
    Impl(const FeatureSet& f, MatchSet& m) : features(f), matchSet(m) {}

    const FeatureSet& features;
    MatchSet& matchSet;
    std::vector<std::uint64_t> pairIndices;
    std::mutex storeLock;
};

MatchProcessing::MatchProcessing(int threads, const CameraImageVector& /*cameras*/, const FeatureSet& features,
                                 MatchSet& matchSet)
    : Worker(static_cast<unsigned long>(threads > 0 ? threads : 1)), m_impl(std::make_unique<Impl>(features, matchSet))
{
    if (cuda::isFeatureAvailable())
        cuda::cudaResetAllDevices();
}

MatchProcessing::~MatchProcessing()
{
    stopAndWait();
    if (cuda::isFeatureAvailable())
        cuda::cudaResetAllDevices();
}

const std::vector<std::uint64_t>& MatchProcessing::matchedPairs() const
{
    return m_impl->pairIndices;
}

bool MatchProcessing::do_init(unsigned long& steps)
{
    MatchSet& set = m_impl->matchSet;
    // A pair without a flag or a list is unprocessed with no matches.
    set.processed.resize(set.pairs.size(), false);
    set.matches.resize(set.pairs.size());
    m_impl->pairIndices = set.unprocessedPairIndices();
    steps = m_impl->pairIndices.size();
    log_info() << "Matching: need to process " << steps << " pairs";
    return steps > 0;
}

bool MatchProcessing::do_step(unsigned long step)
{
    const std::uint64_t p = m_impl->pairIndices[step];
    const FeatureSet& features = m_impl->features;
    const MatchSet::Pair pair = m_impl->matchSet.pairs[p];
    const std::uint32_t i = pair.first, j = pair.second;
    const std::uint64_t n = features.size();
    // The descriptor list may be shorter than the path list of a damaged set.
    if (i >= n || j >= n || i >= features.descriptors().size() || j >= features.descriptors().size()) {
        log_info() << "Matching: ignoring invalid matching pair indices: " << i << " " << j;
        return true;
    }
    const QString& pathI = features.paths()[int(i)];
    const QString& pathJ = features.paths()[int(j)];
    serviceProgress()->setCurrentImage(pathI, 2);
    serviceProgress()->setCurrentImage(pathJ, 2);

    const std::unique_ptr<IDescriptorMatcher> matcher = MatchProcessingCommon::createMatcher(features.type());
    std::vector<DMatch> result = MatchProcessingCommon::matchPairDistFrac(*matcher, features, i, j);
    const std::uint64_t ki = features.size(i), kj = features.size(j);
    if (result.empty()) {
        log_info() << "Empty matches for match pair " << p << " Descriptor sizes: " << ki << ", " << kj;
        return true;
    }
    const QString report = matcher->report();
    log_info() << "Matched pair " << p << ": <" << file::filename(pathI) << "(" << i << "," << ki << "),"
               << file::filename(pathJ) << "(" << j << "," << kj << ")>: nrMatches "
               << static_cast<unsigned long>(result.size()) << (report.isEmpty() ? QString() : " | " + report);
    {
        std::lock_guard<std::mutex> lock(m_impl->storeLock);
        MatchSet& set = m_impl->matchSet;
        set.matches[p] = std::move(result);
        set.processed[p] = true;
    }
    serviceProgress()->setCurrentImage(pathI, 1);
    serviceProgress()->setCurrentImage(pathJ, 1);
    return true;
}

} // namespace zomra
