#pragma once
// The figures of the step-1 quality report, drawn into the report's html
// folder: the flight plan of the geotags, the three views of the computed
// camera positions against their geotags and the control points, the three
// views of the matches graph, and per camera model the tie-point residual
// and density images.

#include "libzomra/report/initial_report_graphics.h"

#include <QString>

#include <Eigen/Core>

#include <map>
#include <memory>
#include <vector>

namespace zomra {

class AbstractCamera;
class CameraImageVector;
class ProcCoordConverter;
struct PointTrackControlVector;
struct PointTrackVector;

// The extent of the figures in output coordinates: the geotags of the images
// not left out of the geotag figures (status 3) and the calibrated camera
// positions. min/max stay at +-DBL_MAX (min > max) when there is neither.
void computeCamerasArea(const CameraImageVector& cameras, const ProcCoordConverter& converter, Eigen::Vector3d& min,
                        Eigen::Vector3d& max);

// Enlarges the area (extents raised to at least 0.1; margins of 15 % in X
// and Y, 75 % in Z) and sizes the figures: the longer horizontal extent is
// 1000 pixels, scale pixels per unit, the depth at least 50 and at most
// 10000 pixels. An empty area (min > max) is taken as the point 0.
void sizeDrawingArea(Eigen::Vector3d& min, Eigen::Vector3d& max, int& width, int& height, int& depth, double& scale);

// The top view (W x H) of the calibrated camera positions over the tie
// points, for blocks without geotags or control points to compare with.
void writeCameraTopView(const DrawingBox& box, const CameraImageVector& cameras, const ProcCoordConverter& converter,
                        const PointTrackVector& tracks, const QString& path);

// Draws the report figures over one set of cameras. All references must
// outlive the object; writers only read them. A figure that cannot be
// written is skipped without a message.
class InitialResources
{
public:
    InitialResources(const DrawingBox& box, const CameraImageVector& cameras, const ProcCoordConverter& converter,
                     const PointTrackControlVector& controlPoints,
                     const calibrationUncertainties::CalibrationUncertaintiesEllipsoids& relativeEllipsoids,
                     const calibrationUncertainties::CalibrationUncertaintiesEllipsoids& absoluteEllipsoids);

    // The geotags of consecutive images joined, at `path`; nothing without
    // a geotagged image.
    void writeFlightPlanGPS(const QString& path) const;
    // "optimized_camera_position_<view>.png" for the views XY, XZ, YZ.
    void writeGPSViews(const QString& dir) const;
    // "matches_graph_<view>.png"; element i of matchCounts maps another
    // camera to the number of its matches with camera i. Returns the match
    // count the darkest line stands for (100 .. 2000).
    int writeMatches(const QString& dir, const std::vector<std::map<int, int>>& matchCounts) const;
    // "<unique name>_pixel_error.png" and "<unique name>_scaled_pixel_error.png"
    // per camera model, from the observations of the tracks with 3 or more;
    // stops at once when processing is to stop.
    // "rolling_shutter_<view>.png": the trajectory of the calibrated cameras
    // and their readout displacements scaled by rollingShutterScale();
    // nothing without consecutive calibrated cameras.
    void writeRollingShutterTrace(const QString& dir) const;
    void writeTiePointImages(const QString& dir,
                             const std::map<unsigned long, std::shared_ptr<AbstractCamera>>& cameraModels,
                             const PointTrackVector& tracks) const;
    // "<name>.png" per camera model: 640 pixels wide, the image positions of
    // a grid of viewing directions in blue.
    void writeDistortionImages(const QString& dir,
                               const std::map<unsigned long, std::shared_ptr<AbstractCamera>>& cameraModels) const;

    // Pixels of a processing-frame point.
    Eigen::Vector3i procToPixel(const Eigen::Vector3d& p) const;
    void drawGPSCameraPositions(FigureMatrix& image, int horizontalAxis, int verticalAxis) const;
    void drawGCPsPositions(FigureMatrix& image, int horizontalAxis, int verticalAxis) const;
    void drawRollingShutterPlane(FigureMatrix& image, int horizontalAxis, int verticalAxis) const;

    const SegmentList& geotagSegments() const { return m_geotagSegments; }
    const SegmentList& calibratedSegments() const { return m_calibratedSegments; }
    // Half the median spacing of consecutive cameras over the median readout
    // displacement (at least 1); 0 without either, -1 without cameras.
    double rollingShutterScale() const { return m_rollingShutterScale; }

private:
    const DrawingBox& m_box;
    const CameraImageVector& m_cameras;
    const ProcCoordConverter& m_converter;
    const PointTrackControlVector& m_controlPoints;
    const calibrationUncertainties::CalibrationUncertaintiesEllipsoids& m_relativeEllipsoids;
    const calibrationUncertainties::CalibrationUncertaintiesEllipsoids& m_absoluteEllipsoids;
    SegmentList m_geotagSegments;
    SegmentList m_calibratedSegments;
    double m_rollingShutterScale = -1.0;
};

// The file name base of a camera model's tie-point images: its unique name
// with path separators replaced, so that a name cannot lead out of the
// report folder.
QString tiePointImageBase(const QString& uniqueName);

} // namespace zomra
