#pragma once
// A camera rig of a project: which camera models of the project (by camera
// id) make up the rig, which one is the reference camera, and for every
// secondary camera its pose relative to the reference camera with the
// tolerances within which processing may adjust it.
//
// Positions: see <zomra/model/Rig.h>. A rig with s secondary cameras has
// s + 1 positions; refIndex is the reference camera's, the secondary cameras
// fill the others in their order.
//
// A plain value; copies are deep. Nothing here throws.

#include <zomra/model/CameraData.h>
#include <zomra/model/Rig.h>

#include <QString>

#include <cstdint>

namespace zomra {

// One camera of a rig.
struct RigCameraAttr {
    // Camera id of the camera model, kNoCameraId for none.
    std::uint64_t id = kNoCameraId;
    // What recognises the camera's images (a directory name, a file-name
    // prefix); unused when the rig detects its cameras from the metadata.
    QString detectionString;
    bool enabled = true;

    bool operator==(const RigCameraAttr& o) const
    {
        return id == o.id && detectionString == o.detectionString && enabled == o.enabled;
    }
    bool operator!=(const RigCameraAttr& o) const { return !(*this == o); }
};

class Rig : public RigImpl<RigCameraAttr>
{
public:
    // Empty name, mode RigOptimizeRotation, reference camera adjusted,
    // detection by directory, reference position 0 with no camera, no
    // secondary cameras, models from the project file.
    Rig() = default;
    Rig(const QString& name, RigCameraDetection detection) : RigImpl(name, detection) {}

    // The camera id at a position, enabled or not; kNoCameraId when the
    // position is not one of the rig's (also for a rig whose reference
    // position lies beyond its cameras, as a damaged file may give).
    std::uint64_t cameraId(std::uint64_t position) const;

    // The position of a camera id: refIndex for the reference camera's id,
    // else the position of the first enabled secondary camera with that id;
    // -1 when none matches. Disabled secondary cameras are not found.
    std::int64_t cameraIndex(std::uint64_t id) const;
};

} // namespace zomra
