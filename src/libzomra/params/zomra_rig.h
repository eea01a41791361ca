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
// A plain value; copies are deep; one thread at a time. Nothing here throws:
// a rejected argument answers false (or -1) and leaves the rig unchanged.
//
// Units of the relatives: see rig_relatives_t. Translations handed to or
// taken from the output coordinate system are in that system's linear unit;
// the stored relatives stay in millimetres.

#include <zomra/camera/CameraRig.h>
#include <zomra/geo/CoordSystem.h>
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

    // Index into secCameras of the first enabled secondary camera with that
    // id, -1 when none. The reference camera is not considered.
    std::int32_t secCameraIndexOf(std::uint64_t id) const;

    // The id is the reference camera's or an enabled secondary camera's.
    bool contains(std::uint64_t id) const;

    // Two positions carry the same id other than kNoCameraId, enabled or not.
    bool duplicatedCameraIds() const;

    // Both rigs have as many positions and every id of `other` other than
    // kNoCameraId is contained here.
    bool sameCameraIds(const Rig& other) const;

    // Some id of `other` other than kNoCameraId is contained here.
    bool overlappingCameras(const Rig& other) const;

    // Removes the first enabled secondary camera with that id; the later ones
    // move up. The reference camera is never removed; the reference index is
    // kept, but never left beyond the last position. False when none matches.
    bool removeCamera(std::uint64_t id);

    // Sets the id at a position, enabled or not; false when the position is
    // not one of the rig's.
    bool setCameraId(std::uint64_t position, std::uint64_t id);

    // Takes the settings of a rig model that `filter` describes camera by
    // camera in the rig's position order: the cameras are reordered (their
    // attributes only) to the model's order and reference index, each takes
    // the model camera's detection string, every secondary camera the model's
    // relatives, and mode, adjustRefCamera, cameraDetection and
    // cameraModelSource become the model's. Name and ids are kept. False,
    // nothing changed, when the position counts or the detection kinds of
    // filter and model differ, when the filter does not match the model in
    // some order, or when either reference index is not a position.
    bool copyData(const RigModel& model, const rig_filter_t& filter);

    // Makes the camera at `position` the reference camera, keeping every
    // camera's attributes at its position, and recomputes the relatives of
    // every other camera so that the rig's geometry is unchanged. Every
    // camera keeps its tolerances; the former reference camera gets 5 degrees
    // and 5 mm (in the output system's unit). outCS gives the linear unit the
    // translations are computed in; a factor that is not positive is taken
    // as 1. False, nothing changed, when `position` is the reference index or
    // not a position.
    bool changeRefCamera(std::size_t position, const geo::OutCoordSystem& outCS);

    // Takes the relatives a calibration optimised: each calibrated secondary
    // camera's rotation, translation and tolerances go to the first enabled
    // secondary camera with its id (translations converted into the output
    // system's unit; a factor that is not positive is taken as 1). When the
    // calibrated rig's reference is another camera of this rig, the relatives
    // are taken against it and then recomputed to this rig's own reference.
    // Does nothing when the camera counts differ; calibrated cameras whose
    // id is not an enabled secondary camera here are skipped.
    void loadOptimizedRelatives(const CameraRig& cameraRig, const geo::OutCoordSystem& outCS);
};

} // namespace zomra
