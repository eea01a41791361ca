#include "libzomra/init/zomra_match_processing_geom.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_essential_matrix_relation.h"
#include "libzomra/init/zomra_homography_relation.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_match_processing.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_rig_feature_mapper.h"
#include "libzomra/init/zomra_two_image_relation.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/cuda/Cuda.h>
#include <zomra/features/IDescriptorMatcher.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace zomra {

struct MatchProcessingGeom::Pimpl
{
    Pimpl(const Param& p, const CameraImageVector& c, const FeatureSet& f, MatchSet& m, TwoImageRelationMatrix& r)
        : param(p), cameras(c), features(f), matchSet(m), relations(r)
    {
    }

    void fitRematch(std::uint64_t p, const FeatureSet& features, const IDescriptorMatcher& matcher);
    bool enabled(std::uint32_t i) const { return i < cameras.size() && cameras[i].enabled == 2; }
    bool dropped(std::uint64_t q, const std::vector<std::int64_t>& primaryPair) const;
    void store(std::uint64_t index, std::vector<DMatch> matches)
    {
        std::lock_guard<std::mutex> lock(storeLock);
        matchSet.matches[index] = std::move(matches);
        matchSet.processed[index] = true;
    }

    const Param& param;
    const CameraImageVector& cameras;
    const FeatureSet& features;
    MatchSet& matchSet;
    TwoImageRelationMatrix& relations;
    std::vector<std::uint64_t> pairIndices;
    std::mutex storeLock;
};

namespace {

bool secondaryRigImage(const CameraImage& c) { return c.rigIndex != -1 && c.rigCameraIndex != -1; }

double percent(std::uint64_t inliers, std::uint64_t samples)
{
    return samples == 0 ? 0.0 : static_cast<double>(inliers) / static_cast<double>(samples) * 100.0;
}

} // namespace

bool MatchProcessingGeom::Pimpl::dropped(std::uint64_t q, const std::vector<std::int64_t>& primaryPair) const
{
    const auto [a, b] = matchSet.pairs[q];
    if (!enabled(a) || !enabled(b))
        return true;
    if (!param.isAlternative())
        return false;
    if (InitialProcessing::camerasTooNear(int(a), int(b), param, cameras))
        return true;
    const CameraImage& ca = cameras[a];
    const CameraImage& cb = cameras[b];
    const bool companion = secondaryRigImage(ca) && secondaryRigImage(cb) && ca.rigIndex == cb.rigIndex
        && ca.cameraIndex() == cb.cameraIndex() && primaryPair[q] != -1 && !ca.isFeatureless && !cb.isFeatureless;
    return companion && param.inputs().isRigStd(a);
}

MatchProcessingGeom::MatchProcessingGeom(const Param& param, const CameraImageVector& cameras,
                                         const FeatureSet& features, MatchSet& matchSet,
                                         TwoImageRelationMatrix& relations)
    : Worker(static_cast<unsigned long>(std::max(1, getProcessingResources()->maxCPUs()))),
      m_impl(std::make_unique<Pimpl>(param, cameras, features, matchSet, relations))
{
    if (cuda::isFeatureAvailable())
        cuda::cudaResetAllDevices();
}

MatchProcessingGeom::~MatchProcessingGeom()
{
    stopAndWait();
    if (cuda::isFeatureAvailable())
        cuda::cudaResetAllDevices();
}

const std::vector<std::uint64_t>& MatchProcessingGeom::selectedPairs() const
{
    return m_impl->pairIndices;
}

