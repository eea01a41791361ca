#pragma once
// The step-1 quality report, its exports and the uncertainties it shows.

#include "libzomra/coord/control_points_stats.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_track_stats.h"
#include "libzomra/report/xml_report.h"

#include <QString>

#include <Eigen/Core>

#include <map>

namespace zomra {

namespace html {
struct Page;
}

class CameraImageVector;
class OrientationConstraintVector;
class OrthoParams;
class Param;
class ScaleConstraintVector;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// Puts the style sheet, the logo and the icons the report page refers to
// into the report's html folder.
class PrepareReport
{
public:
    explicit PrepareReport(const Param& param);
    // False when a file could not be written (each one logged).
    bool prepare();

private:
    const Param& m_param;
};

// Writes the quality report of step 1: "index.html" with its figures in the
// html folder and "report.xml" in the report folder. Gathers its statistics
// once, on construction; one object writes one report.
class InitialReport
{
public:
    InitialReport(const Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                  const PointTrackVector& tracks, const PointTrackControlVector& controlPoints,
                  double meanReprojectionError, bool processingFailed);

    // True when a full report was written; false for the report of a failed
    // step, when the step was cancelled or a report file could not be written.
    bool doFullReport();

    QString processingTime;
    QString timedStep;

    bool isFailedReport() const { return m_failedReport; }
    double cameraOptimizationDifference() const { return m_cameraDifference; }
    const TrackStats& trackStats() const { return m_trackStats; }
    const FeatureStats& keypointStats() const { return m_keypointStats; }

private:
    void initFailed();
    void initSuccess();
    // The figures of the html folder; keeps the maximum matches.
    void writeFigures();
    QString renderHtml() const;
    // The calibration and bundle-block details of a full report.
    void writeDetails(html::Page& page) const;
    // The geolocation sections, when something asks for them.
    void writeGeolocation(html::Page& page) const;

    const Param& m_param;
    const ProcCoordConverter& m_converter;
    const CameraImageVector& m_cameras;
    const PointTrackVector& m_tracks;
    const PointTrackControlVector& m_controlPoints;
    double m_meanReprojectionError;
    bool m_processingFailed;
    bool m_failedReport = false;
    int m_failureStep = -1;
    unsigned long m_blocks = 0;
    CameraModelMap m_calibratedModels;
    CameraModelMap m_initialModels;
    double m_cameraDifference = 0.0;
    FeatureStats m_keypointStats;
    TrackStats m_trackStats;
    std::map<int, int> m_trackHistogram;
    int m_maxMatches = 100;
    // The drawing area of the figures (output coordinates) and its size.
    Eigen::Vector3d m_areaMin = Eigen::Vector3d::Zero();
    Eigen::Vector3d m_areaMax = Eigen::Vector3d::Zero();
    int m_drawWidth = 0;
    int m_drawHeight = 0;
    int m_drawDepth = 0;
    double m_drawScale = 0.0;
    bool m_gpsViews = false; // the camera-position views were drawn
    bool m_rollingShutter = false; // some geolocated, calibrated, enabled camera has a rolling shutter
    // Geolocation statistics of a full report, over a copy of the control
    // points: the check-point set, the GCP error (-1: none), the numbers of
    // 2D and 3D GCPs and the plain and re-weighted error summaries.
    PointTrackControlVector m_controls;
    PointTrackControlVector m_checkPoints;
    double m_gcpError = -1.0;
    Eigen::Vector2i m_gcpCounts = Eigen::Vector2i::Zero();
    StatsControlPoints m_statsPlain;
    StatsControlPoints m_statsReweighted;
};

// Relative change of a camera model's internals: of the focal length for
// perspective models; 1 when it cannot be measured.
double internalParametersRatio(const std::shared_ptr<AbstractCamera>& initial,
                               const std::shared_ptr<AbstractCamera>& optimized);

// Writes the absolute (geotags and GCPs weighted in) and the relative (free
// network) uncertainty files of step 1 from copies of the cameras, control
// points and constraints; the tracks are thinned in place. Skipped for more
// than 1000 images. True also when it ran out of memory (logged).
bool computeUncertainties(Param& param, const CameraImageVector& cameras, PointTrackVector& tracks,
                          const PointTrackControlVector& controlPoints, const OrientationConstraintVector& orientations,
                          const ScaleConstraintVector& scales, const ProcCoordConverter& converter);
// The track-thinning division of the uncertainty computation for that many
// calibrated and enabled images: 4000 / (n + 1) within 10 .. 40.
int uncertaintyThinningDivision(unsigned long calibratedAndEnabled);
// Sets the mean ground sampling distance of the ortho options from the mean
// ground distance per pixel of the tracks (in output units of `factor`
// metres), clamped to 0.001 .. 100000 units; a track set without a measurable
// resolution leaves it unchanged and logs an error.
void setOrthoResolutionFromTracks(OrthoParams& ortho, const PointTrackVector& tracks, const QString& unit,
                                  double factor);

// Writes the full quality report of step 1 with its title and processing
// time. False when the report is that of a failed step or could not be
// written.
bool writeInitialQualityReport(Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                               const PointTrackVector& tracks, const PointTrackControlVector& controlPoints,
                               const QString& title, const QString& elapsed, bool failed);

// The exports of step 1 that are on by default: camera parameters and tie
// points. False, with the failure logged, when one failed.
bool saveInitialExports(const Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                        PointTrackVector& tracks, PointTrackControlVector& controlPoints);

} // namespace zomra
