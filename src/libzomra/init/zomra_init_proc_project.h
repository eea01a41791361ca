#pragma once
// The loaded results of step 1 as later steps, the 3D view and the editors
// read and edit them: the coordinate converter, the cameras, the calibrated
// tracks, the control points, the constraints, the id bookkeeping of the
// control points and the matches of the uncalibrated images.
//
// The object owns everything by value and takes no locks; its owner
// serialises access. The control-point editing keeps gcpIndexById mapping
// the id of the point at index i to i, and the id generator above every id
// held; the keys of every inner map of uncalibratedMatches are valid indices
// into tracks.

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_init_track_map.h"

#include <Eigen/Core>

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace zomra {

struct CameraData;
class Inputs;
class Param;
class PointTrackStructVector;
struct InputImage;

namespace geo {
class OutCoordSystemConverter;
}

class InitProcProject
{
public:
    using TrackMatches = std::map<std::uint64_t, CalibratedImagePoint>;

    InitProcProject();
    InitProcProject(const InitProcProject& other) = default;
    InitProcProject& operator=(const InitProcProject& other) = default;
    virtual ~InitProcProject();

    // --- loading and plain accessors ---
    // Empties cameras, tracks, control points, matches and the id index;
    // the converter and the constraints stay.
    void clear();
    // Loads the step-1 results of the open project (parameter service).
    // True also for a project without results; loadResult tells a failure:
    // 1 unreadable results, 2 other coordinate systems than the project's.
    bool load();

    // Throws std::out_of_range for an index beyond the cameras / tracks.
    const CameraImage& camera(unsigned long i) const;
    bool calibratedCamera(unsigned long i) const;
    bool cameraEnabled(unsigned long i) const;
    bool enableCameraImage(unsigned long i, bool enable);
    const PointTrack& track(unsigned long i) const;
    // The first camera with exactly this image path, or all bits set.
    unsigned long imagePathToIndex(const QString& path) const;
    // Replaces rig r by the inputs' rig r when both have as many relatives.
    bool updateRig(unsigned long r, const Inputs& inputs);
    bool updateCameraImage(unsigned long i, const InputImage& image, const CameraData& data,
                           const ProcCoordConverter& conv);
    void replaceImgCS(const geo::CoordSystem& cs);
    void replaceGCPCS(const geo::CoordSystem& cs);
    bool getRigidTransform(RigidTransform3D& transform, bool& flag) const;

    // --- control points and manual tie points ---
    int gcpId2Index(unsigned long id) const;
    const PointTrackControl& gcpById(unsigned long id) const; // id must be present
    std::vector<PointTrackControl>::const_iterator findGCP(unsigned long id) const;
    bool containsGCP(unsigned long id) const;
    bool containsGCP(const QString& label) const;
    bool addGCP(const PointTrackControl& p);
    bool replaceGCP(const PointTrackControl& p);
    bool removeGCP(unsigned long id);
    // "mtp" followed by the id plus one.
    static QString defaultTiePointLabel(const PointTrackControl& p);
    PointTrackControl newTiePoint(const Eigen::Vector3d& pos, unsigned long id, bool explicit3d,
                                  bool projected3d) const;
    // The distance to the nearest other point (largest finite double and id
    // all bits set when there is none).
    double findClosestGcp(const PointTrackControl& p, unsigned long& id) const;
    Eigen::Vector3d gcpPos(const PointTrackControl& p) const;
    static void correctTiePointsCoordinates(PointTrackControlVector& points, const ProcCoordConverter& conv);
    bool bundleGCP(PointTrackControl& p) const;
    bool bundleGCP(PointTrackControl& p, const geo::CoordSystem& gcpCS) const;
    // Fills a 2D GCP or tie point of the inputs from its triangulation.
    bool completePosFromBundle(Gcp& gcp, const Inputs& inputs) const;
    bool convertGCP(const Gcp& gcp, const Inputs& inputs, PointTrackControl& p) const;

    // --- uncalibrated cameras and track removal ---
    void readUncalibImagesMatches();
    // 0 failure, 1 weak or nothing to do, 2 reliable.
    int estimateUncalibratedCameraPos(unsigned long c, PointTrackControlVector clicks,
                                      std::vector<unsigned long>& atpInliers, std::vector<unsigned long>& mtpInliers);
    bool addUncalibratedCamera(unsigned long c);
    void addNewlyCalibratedCameraTracks(unsigned long c, double maxError);
    // Checks everything it needs before it changes anything: false, project
    // unchanged, for a camera out of range or not calibrated, or when the raw
    // tracks cannot be read.
    bool uncalibrateCamera(unsigned long c);
    bool removeTracks(const std::vector<unsigned long>& indices);

    // --- reoptimisation, rigid transform, result files ---
    // Every result file is written through a checked write: a failed write
    // fails the call.
    bool reoptimize(const Param& param, bool rematch);
    bool applyRigidTransform();

    // --- output coordinate system ---
    bool getOutCSConverter(const Param& param, const CameraImageVector& cams, const PointTrackControlVector& ctrls,
                           const ScaleConstraintVector& scales, geo::OutCoordSystemConverter& oc) const;
    bool getOutCSConverter(const Param& param, const geo::OutCoordSystem& from,
                           geo::OutCoordSystemConverter& oc) const;
    bool getOutCSConverter(const Param& param, bool adoptDefinition, geo::OutCoordSystemConverter& oc) const;
    bool convertOutCS(const Param& param, ProcCoordConverter& conv, CameraImageVector& cams, PointTrackVector& trks,
                      PointTrackControlVector& ctrls, ScaleConstraintVector& scales) const;
    bool replaceProjectOutCS(bool rename);

    ProcCoordConverter converter;
    CameraImageVector cameras;
    PointTrackVector tracks;
    PointTrackControlVector controlPoints;
    ScaleConstraintVector scaleConstraints;
    OrientationConstraintVector orientationConstraints;
    std::map<std::uint64_t, TrackMatches> uncalibratedMatches;
    QString initTracksFile;
    std::map<std::uint64_t, std::uint64_t> gcpIndexById;
    IdGenerator idGenerator;
    double projectResolution = -999999.9;
    int loadResult = 0;
};

// Places a control point from its image marks with the cameras: the one
// triangulation every control-point operation goes through.
bool triangulateControlPoint(PointTrackControl& p, const CameraImageVector& cameras, const ProcCoordConverter& conv);

// Writes cameras, tracks, control points, scale constraints, the converter
// and the output coordinate-system files of the open project, one progress
// step each (step advanced); false at the first failed write.
bool writeProjectResults(const ProcCoordConverter& conv, const CameraImageVector& cams, const PointTrackVector& trks,
                         const PointTrackControlVector& ctrls, const ScaleConstraintVector& scales,
                         std::uint64_t& step, std::uint64_t total);

// The well-known text and the offset of the open project's output system,
// for other software. True without writing when the export is off.
bool doWriteOutCSFiles();

} // namespace zomra
