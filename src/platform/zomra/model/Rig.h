#pragma once
// Camera rigs: the relative pose of a secondary camera (rig_relatives_t),
// the filters that describe a rig as seen in the images (rig_camera_filter_t,
// rig_filter_t), the rig template shared by the project's rigs and the camera
// database's rig models (RigImpl), and the rig model (RigModel).
//
// Positions. A rig with s secondary cameras has s + 1 positions. Position p
// is the reference camera when p equals refIndex, secondary camera p when p
// is smaller and secondary camera p - 1 when p is larger. refIndex is at most
// s.
//
// Plain values; copies are deep. Only cameraAttr() (a position out of range)
// and the functions taking a RigKey (a value outside RigKey) throw
// std::out_of_range.

#include <zomra/PlatformExport.h>

#include <zomra/math/RotationMatrix.h>
#include <zomra/model/Bands.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zomra {

namespace log {
class LogStreamer;
}

// The pose of a secondary camera in the frame of the reference camera, with
// the tolerances within which processing may change it: a point x of the
// secondary camera's frame lies at R x + t in the reference camera's frame,
// R = E(rotX, rotY, rotZ) (the Euler convention of RotationMatrix).
// Stored in degrees (rotations and their tolerances) and millimetres
// (translations and their tolerances); calcRelatives and setRelatives speak
// radians and metres and are inverse to each other.
struct ZOMRA_PLATFORM_EXPORT rig_relatives_t {
    double rotX = 0.0, rotY = 0.0, rotZ = 0.0;          // deg
    double translX = 0.0, translY = 0.0, translZ = 0.0; // mm
    double tolRotX = 5.0, tolRotY = 5.0, tolRotZ = 5.0; // deg
    double tolTranslX = 5.0, tolTranslY = 5.0, tolTranslZ = 5.0; // mm

    // No rotation, no translation, tolerances 5 deg and 5 mm.
    rig_relatives_t() = default;
    // Values in the stored units (deg, mm).
    rig_relatives_t(double rotX, double rotY, double rotZ, const Eigen::Vector3d& transl, double tolRotX,
                    double tolRotY, double tolRotZ, const Eigen::Vector3d& tolTransl);

    // R, t in metres, rotation tolerances in radians, translation tolerances
    // in metres.
    void calcRelatives(RotationMatrix& R, Eigen::Vector3d& t, Eigen::Vector3d& tolR, Eigen::Vector3d& tolT) const;
    // Stores the same four values; the angles are R.eulerAngles().
    void setRelatives(const RotationMatrix& R, const Eigen::Vector3d& t, const Eigen::Vector3d& tolR,
                      const Eigen::Vector3d& tolT);

    bool operator==(const rig_relatives_t& o) const;
    bool operator!=(const rig_relatives_t& o) const { return !(*this == o); }
};

// How one rig camera is recognised in the images: an enabled flag, its bands
// and three match keys addressed by RigKey (serial number, detection string
// such as a directory name or file-name prefix, camera model string).
struct ZOMRA_PLATFORM_EXPORT rig_camera_filter_t {
    bool enabled = false;
    bands_t bands;
    std::array<QString, 3> keys;

    // Disabled, no keys, no bands.
    rig_camera_filter_t() = default;
    // Enabled, with the three keys in RigKey order and the bands.
    rig_camera_filter_t(const QString& serialNumber, const QString& detectionString, const QString& cameraModel,
                        const bands_t& bands);

    // Key `key`; std::out_of_range for a value outside RigKey.
    QString& operator[](RigKey key) { return keys.at(static_cast<std::size_t>(key)); }
    const QString& operator[](RigKey key) const { return keys.at(static_cast<std::size_t>(key)); }

    bool operator==(const rig_camera_filter_t& o) const;
    bool operator!=(const rig_camera_filter_t& o) const { return !(*this == o); }
};

// A rig as seen in the images: a name, one camera filter per rig camera, the
// way the cameras are told apart, and two flags that travel with the filter
// but are not part of what it describes:
// - sameCount: handed to the rig-model lookup as bestCameraOrder's argument
//   (true: the filter describes every position of a model);
// - tetracam: the images come from a Tetracam multi-camera array.
struct ZOMRA_PLATFORM_EXPORT rig_filter_t {
    QString name;
    std::vector<rig_camera_filter_t> cameras;
    RigCameraDetection detection = RigDetectionMetadata;
    bool sameCount = true;
    bool tetracam = false;

    // No camera, empty name, detection by metadata, sameCount set.
    rig_filter_t() = default;
    // `count` disabled camera filters.
    rig_filter_t(std::size_t count, const QString& name, RigCameraDetection detection);
    rig_filter_t(const rig_filter_t&) = default;
    // Copies name, cameras and detection; both flags keep their values.
    rig_filter_t& operator=(const rig_filter_t& o);

