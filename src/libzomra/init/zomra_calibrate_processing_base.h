#pragma once
// The common base of the calibrators of step 1: references to the data of
// the step-1 driver, the calibrated tracks a calibration builds, and the
// preparation every calibrator runs first (rays of the raw observations and
// the distributed thinning of the raw tracks), and the poses of cameras taken
// straight from their geotags and recorded orientations.
//
// Not polymorphic; a calibrator is a local object of the driver and runs on
// its thread (OpenMP loops inside).

#include "libzomra/coord/zomra_point_track_vector_control.h"

namespace zomra {

class CameraImageVector;
class FeatureSet;
class MatchSet;
class Param;
class PointTrackStructVector;
struct PointTrackControlVector;
class ProcCoordConverter;

class CalibrateProcessingBase
{
public:
    CalibrateProcessingBase(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                            const PointTrackControlVector& controls, PointTrackStructVector& trackStructs,
                            const FeatureSet& features, MatchSet& matches);
    CalibrateProcessingBase(const CalibrateProcessingBase&) = delete;
    CalibrateProcessingBase& operator=(const CalibrateProcessingBase&) = delete;

    // Drops raw observations outside their camera's region of interest and
    // raw tracks left with fewer than two, then computes the ray of every
    // raw observation; a ray that cannot be computed becomes (0, 0, 0).
    void init();
    // Keeps, per image, a grid of max(gridding, 10) columns and at least 50
    // rows; a raw track is selected when it is the strongest (observations
    // plus weight; the earlier wins a tie) in some cell of some image.
    void filterTracksDistributed(int gridding);
    // Every enabled camera takes its pose from its geotag and recorded
    // orientation. False at the first enabled camera without either.
    bool calibrateFromGeotags();

    Param& param;
    const ProcCoordConverter& converter;
    CameraImageVector& cameras;
    PointTrackStructVector& trackStructs;
    PointTrackVector tracks; // the calibrated tracks
    const PointTrackControlVector& controls;
    const FeatureSet& features;
    MatchSet& matches;
};

} // namespace zomra
