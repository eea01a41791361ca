#include "libzomra/report/initial_html_sections.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_calibration_uncertainties.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_rig.h"
#include "libzomra/report/initial_stats.h"

#include <zomra/camera/CameraRig.h>
#include <zomra/framework/System.h>
#include <zomra/model/CameraData.h>
#include <zomra/log/Log.h>
#include <zomra/model/Enums.h>
#include <zomra/text/Text.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace zomra::html {

namespace {

constexpr double kPi = 3.141592653589793;

std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}
TemplateMatcher& matcherHook()
{
    static TemplateMatcher hook;
    return hook;
}
SkyMaskingCheck& skyHook()
{
    static SkyMaskingCheck hook;
    return hook;
}

QString yesNo(bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); }
QString fixedText(double v, int decimals) { return QString::number(v, 'f', decimals); }

Section titled(const QString& title, int level = 3)
{
    Section s;
    s.level = level;
    s.title = {text(title)};
    return s;
}

// A cell of one plain text.
TableCell cell(const QString& value) { return {{text(value)}}; }
TableCell emptyCell() { return {}; }
TableCell redCell(const QString& value)
{
    return {{markup(QStringLiteral("<font color=\"red\">")), text(value), markup(QStringLiteral("</font>"))}};
}
// A bold label with the unit: "<b>" + label + " [" + unit + "]</b>".
TableCell boldUnitCell(const QString& label, const QString& unit)
{
    return {{markup(QStringLiteral("<b>")), text(label + QStringLiteral(" [") + unit + QStringLiteral("]")),
             markup(QStringLiteral("</b>"))}};
}

Rich caption(const QString& value)
{
    return {markup(QStringLiteral("<br><h5 class=\"caption\">") + value + QStringLiteral("</h5>"))};
}

// The three summary rows of an error vector: Mean, Sigma, RMS Error.
void errorSummaryRows(std::vector<std::vector<TableCell>>& rows, const Eigen::Vector3d& mean,
                      const Eigen::Vector3d& sigma, const Eigen::Vector3d& rms, const QString& unit)
{
    const std::pair<QString, const Eigen::Vector3d*> lines[] = {
        {QStringLiteral("Mean"), &mean}, {QStringLiteral("Sigma"), &sigma}, {QStringLiteral("RMS Error"), &rms}};
    for (const auto& [label, v] : lines) {
        std::vector<TableCell> row{boldUnitCell(label, unit), emptyCell()};
        for (int k = 0; k < 3; ++k)
            row.push_back(cell(fixedText((*v)(k), 6)));
        row.push_back(emptyCell());
        row.push_back(emptyCell());
        rows.push_back(row);
    }
}

std::vector<TableCell> errorHeader(const QString& first, const QString& unit)
{
    return {cell(first),
            cell(QStringLiteral("Accuracy XY/Z [%1]").arg(unit)),
            cell(QStringLiteral("Error X [%1]").arg(unit)),
            cell(QStringLiteral("Error Y [%1]").arg(unit)),
            cell(QStringLiteral("Error Z [%1]").arg(unit)),
            cell(QStringLiteral("Projection Error [pixel]")),
            cell(QStringLiteral("Verified/Marked"))};
}

// The projection-error and count cells of a control point row.
void appendProjectionAndCount(std::vector<TableCell>& row, const PointTrackControl& p, int decimals)
{
    const int verified = p.nrInliers, marked = p.nrCalibratedMarks;
    row.push_back(cell(marked > 1 && verified > 0 ? fixedText(p.error, decimals) : QStringLiteral("n/a")));
    const QString count = QStringLiteral("%1 / %2").arg(verified).arg(marked);
    row.push_back(verified > marked / 2 ? cell(count) : redCell(count));
}

bool enoughErrors(const PointTrackControlVector& v)
{
    return v.nrErrors[0] >= 2 && v.nrErrors[1] >= 2 && v.nrErrors[2] >= 2;
}

// "X", "Y", "Z", with a "-" for a negative direction.
QString axisText(axis_t axis)
{
    const int a = int(axis);
    const int k = a < 0 ? -a : a;
    if (k < 1 || k > 3)
        return QStringLiteral("?");
    return (a < 0 ? QStringLiteral("-") : QString()) + QChar(u'X' + (k - 1));
}

QString unitOf(const ProcCoordConverter& converter) { return converter.outCS.linearUnit().first; }

// Position of the last control point with this id, or the number of points.
std::size_t pointIndex(const PointTrackControlVector& controls, std::uint64_t id)
{
    const std::size_t n = controls.controlPoints.size();
    std::size_t found = n;
    for (std::size_t i = 0; i < n; ++i)
        if (controls.controlPoints[i].id == id)
            found = i;
    return found;
}

TableCell labelCountCell(const PointTrackControl& p)
{
    return {{text(p.label), markup(QStringLiteral("(%1)").arg(p.nrInliers))}};
}

TableCell errorCell(double error, double weight, int decimals)
{
    return weight <= 0.5 ? redCell(fixedText(error, decimals)) : cell(fixedText(error, decimals));
}

double populationSigma(const std::vector<double>& v, double mean)
{
    double sum = 0.0;
    for (double x : v)
        sum += (x - mean) * (x - mean);
    return std::sqrt(sum / double(v.size()));
}

