#pragma once
// A calibrated camera rig: a reference (primary) camera and secondary
// cameras with their pose relative to it.
//
// A secondary's relative rotation M maps its camera frame into the primary
// camera frame and its translation t is its centre in the primary camera
// frame; with the primary pose (Rp, cp) the secondary pose is
// R = Rp M, c = cp + Rp t.

#include <zomra/PlatformExport.h>

#include <zomra/math/RotationMatrix.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace zomra {

class BinReader;
class BinWriter;

namespace log {
class LogStreamer;
}

struct ZOMRA_PLATFORM_EXPORT RigSecondaryCamera {
    std::uint64_t cameraId = ~std::uint64_t(0);
    RotationMatrix R;
    Eigen::Vector3d t = Eigen::Vector3d::Zero();
    Eigen::Vector3d toleranceR = Eigen::Vector3d::Zero(); // radians
    Eigen::Vector3d toleranceT = Eigen::Vector3d::Zero();

    bool operator==(const RigSecondaryCamera& o) const;
    bool operator!=(const RigSecondaryCamera& o) const { return !(*this == o); }
};

// A camera pose: camera-to-world rotation and centre (processing frame).
struct ZOMRA_PLATFORM_EXPORT RigCameraPose {
    RotationMatrix R;
    Eigen::Vector3d c = Eigen::Vector3d::Zero();
};

class ZOMRA_PLATFORM_EXPORT CameraRig
{
public:
    CameraRig() = default;
    CameraRig(const QString& name, std::uint64_t referenceCameraId);

    QString name;
    std::uint64_t referenceCameraId = ~std::uint64_t(0);
    std::vector<RigSecondaryCamera> secondaries;

    // Index of the secondary with that camera id, -1 when none (the
    // reference camera is no secondary).
    int indexForCameraId(std::uint64_t id) const;

    // Pose of secondary `index` from the primary pose. Throws
    // std::out_of_range for a bad index.
    void secondaryCameraPose(std::size_t index, const RotationMatrix& Rprimary, const Eigen::Vector3d& cPrimary,
                             RotationMatrix& R, Eigen::Vector3d& c) const;
    // The same pose as a value.
    RigCameraPose secondaryCameraPose(std::size_t index, const RotationMatrix& Rprimary,
                                      const Eigen::Vector3d& cPrimary) const;

    // Makes the secondary with camera id `id` the reference: every relative
    // pose is re-expressed against it and the old reference becomes a
    // secondary (taking over the tolerances of the new one). True when `id`
    // is already the reference; false, nothing changed, when it is unknown.
    bool changeReferenceCamera(std::uint64_t id);

    // name, u64 reference id, u32 count, per secondary u64 id, 9 rotation
    // doubles row by row, 3 translation, 3 + 3 tolerances.
    void writeBin(BinWriter& w) const;
    // Throws "file too small" on a short or hostile record; unchanged then.
    void readBin(BinReader& r);

    bool operator==(const CameraRig& o) const;
    bool operator!=(const CameraRig& o) const { return !(*this == o); }
};

ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const CameraRig& rig);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const CameraRig& rig);

} // namespace zomra
