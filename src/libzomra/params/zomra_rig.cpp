#include "libzomra/params/zomra_rig.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zomra {

std::uint64_t Rig::cameraId(std::uint64_t position) const
{
    if (position >= cameraCount())
        return kNoCameraId;
    if (position == refIndex)
        return refCamera.id;
    // Secondary camera k sits at position k before the reference camera and
    // at k + 1 after it.
    const std::uint64_t k = position < refIndex ? position : position - 1;
    if (k >= secCameras.size())
        return kNoCameraId;
    return secCameras[k].attr.id;
}

std::int64_t Rig::cameraIndex(std::uint64_t id) const
{
    if (id == refCamera.id)
        return static_cast<std::int64_t>(refIndex);
    for (std::size_t k = 0; k < secCameras.size(); ++k) {
        const RigCameraAttr& attr = secCameras[k].attr;
        if (attr.enabled && attr.id == id)
            return static_cast<std::int64_t>(k < refIndex ? k : k + 1);
    }
    return -1;
}

} // namespace zomra

namespace zomra {

namespace {

// Every id of a rig by position-independent slot: the reference camera's
// first, then the secondary cameras' in order, enabled or not.
std::vector<std::uint64_t> allIds(const Rig& rig)
{
    std::vector<std::uint64_t> ids;
    ids.reserve(rig.cameraCount());
    ids.push_back(rig.refCamera.id);
    for (const auto& c : rig.secCameras)
        ids.push_back(c.attr.id);
    return ids;
}

// The linear unit factor used for the relatives: metres per unit of the
// output system, or 1 when the system reports no usable factor (a zero or
// negative factor would collapse or mirror every translation).
double usableUnitFactor(const geo::OutCoordSystem& outCS)
{
    const double f = outCS.linearUnitFactor();
    return std::isfinite(f) && f > 0.0 ? f : 1.0;
}

} // namespace

std::int32_t Rig::secCameraIndexOf(std::uint64_t id) const
{
    for (std::size_t k = 0; k < secCameras.size(); ++k) {
        const RigCameraAttr& attr = secCameras[k].attr;
        if (attr.enabled && attr.id == id)
            return static_cast<std::int32_t>(k);
    }
    return -1;
}

bool Rig::contains(std::uint64_t id) const
{
    return id == refCamera.id || secCameraIndexOf(id) >= 0;
}

bool Rig::duplicatedCameraIds() const
{
    std::vector<std::uint64_t> ids = allIds(*this);
    ids.erase(std::remove(ids.begin(), ids.end(), kNoCameraId), ids.end());
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

bool Rig::sameCameraIds(const Rig& other) const
{
    if (cameraCount() != other.cameraCount())
        return false;
    for (std::uint64_t id : allIds(other)) {
        if (id != kNoCameraId && !contains(id))
            return false;
    }
    return true;
}

bool Rig::overlappingCameras(const Rig& other) const
{
    for (std::uint64_t id : allIds(other)) {
        if (id != kNoCameraId && contains(id))
            return true;
    }
    return false;
}

bool Rig::removeCamera(std::uint64_t id)
{
    const std::int32_t k = secCameraIndexOf(id);
    if (k < 0)
        return false;
    secCameras.erase(secCameras.begin() + k);
    // The reference index is kept where it can be; when it named the last
    // position it would now point past the end, where no operation addressing
    // positions could reach the reference camera.
    refIndex = std::min<std::uint64_t>(refIndex, secCameras.size());
    return true;
}

bool Rig::setCameraId(std::uint64_t position, std::uint64_t id)
{
    if (position >= cameraCount())
        return false;
    if (position == refIndex) {
        refCamera.id = id;
        return true;
    }
    const std::uint64_t k = position < refIndex ? position : position - 1;
    if (k >= secCameras.size())
        return false;
    secCameras[k].attr.id = id;
    return true;
}

bool Rig::copyData(const RigModel& model, const rig_filter_t& filter)
{
    const std::size_t n = cameraCount();
    if (n != model.cameraCount() || filter.detection != model.cameraDetection)
        return false;
    if (refIndex > secCameras.size() || model.refIndex > model.secCameras.size())
        return false;

    rig_filter_t unnamed = filter;
    unnamed.name.clear();
    const std::vector<std::size_t> order = model.bestCameraOrder(unnamed, true);
    if (order.size() != n)
        return false;
    // Every rig position must be taken exactly once, or cameras would be
    // duplicated and others lost.
    std::vector<bool> taken(n, false);
    bool identity = true;
    for (std::size_t j = 0; j < n; ++j) {
        if (order[j] >= n || taken[order[j]])
            return false;
        taken[order[j]] = true;
        identity = identity && order[j] == j;
    }

    if (refIndex != model.refIndex || !identity) {
        std::vector<RigCameraAttr> attrs;
        attrs.reserve(n);
        for (std::size_t p = 0; p < n; ++p)
            attrs.push_back(cameraAttr(p));
        refIndex = model.refIndex;
        for (std::size_t j = 0; j < n; ++j)
            cameraAttr(j) = attrs[order[j]];
    }
    for (std::size_t j = 0; j < n; ++j)
        cameraAttr(j).detectionString = model.cameraAttr(j)[RigKeyDetectionString];
    for (std::size_t k = 0; k < secCameras.size(); ++k)
        secCameras[k].relatives = model.secCameras[k].relatives;

    mode = model.mode;
    adjustRefCamera = model.adjustRefCamera;
    cameraDetection = model.cameraDetection;
    cameraModelSource = model.cameraModelSource;
    return true;
}

bool Rig::changeRefCamera(std::size_t position, const geo::OutCoordSystem& outCS)
{
    const std::size_t n = cameraCount();
    if (position == refIndex || position >= n || refIndex > secCameras.size())
        return false;
    const double f = usableUnitFactor(outCS);

    // Pose and tolerances of every position in the frame of the current
    // reference camera, translations in the output system's unit.
    std::vector<Eigen::Matrix3d> R(n, Eigen::Matrix3d::Identity());
    std::vector<Eigen::Vector3d> c(n, Eigen::Vector3d::Zero());
    std::vector<Eigen::Vector3d> tolR(n, Eigen::Vector3d::Constant(kDefaultRotationTolerance));
    std::vector<Eigen::Vector3d> tolT(n, Eigen::Vector3d::Constant(kDefaultTranslationTolerance / f));
    for (std::size_t p = 0, k = 0; p < n; ++p) {
        if (p == refIndex)
            continue;
        RotationMatrix rel;
        Eigen::Vector3d t;
        secCameras[k++].relatives.calcRelatives(rel, t, tolR[p], tolT[p]);
        R[p] = rel.matrix();
        c[p] = t / f;
        tolT[p] /= f;
    }

    // Every camera keeps its attributes at its position; only the reference
    // slot moves.
    std::vector<RigCameraAttr> attrs;
    attrs.reserve(n);
    for (std::size_t p = 0; p < n; ++p)
        attrs.push_back(cameraAttr(p));
    refIndex = position;
    for (std::size_t p = 0; p < n; ++p)
        cameraAttr(p) = attrs[p];

    const Eigen::Matrix3d RaT = R[position].transpose();
    for (std::size_t p = 0, k = 0; p < n; ++p) {
        if (p == position)
            continue;
        const RotationMatrix rel{Eigen::Matrix3d(RaT * R[p])};
        const Eigen::Vector3d t = RaT * (c[p] - c[position]);
        secCameras[k++].relatives.setRelatives(rel, t * f, tolR[p], tolT[p] * f);
    }
    return true;
}

void Rig::loadOptimizedRelatives(const CameraRig& cameraRig, const geo::OutCoordSystem& outCS)
{
    if (cameraRig.secondaries.size() + 1 != cameraCount())
        return;
    const std::size_t remembered = refIndex;
    if (cameraRig.referenceCameraId != refCamera.id) {
        const std::int32_t k = secCameraIndexOf(cameraRig.referenceCameraId);
        if (k >= 0)
            changeRefCamera(static_cast<std::size_t>(k) < refIndex ? k : k + 1, outCS);
    }
    const double f = usableUnitFactor(outCS);
    for (const RigSecondaryCamera& s : cameraRig.secondaries) {
        const std::int32_t k = secCameraIndexOf(s.cameraId);
        if (k < 0)
            continue;
        secCameras[static_cast<std::size_t>(k)].relatives.setRelatives(s.R, s.t * f, s.toleranceR, s.toleranceT * f);
    }
    if (refIndex != remembered)
        changeRefCamera(remembered, outCS);
}

} // namespace zomra