void meanSigmaRows(std::vector<std::vector<TableCell>>& rows, const std::vector<double>& errors, const QString& unit,
                   int emptyBefore, int decimals)
{
    if (errors.size() < 2)
        return;
    double mean = 0.0;
    for (double e : errors)
        mean += e;
    mean /= double(errors.size());
    const std::pair<QString, double> lines[] = {{QStringLiteral("Mean"), mean},
                                                {QStringLiteral("Sigma"), populationSigma(errors, mean)}};
    for (const auto& [label, value] : lines) {
        std::vector<TableCell> row{boldUnitCell(label, unit)};
        for (int i = 0; i < emptyBefore; ++i)
            row.push_back(emptyCell());
        row.push_back(cell(fixedText(value, decimals)));
        row.push_back(emptyCell());
        row.push_back(emptyCell());
        rows.push_back(row);
    }
}

Section scaleConstraintsSection(const ProcCoordConverter& converter, const PointTrackControlVector& controls,
                                const ScaleConstraintVector& scales, int decimals)
{
    const QString unit = unitOf(converter);
    Section s = titled(QStringLiteral("Scale Constraints"));
    Block b;
    b.rows.push_back({cell(QStringLiteral("Scale Name ")), cell(QStringLiteral("Initial Length [%1]").arg(unit)),
                      cell(QStringLiteral("Initial Length Accuracy [%1]").arg(unit)),
                      cell(QStringLiteral("Computed Length [%1]").arg(unit)),
                      cell(QStringLiteral("Computed Length Error [%1]").arg(unit)),
                      cell(QStringLiteral("GCP/MTP Label 1")), cell(QStringLiteral("GCP/MTP Label 2"))});
    const std::size_t n = controls.controlPoints.size();
    std::vector<double> errors;
    for (const ScaleConstraint& c : scales.constraints) {
        c.print();
        const std::size_t a = pointIndex(controls, c.gcpIds[0]), bIndex = pointIndex(controls, c.gcpIds[1]);
        if (a < n && bIndex < n) {
            const PointTrackControl& pa = controls.controlPoints[a];
            const PointTrackControl& pb = controls.controlPoints[bIndex];
            const double length = (pa.p3 - pb.p3).norm();
            const double error = length - c.length;
            errors.push_back(error);
            b.rows.push_back({cell(c.name), cell(fixedText(c.length, decimals)), cell(fixedText(c.accuracy, decimals)),
                              cell(fixedText(length, decimals)), errorCell(error, c.weight, decimals),
                              labelCountCell(pa), labelCountCell(pb)});
        } else {
            b.rows.push_back({redCell(c.name), redCell(fixedText(c.length, decimals)),
                              redCell(fixedText(c.accuracy, decimals)), emptyCell(), emptyCell(),
                              redCell(QStringLiteral("missing %1/%2").arg(a).arg(n)),
                              redCell(QStringLiteral("missing %1/%2").arg(bIndex).arg(n))});
            log_debug() << "scale constraint not valid " << c.gcpIds[0] << " " << c.gcpIds[1] << " " << n;
        }
    }
    meanSigmaRows(b.rows, errors, unit, 3, decimals);
    b.after = caption(QStringLiteral("Scale constraints errors."));
    s.blocks.push_back(b);
    return s;
}

Section orientationConstraintsSection(const PointTrackControlVector& controls,
                                      const OrientationConstraintVector& orientations, int decimals)
{
    Section s = titled(QStringLiteral("Orientation Constraints"));
    Block b;
    b.rows.push_back({cell(QStringLiteral("Orientation Name ")), cell(QStringLiteral("Axis")),
                      cell(QStringLiteral("Angular Accuracy [degree]")),
                      cell(QStringLiteral("Computed Angular Error [degree]")), cell(QStringLiteral("GCP/MTP Label 1")),
                      cell(QStringLiteral("GCP/MTP Label 2"))});
    const std::size_t n = controls.controlPoints.size();
    std::vector<double> errors;
    for (const OrientationConstraint& c : orientations.constraints) {
        c.print();
        const QString axis = axisText(c.axis);
        const std::size_t a = pointIndex(controls, c.gcpIds[0]), bIndex = pointIndex(controls, c.gcpIds[1]);
        if (a < n && bIndex < n) {
            const PointTrackControl& pa = controls.controlPoints[a];
            const PointTrackControl& pb = controls.controlPoints[bIndex];
            const double error = c.getAngularError(pb.p3 - pa.p3);
            errors.push_back(error);
            b.rows.push_back({cell(c.name), cell(axis), cell(fixedText(c.angularAccuracy, decimals)),
                              errorCell(error, c.weight, decimals), labelCountCell(pa), labelCountCell(pb)});
        } else {
            b.rows.push_back({redCell(c.name), redCell(axis), redCell(fixedText(c.angularAccuracy, decimals)),
                              emptyCell(), redCell(QStringLiteral("missing %1/%2").arg(a).arg(n)),
                              redCell(QStringLiteral("missing %1/%2").arg(bIndex).arg(n))});
            log_debug() << c.gcpIds[0] << " " << c.gcpIds[1] << " " << n;
        }
    }
    meanSigmaRows(b.rows, errors, QStringLiteral("degree"), 2, decimals);
    b.after = caption(QStringLiteral("Orientation constraints errors."));
    s.blocks.push_back(b);
    return s;
}

