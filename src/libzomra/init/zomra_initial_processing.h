#pragma once
// Stateless operations of step 1 on control points and the calibrated
// camera set.
//
// A camera is usable when its image is enabled (state 2) and calibrated.
// Nothing here keeps state; the functions may run concurrently on distinct
// points.

namespace zomra {

class CameraImageVector;
class PointTrackControl;

class InitialProcessing
{
public:
    InitialProcessing() = delete;

    // True when camera `cam` exists in `cams` and is usable.
    static bool usableCamera(const CameraImageVector& cams, int cam);

    // Number of p's observations whose camera is usable; 0 without
    // observations.
    static unsigned long gcpNoVisibleCams(const PointTrackControl& p, const CameraImageVector& cams);

    // Evaluates the reprojection error of a control point from its marks:
    // counts the marks on usable cameras (nrCalibratedMarks), gives weight 0
    // to a mark whose camera cannot see p3, counts the marks of weight above
    // 0.5 as inliers (nrInliers), and sets `error` to their weighted mean
    // reprojection error in pixels, or -1 with fewer than two inliers or
    // fewer than two observations. With `log`, one debug line per inlier and
    // the point's dump at the end.
    static void computeProjectionErrorWeight(const CameraImageVector& cams, PointTrackControl& p, bool log);
};

} // namespace zomra
