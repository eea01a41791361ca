#pragma once
// Homogeneous rays of keypoints and track observations: the direction that
// the calibrated camera's inverse transform gives for an image point. A point
// without ray gets (0, 0, 0). Rays depend on the camera's internal parameters
// and, for rolling-shutter cameras, on its external ones.

#include <zomra/framework/Worker.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>

#include <vector>

namespace zomra {

class CalibCamera;
class CameraExternals;
class CameraImageVector;
class FeatureSet;
class PointTrack;
class PointTrackStructVector;
struct PointTrackStruct;

// Fills the rays of all keypoints of the keypoint set from the cameras of
// the camera set (image i of both is the same image); one step per image.
// Steps of different images may run at once: each writes only the rays of
// its own image. Run with Worker::manage(worker, "Calculate homogeneous
// points", CPUs).
class HomPointsCalculator : public Worker
{
public:
    HomPointsCalculator(FeatureSet& keypoints, const CameraImageVector& cameras);
    ~HomPointsCalculator() override;

    bool do_init(unsigned long& steps) override;
    // Rays of image i, one per keypoint; an image without a calibrated
    // camera gets zero rays.
    bool do_step(unsigned long i) override;

    // `rays` gets one ray per point of `points` (x, y in pixels).
    static void computeHom(const CalibCamera& camera, const std::vector<Eigen::Vector3f>& points,
                           std::vector<Eigen::Vector3d>& rays);

private:
    FeatureSet& m_keypoints;
    const CameraImageVector& m_cameras;
};

namespace hom_point {

// Which rays a change of camera parameters invalidates.
enum UpdateScope : int {
    None = 0,
    RollingShutter = 1, // those of images whose camera has a rolling shutter
    All = 2,
};

// All when internal parameters change; RollingShutter when the motion
// model (external type 4) is optimised; otherwise None.
UpdateScope requiredUpdateScope(OptimIntType internals, OptimExtType externals);

// True when `type` is the motion model and the camera has a rolling shutter.
bool updateRequired(const CameraExternals& externals, OptimExtType type);

// Refreshes the rays of one raw track within `scope`; an observation
// without ray gets (0, 0, 0) and a debug line.
void compute(const CameraImageVector& cameras, UpdateScope scope, PointTrackStruct& track);

// The same for a track; an observation without ray also loses its weight.
// `weightsToUpdate` tells whether an observation without weight got a ray
// again (its weight is then the caller's to recompute).
void compute(const CameraImageVector& cameras, UpdateScope scope, PointTrack& track, bool& weightsToUpdate);

// All raw tracks, in parallel (chunks of n / 1000 tracks, at least 32).
void compute(const CameraImageVector& cameras, UpdateScope scope, PointTrackStructVector& tracks);

// The chunk size of the parallel refresh of n tracks.
int chunkSize(std::size_t tracks);

} // namespace hom_point
} // namespace zomra
