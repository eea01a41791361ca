#pragma once
// The sections of the step-1 quality report on the system, the coordinate
// systems, the processing options and the geolocation, built as sections of
// the page model (html::Section); the page template writes them.

#include "libzomra/report/initial_html.h"

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace zomra {

class CameraImageVector;
class CameraRig;
class CamerasData;
namespace calibrationUncertainties {
class CalibrationUncertaintiesReport;
}
class InitialParams;
class OrientationConstraintVector;
class Param;
class ProcCoordConverter;
class Rig;
class ScaleConstraintVector;
struct PointTrackControlVector;
struct RollingShutterSummary;

namespace html {

// The processing-option template the options of a project match: its name
// (empty when none matches) and whether the user made it.
struct TemplateMatch
{
    QString name;
    bool userDefined = false;
};
// Finds the template of a project's options; may throw std::runtime_error.
using TemplateMatcher = std::function<TemplateMatch(const Param&)>;
// Whether the project holds images that get automatic sky masking.
using SkyMaskingCheck = std::function<bool(const Param&)>;

// The application installs these once; without a matcher the
// "Detected Template" row is left out, without a check the sky-masking row.
void setTemplateMatcher(TemplateMatcher matcher);
void setSkyMaskingCheck(SkyMaskingCheck check);
TemplateMatcher templateMatcher();
SkyMaskingCheck skyMaskingCheck();

// The concatenated values of the pieces (markup as it is).
QString joined(const Rich& rich);

// "System Information": hardware and operating system.
Section systemInfoSection(const QString& cpu, const QString& ram, const QString& gpu, const QString& os);
// The same for the machine the program runs on.
Section systemInfoSection();

// "Coordinate Systems": the image system when some camera has geolocation,
// the GCP system when there are more than 2 control points and their X or
// Z error count is above 2, always the output system.
Section coordinateSystemsSection(bool anyGeolocation, const PointTrackControlVector& controls,
                                 const QString& imageCS, const QString& gcpCS, const QString& outputCS);

// "Processing Options": the template row (from `match`; left out when
// `match` is empty or throws), the six option rows, the sky-masking row when
// `skyMaskingImages`, and one row per rig.
Section processingOptionsSection(const InitialParams& options, const QString& calibrationMethod,
                                 const std::function<TemplateMatch()>& match, bool skyMaskingImages,
                                 const std::vector<Rig>& rigs);

// Some control point of type 3D or 2D GCP has at least two observations.
bool shouldWriteGCPs(const PointTrackControlVector& controls);

// The answers that decide the geolocation section.
struct GeolocationFlags
{
    bool scaleConstraints = false;
    bool orientationConstraints = false;
    bool checkPoints = false;
    bool geolocationVariance = false;
    bool gcps = false;
    bool any() const { return scaleConstraints || orientationConstraints || checkPoints || geolocationVariance || gcps; }
};

// The "Geolocation Details" sections; empty when no flag is set.
std::vector<Section> geolocationSections(const ProcCoordConverter& converter, const PointTrackControlVector& controls,
                                         const ScaleConstraintVector& scales,
                                         const OrientationConstraintVector& orientations,
                                         const PointTrackControlVector& checkPoints, const CameraImageVector& cameras,
                                         const RollingShutterSummary& rollingShutter, const GeolocationFlags& flags);

// GCP and check-point rows (a header row first, the summary rows when each
// axis has at least two samples) for a table of the geolocation section.
// `summaryWritten` tells whether summary rows were added.
void gcpErrorRows(std::vector<std::vector<TableCell>>& rows, const ProcCoordConverter& converter,
                  const PointTrackControlVector& controls, bool& summaryWritten);
void checkPointErrorRows(std::vector<std::vector<TableCell>>& rows, const ProcCoordConverter& converter,
                         const PointTrackControlVector& checkPoints, int decimals, bool& summaryWritten);

// "Rolling Shutter Statistics" with its figures and medians.
Section rollingShutterSection(const RollingShutterSummary& summary, const QString& unit);

// Sigmas by relative index of a calibrated rig: translation and rotation
// (omega, phi, kappa in radians) from the absolute uncertainties; an entry
// already in a map stays.
using RigSigmas = std::map<std::size_t, Eigen::Vector3d>;
void rigUncertaintiesMap(const calibrationUncertainties::CalibrationUncertaintiesReport& absolute,
                         const CameraRig& rig, std::size_t rigIndex, RigSigmas& translation, RigSigmas& rotation);

// "Camera Rig «name» Relatives. Images: n": the reference camera and, per
// relative whose camera is a secondary camera of the input rig, its initial
// and optimized values and uncertainties.
Section rigTableSection(const ProcCoordConverter& converter, const CamerasData& camerasData, const CameraRig& rig,
                        const Rig& inputRig, std::uint64_t images, const RigSigmas& rotationSigmas,
                        const RigSigmas& translationSigmas, bool referenceChanged);

// The rig tables of the bundle block: one per calibrated rig whose input rig
// is not disabled and that has a relative translation.
std::vector<Section> rigSections(const ProcCoordConverter& converter, const CamerasData& camerasData,
                                 const CameraImageVector& cameras, const std::vector<Rig>& inputRigs,
                                 const calibrationUncertainties::CalibrationUncertaintiesReport& absolute);

} // namespace html
} // namespace zomra