// Translation, rotation (degrees) and scale rows of a transform.
void transformRows(std::vector<std::vector<TableCell>>& rows, const RigidTransform3D& t, const QString& unit,
                   bool rotationAndScale)
{
    std::vector<TableCell> translation{cell(QStringLiteral(" Translation [%1]").arg(unit))};
    for (int k = 0; k < 3; ++k)
        translation.push_back(cell(fixedText(t.t(k), 6)));
    rows.push_back(translation);
    if (!rotationAndScale)
        return;
    const Eigen::RowVector3d angles = t.R.eulerAngles();
    std::vector<TableCell> rotation{cell(QStringLiteral(" Rotation [degree]"))};
    for (int k = 0; k < 3; ++k)
        rotation.push_back(cell(fixedText(angles(k) * 180.0 / kPi, 6)));
    rows.push_back(rotation);
    rows.push_back({cell(QStringLiteral(" Scale")), {{text(fixedText(t.s, 6))}, 3}});
}

std::vector<Section> gpsBiasSections(const ProcCoordConverter& converter, const CameraImageVector& cameras)
{
    std::vector<Section> out;
    const QString unit = unitOf(converter);
    const std::vector<TableCell> axes{cell(QStringLiteral("X")), cell(QStringLiteral("Y")), cell(QStringLiteral("Z"))};
    if (!converter.validDirectImg2Out() && converter.validUserImg2Out()) {
        Section s = titled(QStringLiteral("Geolocation Coordinate System Transformation"));
        Block b;
        std::vector<TableCell> header{cell(QStringLiteral("Transformation of The Geolocation"))};
        header.insert(header.end(), axes.begin(), axes.end());
        b.rows.push_back(header);
        transformRows(b.rows, converter.siteCalibration.transf(), unit, true);
        b.after = {markup(QStringLiteral("<br><h5 class=\"caption\">Transformation applied on the image geolocation "
                                         "with projection ")),
                   text(converter.siteCalibration.projCS().name()), markup(QStringLiteral(".</h5>"))};
        s.blocks.push_back(b);
        out.push_back(s);
    }
    const BiasTransform3D& bias = cameras.gpsBias.bias;
    if (bias.type() != BiasTransform3D::Shift && bias.type() != BiasTransform3D::Similarity)
        return out;
    Block b;
    std::vector<TableCell> header{cell(QStringLiteral("Geolocation Bias"))};
    header.insert(header.end(), axes.begin(), axes.end());
    b.rows.push_back(header);
    transformRows(b.rows, bias.getBiasTransform(), unit, bias.type() == BiasTransform3D::Similarity);
    b.after = caption(QStringLiteral("Bias between image initial and computed geolocation given in output coordinate "
                                     "system."));
    if (bias.type() == BiasTransform3D::Similarity && !converter.siteCalibration.enabled())
        b.after.push_back(markup(QStringLiteral(
            "<h5 class=\"caption\"> To correct the mean Absolute Geolocation Error from the Geolocation Bias "
            "Translation when having Arbitrary Coordinate System,<br>follow the instructions described here.</h5>")));
    // The bias table has no title of its own: it follows the transformation
    // table, or else the absolute variance.
    if (out.empty())
        out.push_back(Section());
    out.back().blocks.push_back(b);
    return out;
}

