#include "libzomra/init/zomra_rig_feature_mapper.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_two_image_relation.h"

#include <zomra/log/Log.h>

#include <stdexcept>

namespace zomra {

RigCameraPointTransformer::RigCameraPointTransformer(const CameraRig& rig, int camera)
{
    if (camera >= 0 && std::size_t(camera) < rig.secondaries.size())
        M = rig.secondaries[std::size_t(camera)].R.matrix();
}

Eigen::Vector3d RigCameraPointTransformer::transform(const Eigen::Vector3d& ray) const
{
    const Eigen::Vector3d p = M * ray;
    return p / p.z();
}

PairSample RigCameraPointTransformer::operator()(const PairSample& s) const
{
    return PairSample(transform(s.first), transform(s.second), s.weight);
}

namespace {

const DescMat kNoDescriptors;
const std::vector<Eigen::Vector3d> kNoRays;
const std::vector<Eigen::Vector3f> kNoKeypoints;

bool rigPrimary(const CameraImage& c) { return c.rigIndex != -1 && c.rigCameraIndex == -1; }

bool anyFeatureless(const CameraImageVector& cameras, const std::vector<unsigned long>& images)
{
    for (unsigned long i : images)
        if (i < cameras.size() && cameras[i].isFeatureless)
            return true;
    return false;
}

} // namespace

RigFeatureMapper::RigFeatureMapper(const CameraImageVector& cameras, const FeatureSet& features, MatchSet& matchSet,
                                   TwoImageRelationMatrix& relations, std::uint64_t pairIndex, bool wrap)
    : m_cameras(&cameras), m_features(&features)
{
    const auto [A, B] = matchSet.pairs.at(pairIndex);
    std::size_t count = 1;
    const bool primaries = A < cameras.size() && B < cameras.size() && rigPrimary(cameras[A])
        && rigPrimary(cameras[B]) && cameras[A].rigIndex == cameras[B].rigIndex;
    std::size_t rigCameras = 0;
    if (primaries && wrap && std::size_t(cameras[A].rigIndex) < cameras.rigs.size()
        && !anyFeatureless(cameras, cameras.findSecondaryRigCameras(A))
        && !anyFeatureless(cameras, cameras.findSecondaryRigCameras(B))) {
        rigCameras = cameras.rigs[std::size_t(cameras[A].rigIndex)].secondaries.size();
        count += rigCameras;
    }
    ZOMRA_LOG(log::debug) << "Pair " << static_cast<unsigned long long>(pairIndex) << ": RigFeatureMapper wrap "
                          << wrap << ", " << static_cast<unsigned long long>(count) << " cameras";
    m_pairs.reserve(count);
    m_pairIndices.reserve(count);
    appendPair(A, B, pairIndex, matchSet.matches.at(pairIndex));
    if (count == 1)
        return;
    std::vector<MatchSet::Pair> secondary;
    for (std::size_t j = 0; j < rigCameras; ++j) {
        const unsigned long a = cameras.findSecondaryRigCamera(A, j);
        const unsigned long b = cameras.findSecondaryRigCamera(B, j);
        // A capture without the image of some secondary camera keeps the
        // primary pair alone; the missing image is not an index.
        if (a >= cameras.size() || b >= cameras.size())
            return;
        secondary.emplace_back(std::uint32_t(a), std::uint32_t(b));
    }
    for (const MatchSet::Pair& p : secondary) {
        const std::size_t before = matchSet.pairs.size();
        const std::uint64_t index = matchSet.addPair(p);
        if (matchSet.pairs.size() == before) {
            if (matchSet.pairs[index] != p)
                throw std::logic_error("Rig error: swapped pair");
        } else {
            relations.addPair(index, p);
            ZOMRA_LOG(log::debug) << "Add pair " << p.first << "," << p.second << " with new index "
                                  << static_cast<unsigned long long>(index);
        }
        appendPair(p.first, p.second, index, matchSet.matches.at(index));
    }
}

void RigFeatureMapper::appendPair(std::uint32_t a, std::uint32_t b, std::uint64_t index, const std::vector<DMatch>& m)
{
    const FeatureSet& f = *m_features;
    const auto& desc = f.descriptors();
    const auto& rays = f.points3Hom();
    const auto& kps = f.points2();
    const std::shared_ptr<const CalibCamera> ca = a < m_cameras->size() ? (*m_cameras)[a].calibCamera : nullptr;
    const std::shared_ptr<const CalibCamera> cb = b < m_cameras->size() ? (*m_cameras)[b].calibCamera : nullptr;
    m_pairs.emplace_back(a, b, ca, cb, a < desc.size() ? desc[a] : kNoDescriptors,
                         b < desc.size() ? desc[b] : kNoDescriptors, a < rays.size() ? rays[a] : kNoRays,
                         b < rays.size() ? rays[b] : kNoRays, a < kps.size() ? kps[a] : kNoKeypoints,
                         b < kps.size() ? kps[b] : kNoKeypoints, m);
    m_pairIndices.push_back(index);
    m_modelsFirst.items.push_back(ca);
    m_modelsSecond.items.push_back(cb);
}

void RigFeatureMapper::wrapSamples(std::uint64_t divisions)
{
    m_merged.samples.clear();
    m_merged.offsets.clear();
    const CameraRig* rig = nullptr;
    if (m_pairs.size() > 1) {
        const CameraImage& first = (*m_cameras)[m_pairs[0].firstImage];
        rig = &m_cameras->rigs[std::size_t(first.rigIndex)];
    }
    for (std::size_t k = 0; k < m_pairs.size(); ++k) {
        const PairSamples<PairSample> s = m_pairs[k].matchedPointsDist(divisions);
        m_merged.offsets.push_back(m_merged.samples.size());
        if (k == 0) {
            for (std::size_t i = 0; i < s.size(); ++i)
                m_merged.samples.push_back(s[i]);
            continue;
        }
        const RigCameraPointTransformer turn(*rig, int(k) - 1);
        for (std::size_t i = 0; i < s.size(); ++i)
            m_merged.samples.push_back(turn(s[i]));
    }
    m_modelsFirst.setOffsets(m_merged.offsets);
    m_modelsSecond.setOffsets(m_merged.offsets);
}

void RigFeatureMapper::restartUnwrapping()
{
    m_merged.cursor = 0;
    m_merged.position = 0;
}

std::vector<std::uint64_t> RigFeatureMapper::unwrapInlierNext(const TwoImageRelationBase& relation)
{
    return m_merged.unwrapIndicesSortedNext(relation.inliers);
}

void RigFeatureMapper::rematch(const IDescriptorMatcher& matcher, const TwoImageRelationHomography& merged,
                               double threshold)
{
    restartUnwrapping();
    for (std::size_t k = 0; k < m_pairs.size(); ++k) {
        TwoImageRelationHomography r;
        r.firstImage = merged.firstImage;
        r.secondImage = merged.secondImage;
        r.sampleCount = m_pairs[k].matches.size();
        r.inliers = unwrapInlierNext(merged);
        r.H = merged.H;
        r.solutions = merged.solutions;
        r.status = merged.status; // the fit is what makes the rematch apply
        r.resetSolutionIndex();
        m_pairs[k].rematchHomography(matcher, r, threshold);
    }
}

std::uint64_t RigFeatureMapper::numMatches() const
{
    std::uint64_t n = 0;
    for (const Pair& p : m_pairs)
        n += p.matches.size();
    return n;
}

} // namespace zomra