bool MatchProcessingGeom::do_init(unsigned long& steps)
{
    Pimpl& d = *m_impl;
    MatchSet& set = d.matchSet;
    set.processed.resize(set.pairs.size(), false);
    set.matches.resize(set.pairs.size());
    const std::vector<std::uint64_t> unprocessed = set.unprocessedPairIndices();
    const TwoImageRelationType wanted = d.param.isAlternative() ? RelationHomography : RelationEssentialMatrix;
    // Pairs without a relation of the wanted type, a missing one included.
    std::vector<std::uint64_t> other;
    for (std::uint64_t k = 0; k < set.pairs.size(); ++k) {
        const auto& r = k < d.relations.relations.size() ? d.relations.relations[k] : nullptr;
        if (!r || r->type() != wanted)
            other.push_back(k);
    }
    std::vector<std::uint64_t> selected;
    std::set_union(unprocessed.begin(), unprocessed.end(), other.begin(), other.end(), std::back_inserter(selected));

    // The primary pair of every pair of corresponding secondary rig cameras.
    std::vector<std::int64_t> primaryPair(set.pairs.size(), -1);
    for (std::size_t k = 0; k < set.pairs.size(); ++k) {
        const auto [a, b] = set.pairs[k];
        if (a >= d.cameras.size() || b >= d.cameras.size())
            continue;
        const CameraImage& ca = d.cameras[a];
        const CameraImage& cb = d.cameras[b];
        if (ca.rigIndex == -1 || ca.rigCameraIndex != -1 || cb.rigIndex == -1 || cb.rigCameraIndex != -1
            || ca.rigIndex != cb.rigIndex || std::size_t(ca.rigIndex) >= d.cameras.rigs.size())
            continue;
        const std::size_t n = d.cameras.rigs[std::size_t(ca.rigIndex)].secondaries.size();
        for (std::size_t c = 0; c < n; ++c) {
            const unsigned long sa = d.cameras.findSecondaryRigCamera(a, c);
            const unsigned long sb = d.cameras.findSecondaryRigCamera(b, c);
            // A capture lacking that camera has no companion pair.
            if (sa >= d.cameras.size() || sb >= d.cameras.size())
                continue;
            const std::uint64_t q = set.findPairIndex({std::uint32_t(sa), std::uint32_t(sb)});
            if (q != MatchSet::kNoPair)
                primaryPair[q] = std::int64_t(k);
        }
    }
    d.pairIndices.clear();
    for (std::uint64_t q : selected)
        if (!d.dropped(q, primaryPair))
            d.pairIndices.push_back(q);
    steps = d.pairIndices.size();
    return true;
}

bool MatchProcessingGeom::do_step(unsigned long step)
{
    Pimpl& d = *m_impl;
    const time::Debugger timing(QStringLiteral("MatchProcessingGeom::do_step ") + QString::number(step));
    std::uint64_t p;
    MatchSet::Pair pair;
    {
        std::lock_guard<std::mutex> lock(d.storeLock);
        p = d.pairIndices[step];
        pair = d.matchSet.pairs[p];
    }
    log_debug() << "MatchProcessingGeom::do_step " << step << " is pair index " << p << " images " << pair.first
                << "," << pair.second;
    const QString& pathA = d.cameras[pair.first].path;
    const QString& pathB = d.cameras[pair.second].path;
    serviceProgress()->setCurrentImage(pathA, 2);
    serviceProgress()->setCurrentImage(pathB, 2);
    const std::unique_ptr<IDescriptorMatcher> matcher = MatchProcessingCommon::createMatcher(d.features.type());
    d.fitRematch(p, d.features, *matcher);
    serviceProgress()->setCurrentImage(pathA, 1);
    serviceProgress()->setCurrentImage(pathB, 1);
    return true;
}