std::vector<Section> geolocationVarianceSections(const CameraImageVector& cameras, const ProcCoordConverter& converter)
{
    Eigen::Vector3d meanAcc, sigmaAcc, rmsAcc, meanErr, sigmaErr, rmsErr;
    std::vector<double> lower, upper, multiples;
    std::vector<Eigen::Vector3d> fractions, within;
    std::uint64_t geotagged = 0, outliers = 0;
    cameras.computeGeoTagError(converter, meanAcc, sigmaAcc, rmsAcc, lower, upper, fractions, meanErr, sigmaErr, rmsErr,
                               multiples, within, geotagged, outliers);
    const geo::CoordSystem& out = converter.outCS;
    meanAcc = out.enu2xyz(meanAcc);
    sigmaAcc = out.enu2xyz(sigmaAcc);
    meanErr = out.enu2xyz(meanErr);
    sigmaErr = out.enu2xyz(sigmaErr);
    rmsErr = out.enu2xyz(rmsErr);
    const QString unit = unitOf(converter);

    std::vector<Section> sections;
    Section absolute = titled(QStringLiteral("Absolute Geolocation Variance"));
    Block a;
    a.rows.push_back({cell(QStringLiteral("Min Error [%1]").arg(unit)), cell(QStringLiteral("Max Error [%1]").arg(unit)),
                      cell(QStringLiteral("Geolocation Error X [%]")), cell(QStringLiteral("Geolocation Error Y [%]")),
                      cell(QStringLiteral("Geolocation Error Z [%]"))});
    const std::size_t bins = std::min({lower.size(), upper.size(), fractions.size()});
    for (std::size_t i = 0; i < bins; ++i) {
        const bool edge = i == 0 || i + 1 == bins;
        std::vector<TableCell> row{cell(i == 0 ? QStringLiteral("-") : fixedText(lower[i], 2)),
                                   cell(i + 1 == bins ? QStringLiteral("-") : fixedText(upper[i], 2))};
        for (int k = 0; k < 3; ++k) {
            const QString value = fixedText(100.0 * fractions[i](k), 2);
            row.push_back(edge && fractions[i](k) > 0.01 ? redCell(value) : cell(value));
        }
        a.rows.push_back(row);
    }
    const std::pair<QString, const Eigen::Vector3d*> summary[] = {{QStringLiteral("Mean"), &meanErr},
                                                                  {QStringLiteral("Sigma"), &sigmaErr},
                                                                  {QStringLiteral("RMS Error"), &rmsErr}};
    for (const auto& [label, v] : summary) {
        TableCell head = boldUnitCell(label, unit);
        head.colspan = 2;
        std::vector<TableCell> row{head};
        for (int k = 0; k < 3; ++k)
            row.push_back(cell(fixedText((*v)(k), 6)));
        a.rows.push_back(row);
    }
    a.after = caption(QStringLiteral(
        "Min Error and Max Error represent geolocation error intervalsbetween -1.5 and 1.5 times the maximum accuracy "
        "of all the images. Columns X, Y, Z show the percentage of images with geolocation errors within the "
        "predefined error intervals. The geolocation error is the difference between the intial and computed image "
        "positions. Note that the image geolocation errors <b>do not</b> correspond to the accuracy of the observed "
        "3D points."));
    absolute.blocks.push_back(a);
    sections.push_back(absolute);
    // An untitled section from the bias writer holds only the bias table.
    for (const Section& s : gpsBiasSections(converter, cameras)) {
        if (s.title.empty())
            sections.back().blocks.insert(sections.back().blocks.end(), s.blocks.begin(), s.blocks.end());
        else
            sections.push_back(s);
    }

    Section relative = titled(QStringLiteral("Relative Geolocation Variance"));
    Block r;
    r.rows.push_back({cell(QStringLiteral("Relative Geolocation Error")), cell(QStringLiteral("Images X [%]")),
                      cell(QStringLiteral("Images Y [%]")), cell(QStringLiteral("Images Z [%]"))});
    for (std::size_t i = 0; i < multiples.size() && i < within.size(); ++i) {
        const double bound = multiples[i];
        std::vector<TableCell> row{cell(QStringLiteral(" [-%1, %1]").arg(fixedText(bound, 2)))};
        for (int k = 0; k < 3; ++k) {
            const QString value = fixedText(100.0 * within[i](k), 2);
            row.push_back(bound > 2.99 && within[i](k) < 0.99 ? redCell(value) : cell(value));
        }
        r.rows.push_back(row);
    }
    const std::pair<QString, const Eigen::Vector3d*> accuracy[] = {
        {QStringLiteral("Mean of Geolocation Accuracy"), &meanAcc},
        {QStringLiteral("Sigma of Geolocation Accuracy"), &sigmaAcc}};
    for (const auto& [label, v] : accuracy) {
        std::vector<TableCell> row{boldUnitCell(label, unit)};
        for (int k = 0; k < 3; ++k)
            row.push_back(cell(fixedText((*v)(k), 6)));
        r.rows.push_back(row);
    }
    r.after = caption(QStringLiteral(
        "Images X, Y, Z represent the percentage of images with a relative geolocation error in X, Y, Z."));
    Eigen::Vector3d orientation = Eigen::Vector3d::Zero();
    cameras.computeOriTagError(converter, orientation);
    relative.blocks.push_back(r);
    if (orientation(0) != -1.0) {
        Block o;
        o.rows.push_back({cell(QStringLiteral("Geolocation Orientational Variance ")), cell(QStringLiteral("RMS [degree]"))});
        const QString names[] = {QStringLiteral("Omega"), QStringLiteral("Phi"), QStringLiteral("Kappa")};
        for (int k = 0; k < 3; ++k)
            o.rows.push_back({cell(names[k]), cell(fixedText(orientation(k), 3))});
        o.after = caption(QStringLiteral("Geolocation RMS error of the orientation angles given by the difference "
                                         "between the initial and computed image orientation angles. "));
        relative.blocks.push_back(o);
    }
    sections.push_back(relative);
    return sections;
}

} // namespace

void setTemplateMatcher(TemplateMatcher matcher)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    matcherHook() = std::move(matcher);
}

void setSkyMaskingCheck(SkyMaskingCheck check)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    skyHook() = std::move(check);
}

TemplateMatcher templateMatcher()
{
    std::lock_guard<std::mutex> lock(hookMutex());
    return matcherHook();
}

SkyMaskingCheck skyMaskingCheck()
{
    std::lock_guard<std::mutex> lock(hookMutex());
    return skyHook();
}

QString joined(const Rich& rich)
{
    QString out;
    for (const Piece& p : rich)
        out += p.value;
    return out;
}

Section systemInfoSection(const QString& cpu, const QString& ram, const QString& gpu, const QString& os)
{
    Section s = titled(QStringLiteral("System Information"));
    Block b;
    b.rows.push_back(labelRow({text(QStringLiteral("Hardware"))},
                              {markup(QStringLiteral("CPU: ")), text(cpu), markup(QStringLiteral("<br>RAM: ")), text(ram),
                               markup(QStringLiteral("<br>GPU: ")), text(gpu)}));
    b.rows.push_back(labelRow({text(QStringLiteral("Operating System"))}, {text(os)}));
    s.blocks.push_back(b);
    return s;
}

Section systemInfoSection()
{
    return systemInfoSection(system::cpuInfo(), system::ramInfo(), system::graphicsCardNames(),
                             system::operatingSystemInfo());
}

