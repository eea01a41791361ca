#include "libzomra/report/initial_html.h"

#include "libzomra/report/zomra_report_toolkit.h"

#include <mstch/mstch.hpp>

#include <cmath>
#include <limits>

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
{{#hasModels}}
<br><br><table class="helpinfo_title">
<tr>
  <td><h3>Internal Camera Parameters</h3></td>
</tr>
</table>

<table class="summary">
<tr>
  <td>Camera model</td><td>Type</td><td>Initial focal length [px]</td><td>Optimized focal length [px]</td><td>Optimized principal point [px]</td>
</tr>
{{#cameraModels}}
<tr>
  <td>{{name}}</td><td>{{type}}</td><td>{{initialFocal}}</td><td>{{focal}}</td><td>{{principal}}</td>
</tr>
{{/cameraModels}}
</table>

{{/hasModels}}
{{#figures}}
<div class="figure"><img alt="{{caption}}" src="{{file}}"/><br>{{caption}}</div>
{{/figures}}
<br><br><table class="helpinfo_title">
<tr>
  <td><h2>Initial Processing Details</h2></td>
</tr>
</table>

{{/failed}}
{{{denseStart}}}
{{{denseEnd}}}
{{{orthoStart}}}
{{{orthoEnd}}}
</body>
</html>
)";

std::string s(const QString& q) { return q.toStdString(); }

// trunc(x) as a double, 0 for values that are not finite.
double cut(double x) { return std::isfinite(x) ? std::trunc(x) : 0.0; }

QString num(double x) { return QString::number(x, 'g', 6); }

QString levelOf(double value, double green, double yellow)
{
    return value >= green ? QStringLiteral("green") : value >= yellow ? QStringLiteral("yellow") : QStringLiteral("red");
}

} // namespace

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
    mstch::array models;
    for (const QStringList& m : page.cameraModels)
        models.push_back(mstch::map{{"name", s(m.value(0))},
                                    {"type", s(m.value(1))},
                                    {"initialFocal", s(m.value(2))},
                                    {"focal", s(m.value(3))},
                                    {"principal", s(m.value(4))}});
    const mstch::map context{
        {"failed", page.failed},
        {"version", s(page.version)},
        {"failMessage", s(page.failMessage)},
        {"failSubstep", s(page.failSubstep)},
        {"hasCause", !page.failCause.isEmpty() || !page.failReasons.isEmpty()},
        {"failCause", s(page.failCause)},
        {"hasCauseText", !page.failCause.isEmpty()},
        {"hasReasons", !page.failReasons.isEmpty()},
        {"failReasons", reasons},
        {"summary", summary},
        {"hasRigs", !page.rigs.isEmpty()},
        {"rigs", rigs},
        {"qualityCheck", checks},
        {"logUrl", s(page.logUrl)},
        {"hasModels", !page.cameraModels.empty()},
        {"cameraModels", models},
        {"figures", figures},
        {"denseStart", s(report::DENSE_REPORT_START())},
        {"denseEnd", s(report::DENSE_REPORT_END())},
        {"orthoStart", s(report::ORTHO_REPORT_START())},
        {"orthoEnd", s(report::ORTHO_REPORT_END())},
    };
    return QString::fromStdString(mstch::render(kPage, context));
}

} // namespace zomra::html