    // No enabled camera filter.
    bool empty() const;
    // Some enabled camera filter has a serial number.
    bool serialNumberAvail() const;
    // Some camera filter has bands.
    bool bandsAvail() const;
    // Empties key `key` of every camera filter.
    void cleanKeysInCameraFilters(RigKey key);
    void clearBands();
    // Keeps only key `key` of every camera filter: the other keys and the
    // bands are emptied.
    void clearExcept(RigKey key);

    // Name, cameras and detection equal; the flags are not compared.
    bool operator==(const rig_filter_t& o) const;
    bool operator!=(const rig_filter_t& o) const { return !(*this == o); }
};

// One line: name, detection and per camera "on"/"off" with its keys and band
// names, as `Rig "M" detection Metadata cameras [on serial="1" string=""
// model="X" bands="Green_Red"; off ...]`.
ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const rig_filter_t& filter);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const rig_filter_t& filter);

// A secondary camera: its attributes and its pose relative to the reference
// camera.
template <class Attr>
struct SecRigCamera {
    Attr attr;
    rig_relatives_t relatives;

    bool operator==(const SecRigCamera& o) const { return attr == o.attr && relatives == o.relatives; }
    bool operator!=(const SecRigCamera& o) const { return !(*this == o); }
};

// The rig template. Attr must have a bool member `enabled` and operator==.
template <class Attr>
class RigImpl
{
public:
    QString name;
    RigSecondaryProcType mode = RigOptimizeRotation;
    bool adjustRefCamera = true;
    RigCameraDetection cameraDetection = RigDetectionDirectory;
    std::uint64_t refIndex = 0;
    Attr refCamera;
    std::vector<SecRigCamera<Attr>> secCameras;
    CameraSource cameraModelSource = CameraSourceProjectFile;

    RigImpl() = default;
    RigImpl(const QString& name, RigCameraDetection detection) : name(name), cameraDetection(detection) {}
    RigImpl(const RigImpl&) = default;
    RigImpl(RigImpl&&) = default;
    RigImpl& operator=(const RigImpl&) = default;
    RigImpl& operator=(RigImpl&&) = default;
    virtual ~RigImpl() = default;

    std::size_t cameraCount() const { return secCameras.size() + 1; }

    // Attributes of the camera at `position`; std::out_of_range when there
    // is none.
    Attr& cameraAttr(std::size_t position) { return const_cast<Attr&>(std::as_const(*this).cameraAttr(position)); }
    const Attr& cameraAttr(std::size_t position) const
    {
        if (position == refIndex)
            return refCamera;
        return secCameras.at(position < refIndex ? position : position - 1).attr;
    }

    // Positions whose camera is enabled.
    std::size_t enabledCameraCount() const
    {
        std::size_t n = refCamera.enabled ? 1 : 0;
        for (const auto& c : secCameras)
            n += c.attr.enabled ? 1 : 0;
        return n;
    }

    // Name, mode, adjustRefCamera, cameraDetection, refIndex, refCamera and
    // the secondary cameras (attributes and relatives, in order) equal;
    // cameraModelSource is not compared.
    bool equal(const RigImpl& o) const
    {
        return name == o.name && mode == o.mode && adjustRefCamera == o.adjustRefCamera &&
               cameraDetection == o.cameraDetection && refIndex == o.refIndex && refCamera == o.refCamera &&
               secCameras == o.secCameras;
    }

    // Swaps the attributes of the cameras at positions a and b; the relatives
    // stay in their slots. False, nothing changed, when a equals b or either
    // is not a position.
    bool exchangeAttrs(std::size_t a, std::size_t b)
    {
        if (a == b || a >= cameraCount() || b >= cameraCount() || refIndex > secCameras.size())
            return false;
        std::swap(cameraAttr(a), cameraAttr(b));
        return true;
    }

    // Makes the camera at position s the reference camera and recomputes the
    // relatives of every other camera from the current poses; every camera
    // keeps its attributes and its position. All tolerances become 5 deg and
    // 5 mm. False, nothing changed, when s is the reference position or not
    // a position.
    bool changeRefCamera(std::size_t s)
    {
        const std::size_t n = cameraCount();
        if (s == refIndex || s >= n || refIndex > secCameras.size())
            return false;
        // Poses in the frame of the current reference camera, by position.
        std::vector<Eigen::Matrix3d> R(n, Eigen::Matrix3d::Identity());
        std::vector<Eigen::Vector3d> T(n, Eigen::Vector3d::Zero());
        for (std::size_t p = 0, k = 0; p < n; ++p) {
            if (p == refIndex)
                continue;
            RotationMatrix rel;
            Eigen::Vector3d t, tolR, tolT;
            secCameras[k++].relatives.calcRelatives(rel, t, tolR, tolT);
            R[p] = rel.matrix();
            T[p] = t;
        }
        std::vector<Attr> attrs;
        attrs.reserve(n);
        for (std::size_t p = 0; p < n; ++p)
            attrs.push_back(cameraAttr(p));
        refIndex = s;
        for (std::size_t p = 0; p < n; ++p)
            cameraAttr(p) = attrs[p];
        const Eigen::Matrix3d RsT = R[s].transpose();
        const Eigen::Vector3d tolR = Eigen::Vector3d::Constant(kDefaultRotationTolerance);
        const Eigen::Vector3d tolT = Eigen::Vector3d::Constant(kDefaultTranslationTolerance);
        for (std::size_t p = 0, k = 0; p < n; ++p) {
            if (p == s)
                continue;
            secCameras[k++].relatives.setRelatives(RotationMatrix(Eigen::Matrix3d(RsT * R[p])),
                                                   RsT * (T[p] - T[s]), tolR, tolT);
        }
        return true;
    }