Section coordinateSystemsSection(bool anyGeolocation, const PointTrackControlVector& controls,
                                 const QString& imageCS, const QString& gcpCS, const QString& outputCS)
{
    Section s = titled(QStringLiteral("Coordinate Systems"));
    Block b;
    if (anyGeolocation)
        b.rows.push_back(labelRow({text(QStringLiteral("Image Coordinate System"))}, {text(imageCS)}));
    if (controls.controlPoints.size() > 2 && (controls.nrErrors[0] > 2 || controls.nrErrors[2] > 2))
        b.rows.push_back(labelRow({text(QStringLiteral("Ground Control Point (GCP) Coordinate System"))}, {text(gcpCS)}));
    b.rows.push_back(labelRow({text(QStringLiteral("Output Coordinate System"))}, {text(outputCS)}));
    s.blocks.push_back(b);
    return s;
}

Section processingOptionsSection(const InitialParams& o, const QString& calibrationMethod,
                                 const std::function<TemplateMatch()>& match, bool skyMaskingImages,
                                 const std::vector<Rig>& rigs)
{
    Section s = titled(QStringLiteral("Processing Options"));
    Block b;
    auto row = [&](const QString& label, const Rich& value) { b.rows.push_back(labelRow({text(label)}, value)); };

    if (match) {
        try {
            const TemplateMatch t = match();
            if (t.name.isEmpty())
                row(QStringLiteral("Detected Template"), {text(QStringLiteral("No Template Available"))});
            else if (t.userDefined)
                row(QStringLiteral("Detected Template"),
                    {markup(QStringLiteral("<img alt=\"\" src=\"user.png\"/> &nbsp; ")), text(t.name + QStringLiteral("*"))});
            else
                row(QStringLiteral("Detected Template"),
                    {markup(QStringLiteral("<img alt=\"\" src=\"database.png\"/> &nbsp; ")), text(t.name)});
        } catch (const std::runtime_error& e) {
            log_error() << "Caught exception " << e.what();
        }
    }

    const int scaleMode = int(o.keypointsImageScale);
    const QString scaleName = scaleMode == 0 ? QStringLiteral("Full")
        : scaleMode == 1                     ? QStringLiteral("Rapid")
        : scaleMode == 2                     ? QStringLiteral("Custom")
                                             : QString();
    row(QStringLiteral("Keypoints Image Scale"),
        {text(QStringLiteral("%1, Image Scale: %2").arg(scaleName, QString::number(o.imageScale, 'g', 6)))});

    QStringList pairs;
    const int strategy = int(o.matchStrategy);
    if (strategy == 0) {
        pairs << QStringLiteral("Aerial Grid or Corridor");
    } else if (strategy == 1) {
        pairs << QStringLiteral("Free Flight or Terrestrial");
    } else if (strategy == 2) {
        pairs << QStringLiteral("Custom");
        pairs << (o.matchTimeNbNeighbours != 0
                      ? QStringLiteral("Use Capture Time: yes, Number of Neighboring Images: %1").arg(o.matchTimeNbNeighbours)
                      : QStringLiteral("Use Capture Time: no"));
        pairs << QStringLiteral("Use Triangulation of Image Geolocation: ") + yesNo(o.matchUseTriangulation);
        pairs << (o.matchRelativeDistanceImages > 0.0
                      ? QStringLiteral("Use Distance: yes, ") + QString::number(o.matchRelativeDistanceImages, 'g', 6)
                      : QStringLiteral("Use Distance: no"));
        pairs << (o.matchImageSimilarityMaxPairs >= 1
                      ? QStringLiteral("Use Image Similarity: yes, Maximum Number of Pairs for Each Image Based on "
                                       "Similarity: %1")
                            .arg(o.matchImageSimilarityMaxPairs)
                      : QStringLiteral("Use Image Similarity: no"));
        pairs << (o.matchMtpMaxImagePair >= 1
                      ? QStringLiteral("Use MTPs: yes, Maximum Number of Image Pairs per MTP: %1").arg(o.matchMtpMaxImagePair)
                      : QStringLiteral("Use MTPs: no"));
        pairs << QStringLiteral("Use Time for Multiple Cameras: ") + yesNo(o.matchTimeMultiCamera > 0);
    }
    Rich pairText;
    for (int i = 0; i < pairs.size(); ++i) {
        if (i > 0)
            pairText.push_back(markup(QStringLiteral("<br>")));
        pairText.push_back(text(pairs[i]));
    }
    row(QStringLiteral("Advanced: Matching Image Pairs"), pairText);

    row(QStringLiteral("Advanced: Matching Strategy"),
        {text(QStringLiteral("Use Geometrically Verified Matching: ") + yesNo(o.geometricallyVerifiedMatching == 1))});

    row(QStringLiteral("Advanced: Keypoint Extraction"),
        {text(QStringLiteral("Targeted Number of Keypoints: ")
              + (int(o.keypointSelectionMethod) == 1
                     ? QStringLiteral("Custom, Number of Keypoints: %1").arg(o.numberOfKeypoints)
                     : QStringLiteral("Automatic")))});

    static const char* const internal[] = {"None", "Leading", "All", "All prior"};
    static const char* const external[] = {"None", "Rotation", "Position", "Motion", "All"};
    const int in = int(o.internalParamOptimization), ex = int(o.externalParamOptimization);
    const QString inName = in >= 0 && in < 4 ? QString::fromLatin1(internal[in]) : QStringLiteral("?");
    const QString exName = ex >= 0 && ex < 5 ? QString::fromLatin1(external[ex]) : QStringLiteral("?");
    row(QStringLiteral("Advanced: Calibration"),
        {text(QStringLiteral("Calibration Method: ") + calibrationMethod), markup(QStringLiteral("<br/>")),
         text(QStringLiteral("Internal Parameters Optimization: ") + inName), markup(QStringLiteral("<br/>")),
         text(QStringLiteral("External Parameters Optimization: ") + exName), markup(QStringLiteral("<br/>")),
         text(QStringLiteral("Rematch: ") + o.rematchStrategyNames.nameOf(o.rematchStrategy) + QStringLiteral(", ")
              + yesNo(o.rematch)),
         markup(QStringLiteral("<br/>")), text(QStringLiteral("Bundle Adjustment: ") + text::toString(o.optimizerType))});
    if (skyMaskingImages)
        row(QStringLiteral("Advanced: Automatic Sky Masking: "), {text(yesNo(o.automaticSkyMasking))});

    for (const Rig& rig : rigs)
        b.rows.push_back(labelRow({markup(QStringLiteral("Rig &laquo;")), text(rig.name), markup(QStringLiteral("&raquo; processing"))},
                                  {text(text::toStringFull(rig.mode))}));
    s.blocks.push_back(b);
    return s;
}

