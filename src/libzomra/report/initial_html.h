#pragma once
// The step-1 quality report page: the summary, the quality check, the
// failure block and the details, rendered from one page template. Every text
// that comes from the project (names, labels, messages, paths) is escaped by
// the template; only markup built here from numbers and fixed words is
// inserted as it is.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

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

struct Page
{
    bool failed = false;
    QString version;
    // The failure block of a failed report.
    QString failMessage;
    QString failSubstep;
    QString failCause;
    QStringList failReasons;
    std::vector<Row> summary;
    QStringList rigs;
    std::vector<CheckRow> qualityCheck;
    QString logUrl; // failed report: link to the processing log
    std::vector<Figure> figures;
    // Calibrated camera models: name, type, then the initial and optimized
    // focal length and principal point texts.
    std::vector<QStringList> cameraModels;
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

QString render(const Page& page);

} // namespace zomra::html