    // The tolerances a camera gets when the reference camera changes:
    // 5 degrees (in radians) and 5 mm (in metres).
    static constexpr double kDefaultRotationTolerance = 0.08726646259971647;
    static constexpr double kDefaultTranslationTolerance = 0.005;
};

// The attributes of a rig model camera: its filter and the name of its
// camera model.
struct ZOMRA_PLATFORM_EXPORT RigModelCameraAttr : rig_camera_filter_t {
    QString cameraName;

    // Enabled, no keys, no bands, no camera name.
    RigModelCameraAttr() : rig_camera_filter_t(QString(), QString(), QString(), bands_t()) {}
    RigModelCameraAttr(const rig_camera_filter_t& filter, const QString& cameraName)
        : rig_camera_filter_t(filter), cameraName(cameraName)
    {
    }

    bool operator==(const RigModelCameraAttr& o) const
    {
        return rig_camera_filter_t::operator==(o) && cameraName == o.cameraName;
    }
    bool operator!=(const RigModelCameraAttr& o) const { return !(*this == o); }
};

// A rig model of the camera database.
//
// Matching a filter to the model: filter camera i and model position j are
// compatible when none of their match keys contradict (a key contradicts
// when both are non-empty and differ: the serial number exactly, the
// detection string and the camera model ignoring letter case) and their
// bands do not (both non-empty with other real band names, compared through
// band::normBandName). Among the assignments of every filter camera to a
// distinct compatible position, the one with the most agreeing keys, bands
// and enabled flags wins; on a tie the one closest to the identity.
class ZOMRA_PLATFORM_EXPORT RigModel : public RigImpl<RigModelCameraAttr>
{
public:
    // Value for "no filter camera" in a camera order.
    static constexpr std::size_t kNoCamera = ~std::size_t(0);

    // Empty name, detection by directory, mode 3, adjustRefCamera set,
    // reference position 0, an enabled reference camera without keys or
    // bands, no secondary cameras, source 4.
    RigModel() = default;
    RigModel(const QString& name, RigCameraDetection detection) : RigImpl(name, detection) {}

    // For every position j of the model, the index of the filter camera that
    // corresponds to it. sameCount true: the filter must have exactly one
    // camera per position; false: it may have fewer, and positions without
    // one get kNoCamera. Empty when the filter does not match (more cameras
    // than positions, a count mismatch, or no assignment of compatible
    // pairs).
    std::vector<std::size_t> bestCameraOrder(const rig_filter_t& filter, bool sameCount) const;

    // Filter camera j is compatible with position j for every j (with the
    // count rule of bestCameraOrder).
    bool matchedExactOrder(const rig_filter_t& filter, bool sameCount) const;
    // bestCameraOrder is not empty; `matched` receives the number of
    // positions that got a filter camera (0 when false).
    bool matchedAnyOrder(const rig_filter_t& filter, bool sameCount, std::size_t& matched) const;
    // The same against other.makeRigFilter(true).
    bool matchedAnyOrder(const RigModel& other, bool sameCount, std::size_t& matched) const;

    // Sets the enabled flag of every position from the filter camera that
    // bestCameraOrder(filter, false) gives it (by position when the filter
    // does not match); positions without one are disabled.
    void enableCameras(const rig_filter_t& filter);

    // refIndex is a position, every relative value finite and every
    // tolerance non-negative.
    bool validData() const;
    // validData, at least two positions, at least two enabled cameras and an
    // enabled reference camera.
    bool valid() const;

    // Some camera has a serial number.
    bool serialNumberAvail() const;

    // The model's name, detection and one camera filter per position; the
    // bands only with withBands. Flags at their defaults.
    rig_filter_t makeRigFilter(bool withBands) const;
    // The same without bands and with only key `key` of every camera.
    rig_filter_t makeRigFilter(RigKey key) const;

    // A model described by the filter alone: its name and detection, the
    // first filter camera as reference camera at position 0, the others as
    // secondary cameras with default relatives, no camera names.
    static RigModel makeRigModel(const rig_filter_t& filter);

    // Takes over `other`, the same rig with its cameras in another order
    // (`filter` describes other's positions in order): this model's cameras
    // keep their attributes and positions, while the reference camera, the
    // relatives of every secondary camera, the mode and adjustRefCamera
    // become those of `other`. False, nothing changed, when the camera counts
    // differ or the filter does not match this model.
    bool reorderAndReplace(const rig_filter_t& filter, const RigModel& other);
};

} // namespace zomra