bool shouldWriteGCPs(const PointTrackControlVector& controls)
{
    for (const PointTrackControl& p : controls.controlPoints)
        if ((p.type == GCP_3D || p.type == GCP_2D) && p.points.size() >= 2)
            return true;
    return false;
}

void gcpErrorRows(std::vector<std::vector<TableCell>>& rows, const ProcCoordConverter& converter,
                  const PointTrackControlVector& controls, bool& summaryWritten)
{
    const QString unit = unitOf(converter);
    rows.push_back(errorHeader(QStringLiteral("GCP Name "), unit));
    const int decimals = 3;
    for (const PointTrackControl& p : controls.controlPoints) {
        p.print();
        if ((p.type != GCP_3D && p.type != GCP_2D) || p.points.size() < 2)
            continue;
        const int verified = p.nrInliers, marked = p.nrCalibratedMarks;
        const QString name = p.label + (p.type == GCP_3D ? QStringLiteral(" (3D)") : QStringLiteral(" (2D)"));
        std::vector<TableCell> row;
        row.push_back(marked > 1 && !(verified > 1 && verified > marked / 2) ? redCell(name) : cell(name));
        row.push_back(cell(fixedText(p.accuracy.x(), decimals) + QStringLiteral("/ ") + fixedText(p.accuracy.z(), decimals)));
        const Eigen::Vector3d e = converter.outCS.enu2xyz(p.xyzError);
        const int axes = p.type == GCP_3D ? 3 : 2;
        for (int k = 0; k < axes; ++k)
            row.push_back(cell(marked > 1 ? fixedText(e(k), decimals) : QStringLiteral("n/a")));
        if (axes == 2)
            row.push_back(emptyCell());
        appendProjectionAndCount(row, p, decimals);
        rows.push_back(row);
    }
    summaryWritten = enoughErrors(controls);
    if (summaryWritten)
        errorSummaryRows(rows, converter.outCS.enu2xyz(controls.meanError), converter.outCS.enu2xyz(controls.sigmaError),
                         converter.outCS.enu2xyz(controls.rmsError), unit);
}

void checkPointErrorRows(std::vector<std::vector<TableCell>>& rows, const ProcCoordConverter& converter,
                         const PointTrackControlVector& checkPoints, int decimals, bool& summaryWritten)
{
    const QString unit = unitOf(converter);
    const auto total = long(checkPoints.controlPoints.size());
    const double inliers = std::isfinite(checkPoints.nrInlierPoints)
        ? std::clamp(checkPoints.nrInlierPoints, 0.0, double(total))
        : 0.0;
    const long inaccurate = total - long(std::trunc(inliers));
    TableCell note{{inaccurate != 0 ? markup(QStringLiteral("<font color=\"red\">%1</font>").arg(inaccurate))
                                    : markup(QStringLiteral("0")),
                    text(QStringLiteral(" out of %1 check points have been labeled as inaccurate.").arg(total))},
                   7,
                   QStringLiteral("caption")};
    rows.push_back({note});
    rows.push_back(errorHeader(QStringLiteral("Check Point Name "), unit));
    for (const PointTrackControl& p : checkPoints.controlPoints) {
        if (p.type != CHECK_POINT || p.points.size() < 2)
            continue;
        const int marked = p.nrCalibratedMarks;
        std::vector<TableCell> row;
        row.push_back({{markup(QStringLiteral("<font color=\"blue\">")), text(p.label), markup(QStringLiteral("</font>"))}});
        row.push_back(cell(fixedText(p.accuracy.x(), decimals) + QStringLiteral("/") + fixedText(p.accuracy.z(), decimals)));
        const Eigen::Vector3d e = converter.outCS.enu2xyz(p.xyzError);
        for (int k = 0; k < 3; ++k)
            row.push_back(cell(marked > 1 ? fixedText(e(k), decimals) : QStringLiteral("n/a")));
        appendProjectionAndCount(row, p, decimals);
        rows.push_back(row);
    }
    summaryWritten = enoughErrors(checkPoints);
    if (summaryWritten)
        errorSummaryRows(rows, converter.outCS.enu2xyz(checkPoints.meanError),
                         converter.outCS.enu2xyz(checkPoints.sigmaError), converter.outCS.enu2xyz(checkPoints.rmsError),
                         unit);
}