void MatchProcessingGeom::Pimpl::fitRematch(std::uint64_t p, const FeatureSet& features,
                                            const IDescriptorMatcher& matcher)
{
    const InitialParams& o = param.initial();
    std::unique_ptr<RigFeatureMapper> mapping;
    {
        std::lock_guard<std::mutex> lock(storeLock);
        const auto [a, b] = matchSet.pairs[p];
        const CameraImage& ca = cameras[a];
        const CameraImage& cb = cameras[b];
        const bool rig = o.rigMatch && param.isAlternative() && ca.rigIndex != -1 && ca.rigIndex == cb.rigIndex
            && param.inputs().isRigStd(a) && !ca.isFeatureless && !cb.isFeatureless;
        mapping = std::make_unique<RigFeatureMapper>(cameras, features, matchSet, relations, p, rig);
    }
    const auto& rays = features.points3Hom();
    for (std::size_t i = 0; i < mapping->numRigPairs(); ++i) {
        if (!mapping->rigPair(i).matches.empty())
            continue;
        const std::uint32_t a = mapping->rigPair(i).firstImage;
        const std::uint32_t b = mapping->rigPair(i).secondImage;
        std::vector<DMatch> m;
        if (a < features.descriptors().size() && b < features.descriptors().size())
            m = MatchProcessingCommon::matchPairDistFrac(matcher, features, a, b);
        static const std::vector<Eigen::Vector3d> none;
        removeInfiniteMatches(m, a < rays.size() ? rays[a] : none, b < rays.size() ? rays[b] : none);
        const QString report = matcher.report();
        log_info() << "Pair " << mapping->pairIndex(i) << " " << a << "," << b << " <" << cameras[a].fileName << "("
                   << features.size(a) << ")," << cameras[b].fileName << "(" << features.size(b) << ")>"
                   << " nr initial " << static_cast<unsigned long long>(m.size())
                   << (report.isEmpty() ? QString() : " | " + report);
        mapping->setMatches(i, m);
    }
    mapping->wrapSamples(50);

    // Homographies for the alternative calibration, else essential matrices.
    const bool homography = param.isAlternative();
    std::shared_ptr<TwoImageRelationBase> relation;
    std::shared_ptr<TwoImageRelationHomography> hom;
    std::shared_ptr<TwoImageRelationEssentialMatrix> ess;
    if (homography)
        relation = hom = std::make_shared<TwoImageRelationHomography>();
    else
        relation = ess = std::make_shared<TwoImageRelationEssentialMatrix>();
    const auto fit = [&](bool refit) {
        if (!homography)
            return ess->calculate(mapping->rigPair(0), o.threshHom, 50, false);
        const TwoImageRelationStatus st = hom->calculate(mapping->mergedSamples(), 0, mapping->cameraModelsFirst(),
                                                         mapping->cameraModelsSecond(), o.threshHom, refit);
        hom->firstImage = mapping->rigPair(0).firstImage;
        hom->secondImage = mapping->rigPair(0).secondImage;
        return st;
    };
    TwoImageRelationStatus status = fit(false);
    if (status != RelationFitFailed)
        log_info() << "Pair " << p << " [" << mapping->numRigPairs() << "] relation "
                   << static_cast<unsigned long long>(relation->inliers.size()) << "/" << mapping->numMatches() << " ("
                   << percent(relation->inliers.size(), relation->sampleCount) << "%)";
    log_debug() << "pair " << p << " fitRematch first fit finished";
    const std::unique_ptr<IDescriptorMatcher> rematcher = MatchProcessingCommon::createMatcher(features.type());

    bool saved = false;
    if (status == RelationComputed && relation->inliers.size() > o.threshAdd) {
        if (homography) {
            mapping->rematch(*rematcher, *hom, o.threshHom);
            mapping->wrapSamples(50);
        } else {
            mapping->matches(0).rematch2DPoints(*rematcher, *relation);
            mapping->wrapSamples(50);
        }
        status = fit(true);
        if (status == RelationComputed) {
            log_info() << "Re-match pair " << p << " inl/tot " << static_cast<unsigned long long>(relation->inliers.size())
                       << "/" << mapping->numMatches() << " ("
                       << percent(relation->inliers.size(), relation->sampleCount) << "%) ["
                       << static_cast<unsigned long long>(relation->count()) << "]";
            log_debug() << "pair " << p << " fitRematch save matches BEGIN";
            mapping->restartUnwrapping();
            for (std::size_t k = 0; k < mapping->numRigPairs(); ++k)
                store(mapping->pairIndex(k),
                      indexSubsetCopy(mapping->rigPair(k).matches, mapping->unwrapInlierNext(*relation)));
            log_debug() << "pair " << p << " fitRematch save matches END";
            if (!homography)
                relation->resetInlierOutlierIndices({}, {});
            saved = true;
        } else if (status == RelationFitFailed) {
            // The inliers left from the first fit number another match list.
            relation->resetInlierOutlierIndices({}, {});
        }
    }
    if (!saved) {
        mapping->restartUnwrapping();
        for (std::size_t k = 0; k < mapping->numRigPairs(); ++k) {
            const std::vector<DMatch>& m = mapping->rigPair(k).matches;
            std::vector<DMatch> keep;
            const char* reason;
            if (status == RelationFitFailed) {
                reason = " fit did not succeed";
                keep = copyBestMatches(m, 0.5f);
            } else if (status == RelationDecompositionFailed) {
                reason = " decomposition failed";
                std::vector<std::uint64_t> inl = mapping->unwrapInlierNext(*relation);
                inl.erase(std::remove_if(inl.begin(), inl.end(), [&](std::uint64_t i) { return i >= m.size(); }),
                          inl.end());
                keep = indexSubsetCopy(m, inl);
            } else {
                reason = " not enough inlier";
                keep = copyBestMatches(m, 0.5f);
            }
            if (k == 0)
                log_info() << "Pair " << p << reason;
            store(mapping->pairIndex(k), std::move(keep));
        }
        relation->fail();
    }
    relations.setRelation(p, relation);
    for (std::size_t j = 1; j < mapping->numRigPairs(); ++j) {
        const auto clone = relation->clone();
        clone->firstImage = mapping->rigPair(j).firstImage;
        clone->secondImage = mapping->rigPair(j).secondImage;
        relations.setRelation(mapping->pairIndex(j), clone);
        log_debug() << "Pair " << mapping->pairIndex(j) << " from " << p;
    }
}

} // namespace zomra
