#include "libzomra/report/initial_html.h"

#include "libzomra/report/initial_resources_generator.h"
#include "libzomra/report/zomra_report_toolkit.h"

#include "libzomra/init/zomra_calibration_uncertainties.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/camera/AbstractCamera.h>
#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraExternals.h>
#include <zomra/log/Log.h>

#include <mstch/mstch.hpp>

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zomra::html {

namespace {

// {{ }} escapes, {{{ }}} does not; only fixed markup uses the latter.
const char* const kPage = R"(<html>
<head>
<meta charset="utf-8"/>
<title>Quality Report</title>
<link rel="stylesheet" type="text/css" href="report_style.css"/>
</head>
<body>
<img class="logo" alt="logo" src="report_logo.png"/>
{{#failed}}
<h1 style="color:red">Failed Processing Report</h1>
{{/failed}}
{{^failed}}
<h1>Quality Report</h1>
{{/failed}}
<div class="line"> </div>
<div id="version">Generated with Velkad version {{version}} </div>
{{#failed}}
<br><br><table class="helpinfo_title">
<tr>
  <td><h3>Processing Failed</h3></td>
</tr>
</table>

<br><table class="failed">
<tr>
  <td colspan="1"><img alt="red" src="report_style_red.png"/></td>
  <td colspan="1"><b>Error:</b></td>
</tr>
<tr>
  <td colspan="1">&nbsp;</td>
  <td colspan="1">{{failMessage}}</td>
</tr>
<tr>
  <td colspan="1">&nbsp;</td>
  <td colspan="1"><b>Substep:</b></td>
</tr>
<tr>
  <td colspan="1">&nbsp;</td>
  <td colspan="1">{{failSubstep}}</td>
</tr>
{{#hasCause}}
<tr>
  <td colspan="1">&nbsp;</td>
  <td colspan="1"><b>Cause:</b></td>
</tr>
{{#hasCauseText}}
<tr>
  <td colspan="1">&nbsp;</td>
  <td colspan="1">{{failCause}}</td>
</tr>
{{/hasCauseText}}
{{#hasReasons}}
<tr>
<td>&nbsp;</td>
<td><ul>
{{#failReasons}}
<li>{{.}}</li>
{{/failReasons}}
</ul></td>
</tr>
{{/hasReasons}}
{{/hasCause}}
{{#hasSolutions}}
<tr>
  <td colspan="1">&nbsp;</td>
  <td colspan="1"><b>Solutions:</b></td>
</tr>
{{#oneSolution}}
<tr>
  <td colspan="1">&nbsp;</td>
  <td colspan="1">Verify that {{oneSolution}}</td>
</tr>
{{/oneSolution}}
{{^oneSolution}}
<tr>
  <td colspan="1">&nbsp;</td>
  <td colspan="1">Verify all the following conditions:</td>
</tr>
<tr>
<td>&nbsp;</td>
<td><ul>
{{#failSolutions}}
<li>{{.}}</li>
{{/failSolutions}}
</ul></td>
</tr>
{{/oneSolution}}
<tr>
  <td colspan="1">&nbsp;</td>
  <td colspan="1">&nbsp;</td>
</tr>
{{/hasSolutions}}
</table>

{{/failed}}
<br><br><table class="helpinfo_title">
<tr>
  <td><h3>Summary</h3></td>
</tr>
</table>

<table class="summary">
{{#summary}}
<tr>
  <td colspan="1">{{label}}</td>
  <td colspan="1">{{text}}{{{markup}}}</td>
</tr>
{{/summary}}
{{#hasRigs}}
<tr>
  <td colspan="1">Rig name(s)</td>
  <td colspan="1">{{#rigs}}&laquo;{{name}}&raquo;{{^last}}, {{/last}}{{/rigs}}</td>
</tr>
{{/hasRigs}}
</table>

<br><br><table class="helpinfo_title">
<tr>
  <td><h3>Quality Check</h3></td>
</tr>
</table>

<table id="quality_check">
{{#qualityCheck}}
<tr>
  <td class="title">{{title}}</td>
  <td class="center">{{value}}</td>
  <td><img alt="{{status}}" src="report_style_{{icon}}.png"/></td>
</tr>
{{/qualityCheck}}
</table>

{{#failed}}
<br><br><table class="helpinfo_table">
<tr>
  <td colspan="1"><img alt="tips" src="report_tips_icon.png"/></td>
  <td colspan="1"><a href="{{logUrl}}">View the log file</a> for additional in-depth information</td>
</tr>
</table>

{{/failed}}
{{^failed}}
{{#figures}}
<div class="figure"><img alt="{{caption}}" src="{{file}}"/><br>{{caption}}</div>
{{/figures}}
{{#hasDetails}}
<br><br><table class="helpinfo_title">
<tr>
  <td><h2>Calibration Details</h2></td>
</tr>
</table>

<table class="summary">
<tr>
  <td colspan="1">Number of Calibrated Images</td>
  <td colspan="1">{{calibratedImages}}</td>
</tr>
<tr>
  <td colspan="1">Number of Geolocated Images</td>
  <td colspan="1">{{geolocatedImages}}</td>
</tr>
</table>

<table class="helpinfo_title">
<tr>
  <td><h3>Initial Image Positions</h3></td>
</tr>
</table>
{{#geotagFigure}}
<div class="center">
<a href="geotag_position.png"><img alt="geotag" class="single" src="geotag_position.png"/></a>
</div>
<br><h5 class="caption"><b>Figure 2:</b> Top view of the initial image position. The green line follows the position of the images in time starting from the large blue dot.</h5>
{{/geotagFigure}}
{{^geotagged}}
The preview is not generated for images without geolocation.
{{/geotagged}}

<table class="helpinfo_title">
<tr>
  <td><h3>Computed Image/GCPs/Manual Tie Points Positions</h3></td>
</tr>
</table>
{{#computedFigure}}
<div class="center">
<a href="optimized_camera_position_XY.png"><img class="img" alt="XY" src="optimized_camera_position_XY.png"/></a>
{{#magnification}}
<table class="legend_info_table">
<tr><td>Uncertainty ellipses {{magnification}}x magnified</td></tr>
</table>
{{/magnification}}
</div>
<br><h5 class="caption">Figure 3: Offset between initial (blue dots) and computed (green dots) image positions as well as the offset between the GCPs initial positions (blue crosses) and their computed positions (green crosses) in the top-view (XY plane). {{#redDots}}Red dots indicate disabled or uncalibrated images. {{/redDots}}{{#magnification}}Dark green ellipses indicate the absolute position uncertainty of the bundle block adjustment result.{{/magnification}}</h5>
{{#absolute}}
{{> uncertainties}}
{{/absolute}}
{{/computedFigure}}
{{^computedFigure}}
The preview is not generated for images without geolocation.
{{/computedFigure}}
<div class="page-break"></div>

<br><br><table class="helpinfo_title">
<tr>
  <td><h2>Bundle Block Adjustment Details</h2></td>
</tr>
</table>

<table class="summary">
<tr>
  <td>Number of 2D Keypoint Observations for Bundle Block Adjustment</td>
  <td>{{observations}}</td>
</tr>
<tr>
  <td>Number of 3D Points for Bundle Block Adjustment</td>
  <td>{{points}}</td>
</tr>
<tr>
  <td>Mean Reprojection Error [pixels]</td>
  <td>{{reprojectionError}}</td>
</tr>
</table>

{{#cameraSummaries}}
<table class="helpinfo_title">
<tr>
  <td><h3>Internal Camera Parameters</h3></td>
</tr>
<tr>
  <td>{{^spherical}}<h3>{{name}}. Sensor Dimensions: {{sensor}}</h3>{{/spherical}}</td>
</tr>
{{#hasExif}}
<tr>
  <td><h4>{{exifLabel}}{{exif}}</h4></td>
</tr>
{{/hasExif}}
</table>
{{#spherical}}
  <h4>It is a spherical camera and it doesn't have internal parameters.</h4>
{{/spherical}}
{{^spherical}}
<table class="summary">
<tr>
  <td></td>
{{#columns}}
  <td>{{.}}</td>
{{/columns}}
</tr>
{{#rows}}
<tr>
{{#cells}}
  <td>{{text}}{{#hasBelow}}<br>{{below}}{{/hasBelow}}</td>
{{/cells}}
</tr>
{{/rows}}
</table>
{{/spherical}}
<table class="summary">
<tr>
<td width="30%">
<a href="{{densityLink}}"><img class="single matching_scale" alt="pixel count" src="{{densityImage}}"/></a>
</td>
<td>
The number of Automatic Tie Points (ATPs) per pixel averaged over all images of the camera model is color coded between black and white. White indicates that, in average, more than 16 ATPs are extracted at this pixel location. Black indicates that, in average, 0 ATP has been extracted at this pixel location. Click on the image to the see the average direction and magnitude of the reprojection error for each pixel. Note that the vectors are scaled for better visualization.
</td>
</tr>
</table>

{{/cameraSummaries}}
{{#rigSections}}
{{> section}}
{{/rigSections}}
<table class="helpinfo_title">
<tr>
  <td><h3>2D Keypoints Table</h3></td>
</tr>
</table>
<table class="summary">
<tr>
  <td></td>
{{#keypointColumn}}
  <td>Number of 2D Keypoints per Image</td>
{{/keypointColumn}}
  <td>Number of Matched 2D Keypoints per Image</td>
</tr>
{{#keypointRows}}
<tr>
{{#values}}
  <td>{{.}}</td>
{{/values}}
</tr>
{{/keypointRows}}
</table>

<table class="helpinfo_title">
<tr>
  <td><h3>3D Points from 2D Keypoint Matches</h3></td>
</tr>
</table>
<table class="summary">
<tr>
  <td></td>
  <td>Number of 3D Points Observed</td>
</tr>
{{#trackRows}}
<tr>
  <td>In {{images}} Images</td>
  <td>{{points}}</td>
</tr>
{{/trackRows}}
</table>

{{#relative}}
<table class="helpinfo_title">
<tr>
  <td><h3>Relative camera position and orientation uncertainties</h3></td>
</tr>
</table>
{{> uncertainties}}
{{/relative}}
{{/hasDetails}}
{{#geolocation}}
{{> section}}
{{/geolocation}}
<br><br><table class="helpinfo_title">
<tr>
  <td><h2>Initial Processing Details</h2></td>
</tr>
</table>

{{#processing}}
{{> section}}
{{/processing}}
{{/failed}}
{{{denseStart}}}
{{{denseEnd}}}
{{{orthoStart}}}
{{{orthoEnd}}}
</body>
</html>
)";

// A titled section; every piece that is not markup is escaped.
const char* const kSection = R"({{#pageBreak}}
<div class="page-break"></div>
{{/pageBreak}}
<br><br><table class="helpinfo_title">
<tr>
  <td><h{{level}}>{{#title}}{{> piece}}{{/title}}</h{{level}}></td>
</tr>
</table>
{{#blocks}}
{{#hasTable}}
<table class="{{cssClass}}">
{{#rows}}
<tr>
{{#cells}}
  <td{{#colspan}} colspan="{{colspan}}"{{/colspan}}{{#cellClass}} class="{{cellClass}}"{{/cellClass}}>{{#content}}{{> piece}}{{/content}}</td>
{{/cells}}
</tr>
{{/rows}}
</table>
{{/hasTable}}
{{#after}}{{> piece}}{{/after}}
{{/blocks}}

)";

const char* const kPiece = "{{#markup}}{{{value}}}{{/markup}}{{^markup}}{{value}}{{/markup}}";

// The uncertainty table of a section: "Uncertainty computation failed."
// without a usable magnification.
const char* const kUncertainties = R"({{#failed}}
Uncertainty computation failed.
{{/failed}}
{{^failed}}
<table class="summary">
<tr>
<td></td>{{#header}}<td>{{.}}</td>{{/header}}</tr>
{{#rows}}
<tr>
{{#values}}<td>{{.}}</td>{{/values}}</tr>
{{/rows}}
</table>
{{/failed}}
)";

std::string s(const QString& q) { return q.toStdString(); }

mstch::array strings(const QStringList& list)
{
    mstch::array out;
    for (const QString& t : list)
        out.push_back(s(t));
    return out;
}

mstch::array pieces(const Rich& rich)
{
    mstch::array a;
    for (const Piece& p : rich)
        a.push_back(mstch::map{{"value", s(p.value)}, {"markup", p.markup}});
    return a;
}

mstch::array sectionsContext(const std::vector<Section>& sections)
{
    mstch::array out;
    for (const Section& section : sections) {
        mstch::array blocks;
        for (const Block& b : section.blocks) {
            mstch::array rows;
            for (const auto& r : b.rows) {
                mstch::array cells;
                for (const TableCell& c : r)
                    cells.push_back(mstch::map{
                        {"content", pieces(c.content)},
                        {"colspan", c.colspan > 0 ? mstch::node(std::to_string(c.colspan)) : mstch::node(false)},
                        {"cellClass", c.cssClass.isEmpty() ? mstch::node(false) : mstch::node(s(c.cssClass))}});
                rows.push_back(mstch::map{{"cells", cells}});
            }
            blocks.push_back(mstch::map{{"hasTable", !b.rows.empty()},
                                        {"cssClass", s(b.cssClass)},
                                        {"rows", rows},
                                        {"after", pieces(b.after)}});
        }
        out.push_back(mstch::map{{"pageBreak", section.pageBreak},
                                 {"level", std::to_string(section.level == 2 ? 2 : 3)},
                                 {"title", pieces(section.title)},
                                 {"blocks", blocks}});
    }
    return out;
}

mstch::map uncertaintyContext(const UncertaintyTable& t)
{
    mstch::array rows;
    for (const QStringList& r : t.rows)
        rows.push_back(mstch::map{{"values", strings(r)}});
    return mstch::map{{"failed", t.failed}, {"header", strings(t.header)}, {"rows", rows}};
}

// Fixed notation with `decimals`; "-" for values that are not finite.
QString fixedText(double v, int decimals) { return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("-"); }

// trunc(x) as a double, 0 for values that are not finite.
double cut(double x) { return std::isfinite(x) ? std::trunc(x) : 0.0; }

QString num(double x) { return QString::number(x, 'g', 6); }

QString levelOf(double value, double green, double yellow)
{
    return value >= green ? QStringLiteral("green") : value >= yellow ? QStringLiteral("yellow") : QStringLiteral("red");
}

} // namespace

QStringList failureHints(int code)
{
    const QString cameraModel = QStringLiteral("The camera model associated to the camera is correct");
    const QString imageCoords = QStringLiteral("The image geolocation and coordinate system is correct");
    const QString gcpCoords = QStringLiteral("The GCP geolocation and coordinate system is correct");
    const QString corrupted = QStringLiteral("The file is not corrupted");
    const QString geotags = QStringLiteral("At least 75% of the images have good geolocation");
    const QString quality = QStringLiteral("The image quality is sufficient");
    const QString overlap = QStringLiteral("There is enough overlap between the images");
    switch (code) {
    case 2:
        return {cameraModel};
    case 3:
        return {QStringLiteral("The GCP coordinate system can be converted to the output coordinate system"),
                QStringLiteral("The GCP geolocation is correct")};
    case 4:
    case 6:
        return {imageCoords, gcpCoords};
    case 7:
    case 8:
        return {QStringLiteral("The image exists or that the image file has read permission")};
    case 9:
        return {QStringLiteral("The target directory exists or has write permission")};
    case 10:
        return {corrupted, QStringLiteral("The rectangle is not outside the image size")};
    case 11:
        return {QStringLiteral("The disk is not full")};
    case 12:
        return {corrupted};
    case 13:
        return {geotags};
    case 15:
        return {quality, overlap, imageCoords, geotags};
    case 17:
    case 20:
        return {quality, overlap, cameraModel, imageCoords, gcpCoords};
    default:
        return {};
    }
}

int calibratedPercentage(unsigned long calibratedEnabled, unsigned long enabled)
{
    if (enabled == 0)
        return 0;
    return int(cut(100.0 * double(calibratedEnabled) / double(enabled)));
}

QString gsdText(double gsdCm, bool geolocated)
{
    if (!geolocated || !std::isfinite(gsdCm) || gsdCm < 0.0)
        return QStringLiteral("undefined");
    return QStringLiteral("%1 cm / %2 in")
        .arg(cut(100.0 * gsdCm) / 100.0, 0, 'g', -1)
        .arg(cut(100.0 * gsdCm / 2.54) / 100.0, 0, 'g', -1);
}

QString areaMarkup(double a, int georeferenced)
{
    if (georeferenced == 0 || !std::isfinite(a))
        return QStringLiteral("undefined");
    auto r4 = [](double x) { return cut(x * 10000.0 + 0.5) / 10000.0; };
    const double miles = 0.386102 * a;
    return QStringLiteral("%1 km<sup>2</sup> / %2 ha / %3 sq. mi. / %4 acres")
        .arg(r4(a), 0, 'g', -1)
        .arg(r4(100.0 * a), 0, 'g', -1)
        .arg(r4(miles), 0, 'g', -1)
        .arg(r4(640.0 * miles), 0, 'g', -1);
}

std::vector<CheckRow> qualityCheck(const QualityInputs& in)
{
    const bool low = in.imageScale <= 0.25;
    const double kpGreen = low ? 1000 : 10000, kpYellow = low ? 200 : 500;
    const double mGreen = low ? 100 : 1000, mYellow = low ? 50 : 100;
    std::vector<CheckRow> rows;

    if (in.keypointsEmpty)
        rows.push_back({QStringLiteral("Images"), QStringLiteral("not available"), QStringLiteral("red")});
    else
        rows.push_back({QStringLiteral("Images"), QStringLiteral("median of %1 keypoints per image").arg(num(in.keypointMedian)),
                        levelOf(in.keypointMedian, kpGreen, kpYellow)});

    if (in.failed) {
        rows.push_back({QStringLiteral("Dataset"),
                        QStringLiteral("%1 out of %2 images enabled").arg(in.enabled).arg(in.images),
                        QStringLiteral("red")});
        rows.push_back({QStringLiteral("Camera Optimization"), QStringLiteral("not available"), QStringLiteral("red")});
    } else {
        const int p = calibratedPercentage(in.calibratedEnabled, in.enabled);
        QString text = QStringLiteral("%1 out of %2 images calibrated (%3%), ")
                           .arg(in.calibratedEnabled)
                           .arg(in.enabled)
                           .arg(p);
        text += in.enabled == in.images ? QStringLiteral("all images enabled")
                                        : QStringLiteral("%1 images disabled").arg(in.images - in.enabled);
        if (in.blocks > 1)
            text += QStringLiteral(", %1 blocks").arg(in.blocks);
        const QString status = p > 94 && in.blocks == 1 ? QStringLiteral("green")
            : p < 60                                     ? QStringLiteral("red")
                                                         : QStringLiteral("yellow");
        rows.push_back({QStringLiteral("Dataset"), text, status});
        const double d = in.cameraDifference;
        rows.push_back({QStringLiteral("Camera Optimization"),
                        QStringLiteral("%1% relative difference between initial and optimized internal camera parameters")
                            .arg(num(d)),
                        d >= 20 ? QStringLiteral("red") : d >= 5 ? QStringLiteral("yellow") : QStringLiteral("green")});
    }

    rows.push_back({QStringLiteral("Matching"), QStringLiteral("median of %1 matches per calibrated image").arg(num(in.matchMedian)),
                    levelOf(in.matchMedian, mGreen, mYellow)});

    CheckRow geo{QStringLiteral("Georeferencing"), QString(), QString()};
    if (in.failed) {
        if (in.controlPoints == 0) {
            geo.value = QStringLiteral("no GCP");
            geo.status = QStringLiteral("yellow");
        } else {
            geo.value = QStringLiteral("%1 GCP%2").arg(in.controlPoints).arg(in.controlPoints >= 2 ? "s" : "");
            geo.status = QStringLiteral("info");
        }
    } else {
        const QString prefix = in.georeferenced == 1 ? QStringLiteral("yes, ")
            : in.georeferenced == 0                  ? QStringLiteral("no, ")
                                                     : QString();
        if (in.gcpError == -1.0) {
            geo.value = prefix + (in.validUserImg2Out ? QStringLiteral("site calibration") : QStringLiteral("no 3D GCP"));
            geo.status = in.validUserImg2Out ? QStringLiteral("green") : QStringLiteral("yellow");
        } else {
            QStringList kinds;
            if (in.gcp2D > 0)
                kinds << QStringLiteral("%1 2D").arg(in.gcp2D);
            if (in.gcp3D > 0)
                kinds << QStringLiteral("%1 3D").arg(in.gcp3D);
            const int total = in.gcp2D + in.gcp3D;
            geo.value = prefix + QStringLiteral("%1 GCP%2 (%3), mean RMS error = %4 %5")
                                     .arg(total)
                                     .arg(total >= 2 ? "s" : "")
                                     .arg(kinds.join(QStringLiteral(", ")))
                                     .arg(num(cut(1000.0 * in.gcpError) * 0.001))
                                     .arg(in.unit);
            const double r = in.gcpError;
            geo.status = r >= 4 * in.gsd ? QStringLiteral("red") : r >= 2 * in.gsd ? QStringLiteral("yellow") : QStringLiteral("green");
        }
    }
    rows.push_back(geo);
    return rows;
}

std::size_t expectedSigmaCount(const AbstractCamera& model, OptimIntType type) { return model.parameterCount(type); }

UncertaintyTable uncertaintyTable(const CameraImageVector& cameras,
                                  const calibrationUncertainties::CalibrationUncertaintiesReport& report,
                                  std::size_t magnification, const QString& unit)
{
    UncertaintyTable t;
    t.shown = !report.isEmpty();
    t.failed = magnification == 0;
    const bool displacement = report.hasAnyDisplacementSigma();
    t.header << QStringLiteral("X [%1]").arg(unit) << QStringLiteral("Y [%1]").arg(unit)
             << QStringLiteral("Z [%1]").arg(unit) << QStringLiteral("Omega [degree]") << QStringLiteral("Phi [degree]")
             << QStringLiteral("Kappa [degree]");
    if (displacement)
        t.header << QStringLiteral("Camera Displacement X [%1]").arg(unit)
                 << QStringLiteral("Camera Displacement Y [%1]").arg(unit)
                 << QStringLiteral("Camera Displacement Z [%1]").arg(unit);
    // Sum, sum of squares and count per column.
    std::vector<double> sum(9, 0.0), squares(9, 0.0);
    std::vector<std::size_t> count(9, 0);
    auto add = [&](int column, double v) {
        sum[std::size_t(column)] += v;
        squares[std::size_t(column)] += v * v;
        ++count[std::size_t(column)];
    };
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraImage& image = cameras[i];
        if (!image.calibCamera)
            continue;
        Eigen::Vector3d position, rotation, displaced;
        if (!report.translationSigma(i, position) || !report.rotationSigmaOPK(i, image.calibCamera->ext().R, rotation))
            continue;
        for (int k = 0; k < 3; ++k) {
            add(k, position(k));
            add(3 + k, rotation(k) * 180.0 / M_PI);
        }
        if (report.displacementSigma(i, displaced))
            for (int k = 0; k < 3; ++k)
                add(6 + k, displaced(k));
    }
    const int columns = displacement ? 9 : 6;
    for (int c = 0; c < 6; ++c)
        if (count[std::size_t(c)] == 0)
            return t;
    QStringList mean{QStringLiteral("Mean")}, sigma{QStringLiteral("Sigma")};
    for (int c = 0; c < columns; ++c) {
        const std::size_t n = count[std::size_t(c)];
        const double m = n ? sum[std::size_t(c)] / double(n) : std::numeric_limits<double>::quiet_NaN();
        const double v = n ? std::max(0.0, squares[std::size_t(c)] / double(n) - m * m) : m;
        mean << fixedText(m, 3);
        sigma << fixedText(std::sqrt(v), 3);
    }
    t.rows = {mean, sigma};
    return t;
}

CameraSummary cameraSummary(const AbstractCamera& initial, const AbstractCamera& optimized,
                            const std::vector<std::string>& exifIds, const QString& name,
                            const Eigen::VectorXd& sigmas, OptimIntType type)
{
    CameraSummary c;
    c.name = name;
    const double pixel = optimized.pixelSizeUm();
    c.spherical = optimized.type() == CameraSpherical;
    if (!c.spherical)
        c.sensor = QStringLiteral("%1 [mm] x %2 [mm]")
                       .arg(fixedText(optimized.width() * pixel / 1000.0, 3), fixedText(optimized.height() * pixel / 1000.0, 3));
    if (!exifIds.empty()) {
        c.exifLabel = exifIds.size() == 1 ? QStringLiteral("EXIF ID: ") : QStringLiteral("EXIF IDs: ");
        QStringList ids;
        for (const std::string& id : exifIds)
            ids << QString::fromStdString(id);
        c.exif = ids.join(QStringLiteral(", "));
    }
    // The tie-point images' file names, as relative links: every character
    // that could end the path or start a scheme is percent-encoded.
    const QString base = tiePointImageBase(optimized.cameraUniqueName());
    const auto link = [&base](const char* suffix) {
        return QString::fromLatin1(QUrl::toPercentEncoding(base + QLatin1String(suffix)));
    };
    c.densityLink = link("_pixel_error.png");
    c.densityImage = link("_scaled_pixel_error.png");
    if (initial.type() != optimized.type())
        throw std::runtime_error("Report error: initial and optimized cameras have different types");
    if (c.spherical)
        return c;

    // Rows of parameter values: kind 0 initial, 1 optimized, 2 sigmas.
    auto row = [&](int kind, const std::vector<double>& values, const QString& label) {
        std::vector<Cell> cells{{label, QString()}};
        if (optimized.type() == CameraPerspective) {
            for (std::size_t i = 0; i < 3; ++i) {
                const double v = i < values.size() ? values[i] : 0.0;
                cells.push_back({fixedText(v, 3) + QStringLiteral(" [pixel]"), fixedText(pixel * v / 1000.0, 3) + QStringLiteral(" [mm]")});
            }
            for (std::size_t i = 3; i < 8; ++i) {
                if (i < values.size())
                    cells.push_back({fixedText(values[i], 3), QString()});
                else
                    cells.push_back({kind == 2 ? QString() : QStringLiteral("0"), QString()});
            }
        } else {
            // Fisheye: c, d, e, f, cx, cy, then the polynomial.
            for (std::size_t i = 6; i < values.size(); ++i)
                cells.push_back({fixedText(values[i], 6), QString()});
            for (std::size_t i = 0; i < 6 && i < values.size(); ++i)
                cells.push_back({fixedText(values[i], 2), QString()});
        }
        c.rows.push_back(cells);
    };
    if (optimized.type() == CameraPerspective) {
        c.columns << QStringLiteral("Focal Length") << QStringLiteral("Principal Point x") << QStringLiteral("Principal Point y")
                  << QStringLiteral("R1") << QStringLiteral("R2") << QStringLiteral("R3") << QStringLiteral("T1")
                  << QStringLiteral("T2");
    } else {
        for (std::size_t i = 6; i < optimized.parameterCount(); ++i)
            c.columns << QStringLiteral("Poly[%1]").arg(i - 6);
        c.columns << QStringLiteral("c") << QStringLiteral("d") << QStringLiteral("e") << QStringLiteral("f")
                  << QStringLiteral("Principal Point x") << QStringLiteral("Principal Point y");
    }
    row(0, initial.parameters(), QStringLiteral("Initial Values"));
    row(1, optimized.parameters(), QStringLiteral("Optimized Values"));
    const std::size_t expected = expectedSigmaCount(initial, type);
    if (std::size_t(sigmas.size()) != expected) {
        log_info() << "Failed to report internals uncertainties for camera model " << initial.cameraIndex();
        return c;
    }
    std::vector<double> values(initial.parameterCount(), 0.0);
    for (std::size_t i = 0; i < expected && i < values.size(); ++i)
        values[i] = sigmas(Eigen::Index(i));
    row(2, values, QStringLiteral("Uncertainties (Sigma)"));
    return c;
}

std::vector<TableCell> labelRow(const Rich& label, const Rich& value) { return {{label, 1}, {value, 1}}; }

QString render(const Page& page)
{
    mstch::array summary;
    for (const Row& r : page.summary)
        summary.push_back(mstch::map{{"label", s(r.label)}, {"text", s(r.text)}, {"markup", s(r.markup)}});
    mstch::array rigs;
    for (int i = 0; i < page.rigs.size(); ++i)
        rigs.push_back(mstch::map{{"name", s(page.rigs[i])}, {"last", i + 1 == page.rigs.size()}});
    mstch::array checks;
    for (const CheckRow& r : page.qualityCheck)
        checks.push_back(mstch::map{{"title", s(r.title)},
                                    {"value", s(r.value)},
                                    {"status", s(r.status)},
                                    {"icon", s(r.status == QLatin1String("info") ? QStringLiteral("yellow") : r.status)}});
    mstch::array reasons;
    for (const QString& r : page.failReasons)
        reasons.push_back(s(r));
    mstch::array figures;
    for (const Figure& f : page.figures)
        figures.push_back(mstch::map{{"file", s(f.file)}, {"caption", s(f.caption)}});
    mstch::array summaries;
    for (const CameraSummary& c : page.bundle.cameras) {
        mstch::array rows;
        for (const auto& r : c.rows) {
            mstch::array cells;
            for (const Cell& cell : r)
                cells.push_back(mstch::map{{"text", s(cell.text)}, {"below", s(cell.below)}, {"hasBelow", !cell.below.isEmpty()}});
            rows.push_back(mstch::map{{"cells", cells}});
        }
        summaries.push_back(mstch::map{{"name", s(c.name)},
                                       {"sensor", s(c.sensor)},
                                       {"hasExif", !c.exif.isEmpty()},
                                       {"exifLabel", s(c.exifLabel)},
                                       {"exif", s(c.exif)},
                                       {"spherical", c.spherical},
                                       {"columns", strings(c.columns)},
                                       {"rows", rows},
                                       {"densityLink", s(c.densityLink)},
                                       {"densityImage", s(c.densityImage)}});
    }
    mstch::array keypointRows, trackRows;
    for (const QStringList& r : page.bundle.keypointRows)
        keypointRows.push_back(mstch::map{{"values", strings(r)}});
    for (const QStringList& r : page.bundle.trackRows)
        trackRows.push_back(mstch::map{{"images", s(r.value(0))}, {"points", s(r.value(1))}});
    const CalibrationDetails& d = page.details;
    mstch::array absolute, relative;
    if (d.absolute.shown)
        absolute.push_back(uncertaintyContext(d.absolute));
    if (page.bundle.relative.shown)
        relative.push_back(uncertaintyContext(page.bundle.relative));
    const mstch::map context{
        {"hasDetails", page.hasDetails},
        {"calibratedImages", s(d.calibrated)},
        {"geolocatedImages", s(d.geolocated)},
        {"geotagged", d.geotagged},
        {"geotagFigure", d.geotagged && d.geotagFigure},
        {"computedFigure", d.computedFigure},
        {"magnification", d.magnification ? mstch::node(std::to_string(d.magnification)) : mstch::node(false)},
        {"redDots", d.redDots},
        {"absolute", absolute},
        {"observations", s(page.bundle.observations)},
        {"points", s(page.bundle.points)},
        {"reprojectionError", s(page.bundle.reprojectionError)},
        {"cameraSummaries", summaries},
        {"keypointColumn", page.bundle.keypointColumn},
        {"keypointRows", keypointRows},
        {"trackRows", trackRows},
        {"relative", relative},
        {"failed", page.failed},
        {"version", s(page.version)},
        {"failMessage", s(page.failMessage)},
        {"failSubstep", s(page.failSubstep)},
        {"hasCause", !page.failCause.isEmpty() || !page.failReasons.isEmpty()},
        {"failCause", s(page.failCause)},
        {"hasCauseText", !page.failCause.isEmpty()},
        {"hasReasons", !page.failReasons.isEmpty()},
        {"hasSolutions", !page.failSolutions.isEmpty() && !(page.failSolutions.size() == 1 && page.failSolutions[0].isEmpty())},
        {"oneSolution", page.failSolutions.size() == 1 && !page.failSolutions[0].isEmpty()
                            ? mstch::node(s(page.failSolutions[0].left(1).toLower() + page.failSolutions[0].mid(1)))
                            : mstch::node(false)},
        {"failSolutions", strings(page.failSolutions)},
        {"failReasons", reasons},
        {"summary", summary},
        {"hasRigs", !page.rigs.isEmpty()},
        {"rigs", rigs},
        {"qualityCheck", checks},
        {"logUrl", s(page.logUrl)},
        {"figures", figures},
        {"denseStart", s(report::DENSE_REPORT_START())},
        {"denseEnd", s(report::DENSE_REPORT_END())},
        {"orthoStart", s(report::ORTHO_REPORT_START())},
        {"orthoEnd", s(report::ORTHO_REPORT_END())},
        {"rigSections", sectionsContext(page.rigSections)},
        {"geolocation", sectionsContext(page.geolocation)},
        {"processing", sectionsContext(page.processing)},
    };
    return QString::fromStdString(mstch::render(kPage, context, {{"uncertainties", kUncertainties}, {"section", kSection}, {"piece", kPiece}}));
}

} // namespace zomra::html