Section rollingShutterSection(const RollingShutterSummary& summary, const QString& unit)
{
    Section s = titled(QStringLiteral("Rolling Shutter Statistics"));
    Block figures;
    figures.after = {markup(QStringLiteral(
        "<div class=\"center\">\n<table id=\"geotag\">\n<tr>\n"
        "  <td><a href=\"rolling_shutter_XY.png\"><img class=\"img\" alt=\"XY\" src=\"rolling_shutter_XY.png\"/></a></td>\n"
        "  <td><a href=\"rolling_shutter_YZ.png\"><img class=\"img\" alt=\"YZ\" src=\"rolling_shutter_YZ.png\"/></a></td>\n"
        "</tr>\n<tr>\n"
        "  <td><a href=\"rolling_shutter_XZ.png\"><img class=\"img\" alt=\"XZ\" src=\"rolling_shutter_XZ.png\"/></a></td>\n"
        "  <td class=\"lrcorner\"></td>\n</tr>\n</table>\n</div>\n"
        "<br><h5 class=\"caption\">Figure 6: Camera movement estimated by the rolling shutter camera model."
        " The green line follows the computed image positions."
        " The blue dots represent the camera position at the start of the exposure."
        " The blue lines represent the camera motion during the rolling shutter readout,"
        " re-scaled by a project dependant scaling factor for better visibility.</h5>\n<br><br>"))};
    s.blocks.push_back(figures);
    Block table;
    table.rows.push_back({cell(QStringLiteral("Median Camera Speed")),
                          cell(text::niceDouble(summary.speed, 4) + QStringLiteral(" [") + unit + QStringLiteral("/s]"))});
    table.rows.push_back({cell(QStringLiteral("Median Camera Displacement During Sensor Readout)")),
                          cell(text::niceDouble(summary.displacement, 4) + QStringLiteral(" [") + unit + QStringLiteral("]"))});
    table.rows.push_back({cell(QStringLiteral("Median Rolling Shutter Readout Time")),
                          cell(text::niceDouble(1000.0 * summary.readoutTime, 4) + QStringLiteral(" [ms]"))});
    s.blocks.push_back(table);
    return s;
}

std::vector<Section> geolocationSections(const ProcCoordConverter& converter, const PointTrackControlVector& controls,
                                         const ScaleConstraintVector& scales,
                                         const OrientationConstraintVector& orientations,
                                         const PointTrackControlVector& checkPoints, const CameraImageVector& cameras,
                                         const RollingShutterSummary& rollingShutter, const GeolocationFlags& flags)
{
    std::vector<Section> sections;
    if (!flags.any())
        return sections;
    Section head = titled(QStringLiteral("Geolocation Details"), 2);
    head.pageBreak = true;
    sections.push_back(head);
    // The number format the constraint tables inherit: 4 decimals after
    // control-point summary rows, 3 otherwise.
    int decimals = 3;
    if (flags.gcps || flags.checkPoints) {
        Section s = titled(QStringLiteral("Ground Control Points"));
        Block b;
        bool summary = false;
        if (flags.gcps) {
            gcpErrorRows(b.rows, converter, controls, summary);
            if (summary)
                decimals = 4;
        }
        if (flags.checkPoints) {
            checkPointErrorRows(b.rows, converter, checkPoints, decimals, summary);
            if (summary)
                decimals = 4;
        }
        b.after = {markup(QStringLiteral(
            "<br><h5 class=\"caption\">Localisation accuracy per GCP and mean errors in the three coordinate "
            "directions. The last column counts the number of calibrated images where the GCP has been automatically "
            "verified vs. manually marked.</h5><br><br>"))};
        s.blocks.push_back(b);
        sections.push_back(s);
    }
    if (flags.scaleConstraints)
        sections.push_back(scaleConstraintsSection(converter, controls, scales, decimals));
    if (flags.orientationConstraints)
        sections.push_back(orientationConstraintsSection(controls, orientations, decimals));
    if (flags.geolocationVariance)
        for (const Section& s : geolocationVarianceSections(cameras, converter))
            sections.push_back(s);
    if (rollingShutter.valid)
        sections.push_back(rollingShutterSection(rollingShutter, unitOf(converter)));
    return sections;
}

void rigUncertaintiesMap(const calibrationUncertainties::CalibrationUncertaintiesReport& absolute,
                         const CameraRig& rig, std::size_t rigIndex, RigSigmas& translation, RigSigmas& rotation)
{
    for (std::size_t j = 0; j < rig.secondaries.size(); ++j) {
        const std::pair<std::size_t, std::size_t> key{rigIndex, j};
        Eigen::Vector3d v;
        if (absolute.rigRelativesRotationSigmaOPK(key, rig.secondaries[j].R, v))
            rotation.emplace(j, v);
        if (absolute.rigRelativesTranslationSigma(key, v))
            translation.emplace(j, v);
    }
}

