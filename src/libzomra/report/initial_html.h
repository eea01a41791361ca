#pragma once
// The step-1 quality report page: the summary, the quality check, the
// failure block and the details, rendered from one page template. Every text
// that comes from the project (names, labels, messages, paths) is escaped by
// the template; only markup built here from numbers and fixed words is
// inserted as it is.

#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zomra {
class AbstractCamera;
class CameraImageVector;
namespace calibrationUncertainties {
class CalibrationUncertaintiesReport;
}
} // namespace zomra

namespace zomra::html {

struct Row
{
    QString label; // escaped
    QString text;  // escaped
    QString markup; // inserted unescaped: numbers and fixed words only
};

// One row of the quality check; status is "green", "yellow", "red" or "info".
struct CheckRow
{
    QString title;
    QString value;
    QString status;
};

struct Figure
{
    QString file;
    QString caption;
};

// One table cell: a value and, below it, an optional second line.
struct Cell
{
    QString text;
    QString below;
};

// Camera position and orientation uncertainties: the header and the rows
// "Mean" and "Sigma" over the cameras that have both a position and an
// orientation sigma.
struct UncertaintyTable
{
    bool shown = false;  // the covariance data holds something
    bool failed = false; // no usable magnification: no table, a sentence
    QStringList header;
    std::vector<QStringList> rows; // label, then the values
};

// The "Calibration Details" section.
struct CalibrationDetails
{
    QString calibrated; // "c out of n"
    QString geolocated; // "g out of n"
    bool geotagged = false;     // some image has a geotag
    bool geotagFigure = false;  // the figure of the initial positions exists
    bool computedFigure = false; // figure of the computed positions
    std::size_t magnification = 0;
    bool redDots = false;
    UncertaintyTable absolute;
};

// The "Internal Camera Parameters" block of one camera model.
struct CameraSummary
{
    QString name;
    QString sensor; // "w [mm] x h [mm]"; empty for spherical models
    QString exifLabel;
    QString exif;
    bool spherical = false;
    QStringList columns;
    std::vector<std::vector<Cell>> rows; // first cell: the row label
    QString densityImage; // "<unique name>_scaled_pixel_error.png", percent-encoded
    QString densityLink;  // "<unique name>_pixel_error.png", percent-encoded
};

// The "Bundle Block Adjustment Details" section.
struct BundleBlock
{
    QString observations;
    QString points;
    QString reprojectionError;
    std::vector<CameraSummary> cameras;
    // Median, min, max and mean keypoints (when counted) and matched
    // keypoints per image: label, then the values.
    bool keypointColumn = false;
    std::vector<QStringList> keypointRows;
    // Number of images, number of 3D points seen in that many.
    std::vector<QStringList> trackRows;
    UncertaintyTable relative;
};

// A piece of a title or a cell: `value` is escaped by the template unless
// it is markup (fixed markup and numbers only).
struct Piece
{
    QString value;
    bool markup = false;
};
using Rich = std::vector<Piece>;
inline Piece text(const QString& value) { return {value, false}; }
inline Piece markup(const QString& value) { return {value, true}; }

struct TableCell
{
    TableCell() = default;
    TableCell(Rich content_, int colspan_ = 0, QString cssClass_ = QString())
        : content(std::move(content_)), colspan(colspan_), cssClass(std::move(cssClass_))
    {
    }
    Rich content;
    int colspan = 0;  // 0: no colspan attribute
    QString cssClass; // empty: no class attribute
};

// A table, or, without rows, just the pieces of `after`; `after` follows
// the table.
struct Block
{
    QString cssClass = QStringLiteral("summary");
    std::vector<std::vector<TableCell>> rows;
    Rich after;
};

// A titled section of the page: the title block, then its blocks.
struct Section
{
    int level = 3; // h2 or h3
    bool pageBreak = false;
    Rich title;
    std::vector<Block> blocks;
};

// A row of spans 1 and 1: label and value.
std::vector<TableCell> labelRow(const Rich& label, const Rich& value);

struct Page
{
    bool failed = false;
    QString version;
    // The failure block of a failed report.
    QString failMessage;
    QString failSubstep;
    QString failCause;
    QStringList failReasons;
    QStringList failSolutions; // the hints for the recorded failure code
    std::vector<Row> summary;
    QStringList rigs;
    std::vector<CheckRow> qualityCheck;
    QString logUrl; // failed report: link to the processing log
    std::vector<Figure> figures;
    // Calibrated camera models: name, type, then the initial and optimized
    // focal length and principal point texts.
    std::vector<QStringList> cameraModels;
    bool hasDetails = false;
    CalibrationDetails details;
    BundleBlock bundle;
    // Full report: the rig tables of the bundle block, the geolocation
    // details, and after the heading "Initial Processing Details" the system,
    // coordinate-system and processing-option sections.
    std::vector<Section> rigSections;
    std::vector<Section> geolocation;
    std::vector<Section> processing;
};

// Everything the quality check reads.
struct QualityInputs
{
    bool failed = false;
    bool keypointsEmpty = true;
    double keypointMedian = 0.0;
    double matchMedian = 0.0;
    double imageScale = 1.0;
    unsigned long images = 0;
    unsigned long enabled = 0;
    unsigned long calibratedEnabled = 0;
    unsigned long blocks = 1;
    double cameraDifference = 0.0; // percent
    int georeferenced = 2;         // 1 yes, 0 no, 2 not determined
    bool validUserImg2Out = false;
    int gcp2D = 0;
    int gcp3D = 0;
    double gcpError = -1.0; // -1: none
    double gsd = 0.0;       // output units
    QString unit;
    std::size_t controlPoints = 0;
};

// The conditions to verify for a failure code, in the order the failure
// block lists them; empty for codes without hints.
QStringList failureHints(int code);

// trunc(100 calibrated / enabled); 0 when no image is enabled.
int calibratedPercentage(unsigned long calibratedEnabled, unsigned long enabled);

// The five rows: images, dataset, camera optimization, matching,
// georeferencing.
std::vector<CheckRow> qualityCheck(const QualityInputs& in);

// "a cm / b in" for a GSD of g cm, or "undefined" without geolocation.
QString gsdText(double gsdCm, bool geolocated);
// The area covered in km², ha, square miles and acres as markup, or
// "undefined" when georeferencing failed.
QString areaMarkup(double areaKm2, int georeferenced);

// The uncertainty table of `report` over the cameras of the set (sigmas of
// the position in `unit`, of omega, phi, kappa in degrees, and of the
// displacement when some camera has one). Values that are not finite are
// shown as "-".
UncertaintyTable uncertaintyTable(const CameraImageVector& cameras,
                                  const calibrationUncertainties::CalibrationUncertaintiesReport& report,
                                  std::size_t magnification, const QString& unit);

// The internal parameters of a camera model: initial and optimized values
// and, when `sigmas` has as many entries as the optimization type
// estimates, their uncertainties (the others 0). Throws std::runtime_error
// when the two models are of different types.
CameraSummary cameraSummary(const AbstractCamera& initial, const AbstractCamera& optimized,
                            const std::vector<std::string>& exifIds, const QString& name,
                            const Eigen::VectorXd& sigmas, OptimIntType type);

// The number of internal-parameter sigmas an adjustment of `type` gives for
// the model.
std::size_t expectedSigmaCount(const AbstractCamera& model, OptimIntType type);

QString render(const Page& page);

} // namespace zomra::html