Section rigTableSection(const ProcCoordConverter& converter, const CamerasData& camerasData, const CameraRig& rig,
                        const Rig& inputRig, std::uint64_t images, const RigSigmas& rotationSigmas,
                        const RigSigmas& translationSigmas, bool referenceChanged)
{
    const QString unit = unitOf(converter);
    const int decimals = 3;
    Section s;
    s.title = {text(QStringLiteral("Camera Rig  ")), markup(QStringLiteral("&laquo;")), text(rig.name),
               markup(QStringLiteral("&raquo;")), text(QStringLiteral(" Relatives. Images: %1").arg(images))};
    if (images == 0)
        return s;
    const QString reference = camerasData.cameraUniqueName(rig.referenceCameraId);
    Block b;
    b.rows.push_back({emptyCell(), cell(QStringLiteral("Transl X [%1]").arg(unit)),
                      cell(QStringLiteral("Transl Y [%1]").arg(unit)), cell(QStringLiteral("Transl Z [%1]").arg(unit)),
                      cell(QStringLiteral("Rot X [degree]")), cell(QStringLiteral("Rot Y [degree]")),
                      cell(QStringLiteral("Rot Z [degree]"))});
    b.rows.push_back({cell(reference), {{text(QStringLiteral("Reference Camera"))}, 6}});
    const bool calibrate = inputRig.mode == RigCalibrate;
    const double factor = converter.outCS.linearUnitFactor();
    const double g = factor > 0.0 ? 1.0 / (1000.0 * factor) : 1.0;
    const Rich indent{markup(QStringLiteral("&nbsp;&nbsp;&nbsp;"))};
    auto indented = [&](const QString& label) {
        Rich r = indent;
        r.push_back(text(label));
        return TableCell{r};
    };
    for (std::size_t k = 0; k < rig.secondaries.size(); ++k) {
        const RigSecondaryCamera& relative = rig.secondaries[k];
        const std::int32_t secondary = inputRig.secCameraIndexOf(relative.cameraId);
        if (secondary < 0 || std::size_t(secondary) >= inputRig.secCameras.size())
            continue;
        QString name = camerasData.cameraUniqueName(relative.cameraId);
        if (name.isEmpty())
            name = QString::number(relative.cameraId);
        std::vector<TableCell> row{cell(name)};
        if (!calibrate) {
            row.push_back({{}, 6});
            b.rows.push_back(row);
            const rig_relatives_t& initial = inputRig.secCameras[std::size_t(secondary)].relatives;
            b.rows.push_back({indented(QStringLiteral("Initial Values")), cell(fixedText(initial.translX * g, decimals)),
                              cell(fixedText(initial.translY * g, decimals)),
                              cell(fixedText(initial.translZ * g, decimals)), cell(fixedText(initial.rotX, decimals)),
                              cell(fixedText(initial.rotY, decimals)), cell(fixedText(initial.rotZ, decimals))});
            row = {indented(QStringLiteral("Optimized values"))};
        }
        // Mode "calibrate": each optimized value with its sigma.
        auto value = [&](double v, double sigma) {
            TableCell c{{text(fixedText(v, decimals))}};
            if (calibrate) {
                c.content.push_back(markup(QStringLiteral(" &plusmn; ")));
                c.content.push_back(text(fixedText(sigma, decimals)));
            }
            return c;
        };
        const Eigen::RowVector3d angles = relative.R.transpose().eulerAnglesAsDegree();
        for (int a = 0; a < 3; ++a)
            row.push_back(value(relative.t(a), relative.toleranceT(a)));
        for (int a = 0; a < 3; ++a)
            row.push_back(value(angles(a), relative.toleranceR(a) * 180.0 / kPi));
        b.rows.push_back(row);
        const auto t = translationSigmas.find(k);
        const auto r = rotationSigmas.find(k);
        if (t == translationSigmas.end() && r == rotationSigmas.end())
            continue;
        std::vector<TableCell> sigmas{indented(QStringLiteral("Uncertainties (sigma)"))};
        for (int a = 0; a < 3; ++a)
            sigmas.push_back(t == translationSigmas.end() ? emptyCell() : cell(fixedText(t->second(a), decimals)));
        for (int a = 0; a < 3; ++a)
            sigmas.push_back(r == rotationSigmas.end() ? emptyCell()
                                                        : cell(fixedText(r->second(a) * 180.0 / kPi, decimals)));
        b.rows.push_back(sigmas);
    }
    if (referenceChanged)
        b.after = {markup(QStringLiteral("<p class=\"caption\">Note: The reference camera of the rig has changed to ")),
                   text(reference),
                   markup(QStringLiteral(" in order to attain better results in the calibration.</p>"))};
    s.blocks.push_back(b);
    return s;
}

std::vector<Section> rigSections(const ProcCoordConverter& converter, const CamerasData& camerasData,
                                 const CameraImageVector& cameras, const std::vector<Rig>& inputRigs,
                                 const calibrationUncertainties::CalibrationUncertaintiesReport& absolute)
{
    std::vector<Section> sections;
    const std::vector<unsigned long> images = cameras.rigsImageCount();
    for (std::size_t i = 0; i < cameras.rigs.size() && i < inputRigs.size(); ++i) {
        const CameraRig& rig = cameras.rigs[i];
        if (inputRigs[i].mode == RigDisabled)
            continue;
        const bool moved = std::any_of(rig.secondaries.begin(), rig.secondaries.end(), [](const RigSecondaryCamera& r) {
            return r.t.dot(r.t) > 2.220446049250313e-16;
        });
        if (!moved)
            continue;
        Rig copy = inputRigs[i];
        const std::int64_t k = copy.cameraIndex(rig.referenceCameraId);
        const bool changed = k >= 0 && copy.changeRefCamera(std::size_t(k), converter.outCS);
        RigSigmas translation, rotation;
        rigUncertaintiesMap(absolute, rig, i, translation, rotation);
        sections.push_back(rigTableSection(converter, camerasData, rig, copy, i < images.size() ? images[i] : 0, rotation,
                                           translation, changed));
    }
    return sections;
}

} // namespace zomra::html
