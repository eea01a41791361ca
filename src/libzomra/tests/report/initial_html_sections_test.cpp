#include "libzomra/report/initial_html_sections.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_calibration_uncertainties.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_rig.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/initial_stats.h"
#include "libzomra/report/zomra_initial_report.h"
#include "libzomra/report/zomra_report_toolkit.h"
#include "libzomra/tests/SyntheticBlock.h"
#include "ReportProject.h"

#include <zomra/framework/ServiceRecorders.h>

#include <velkad/test/LogCapture.h>

#include <zomra/camera/CameraRig.h>
#include <zomra/model/CameraData.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace zomra;
using namespace zomra::html;

namespace {

// Label and value texts of the rows of a section's first table.
std::vector<std::pair<QString, QString>> rowTexts(const Section& s)
{
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& row : s.blocks.at(0).rows)
        rows.emplace_back(joined(row.at(0).content), row.size() > 1 ? joined(row.at(1).content) : QString());
    return rows;
}

QString valueOf(const Section& s, const QString& label)
{
    for (const auto& [l, v] : rowTexts(s))
        if (l == label)
            return v;
    return QStringLiteral("<missing>");
}

std::function<TemplateMatch()> matching(const QString& name, bool user)
{
    return [=] { return TemplateMatch{name, user}; };
}

} // namespace

TEST(ReportSections, ProcessingOptionRows)
{
    struct Case
    {
        const char* name;
        std::function<void(InitialParams&)> set;
        std::function<TemplateMatch()> match;
        const char* label;
        const char* value;
    };
    const auto none = matching(QString(), false);
    const Case cases[] = {
        {"no template", [](InitialParams&) {}, none, "Detected Template", "No Template Available"},
        {"user template", [](InitialParams&) {}, matching("T", true), "Detected Template",
         "<img alt=\"\" src=\"user.png\"/> &nbsp; T*"},
        {"built-in template", [](InitialParams&) {}, matching("Aerial", false), "Detected Template",
         "<img alt=\"\" src=\"database.png\"/> &nbsp; Aerial"},
        {"rapid scale",
         [](InitialParams& o) {
             o.keypointsImageScale = FeatureScaleStrategy(1);
             o.imageScale = 0.5;
         },
         none, "Keypoints Image Scale", "Rapid, Image Scale: 0.5"},
        {"custom pairs, all no",
         [](InitialParams& o) {
             o.matchStrategy = MatchCustom;
             o.matchTimeNbNeighbours = 0;
             o.matchUseTriangulation = false;
             o.matchRelativeDistanceImages = 0.0;
             o.matchImageSimilarityMaxPairs = 0;
             o.matchMtpMaxImagePair = 0;
             o.matchTimeMultiCamera = 0;
         },
         none, "Advanced: Matching Image Pairs",
         "Custom<br>Use Capture Time: no<br>Use Triangulation of Image Geolocation: no<br>Use Distance: no<br>"
         "Use Image Similarity: no<br>Use MTPs: no<br>Use Time for Multiple Cameras: no"},
        {"custom pairs, distance",
         [](InitialParams& o) {
             o.matchStrategy = MatchCustom;
             o.matchRelativeDistanceImages = 1.5;
         },
         none, "Advanced: Matching Image Pairs",
         "Custom<br>Use Capture Time: yes, Number of Neighboring Images: 2<br>"
         "Use Triangulation of Image Geolocation: yes<br>Use Distance: yes, 1.5<br>"
         "Use Image Similarity: yes, Maximum Number of Pairs for Each Image Based on Similarity: 2<br>"
         "Use MTPs: yes, Maximum Number of Image Pairs per MTP: 50<br>Use Time for Multiple Cameras: no"},
        {"aerial pairs", [](InitialParams& o) { o.matchStrategy = MatchAutoAerial; }, none,
         "Advanced: Matching Image Pairs", "Aerial Grid or Corridor"},
        {"unknown pair strategy", [](InitialParams& o) { o.matchStrategy = MatchingStrategy(9); }, none,
         "Advanced: Matching Image Pairs", ""},
        {"geometric matching", [](InitialParams& o) { o.geometricallyVerifiedMatching = 1; }, none,
         "Advanced: Matching Strategy", "Use Geometrically Verified Matching: yes"},
        {"custom keypoints",
         [](InitialParams& o) {
             o.keypointSelectionMethod = KeypointSelectorType(1);
             o.numberOfKeypoints = 5000;
         },
         none, "Advanced: Keypoint Extraction", "Targeted Number of Keypoints: Custom, Number of Keypoints: 5000"},
        {"external all",
         [](InitialParams& o) {
             o.internalParamOptimization = OptimIntType(3);
             o.externalParamOptimization = OptimExtType(4);
         },
         none, "Advanced: Calibration", nullptr},
        {"external unknown", [](InitialParams& o) { o.externalParamOptimization = OptimExtType(7); }, none,
         "Advanced: Calibration", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitialParams o;
        c.set(o);
        const Section s = processingOptionsSection(o, QStringLiteral("Standard"), c.match, false, {});
        const QString value = valueOf(s, QString::fromUtf8(c.label));
        if (c.value)
            EXPECT_EQ(value.toStdString(), c.value);
        else if (QString::fromUtf8(c.name) == QStringLiteral("external all"))
            EXPECT_TRUE(value.contains("<br/>Internal Parameters Optimization: All prior<br/>External Parameters "
                                       "Optimization: All<br/>Rematch: "))
                << value.toStdString();
        else
            EXPECT_TRUE(value.contains("External Parameters Optimization: ?<br/>")) << value.toStdString();
    }
}

TEST(ReportSections, ProcessingOptionRowOrderRigsAndLeftOutRows)
{
    InitialParams o;
    std::vector<Rig> rigs(2);
    rigs[0].name = QStringLiteral("front");
    rigs[1].name = QStringLiteral("back");

    velkad::test::LogCapture log;
    const Section thrown = processingOptionsSection(
        o, QStringLiteral("Standard"), []() -> TemplateMatch { throw std::runtime_error("broken template"); }, true,
        rigs);
    EXPECT_TRUE(log.has(log::error, "Caught exception broken template"));
    QStringList labels;
    for (const auto& [label, value] : rowTexts(thrown))
        labels << label;
    EXPECT_EQ(labels.join('|').toStdString(),
              "Keypoints Image Scale|Advanced: Matching Image Pairs|Advanced: Matching Strategy|"
              "Advanced: Keypoint Extraction|Advanced: Calibration|Advanced: Automatic Sky Masking: |"
              "Rig &laquo;front&raquo; processing|Rig &laquo;back&raquo; processing");
    EXPECT_EQ(valueOf(thrown, "Advanced: Automatic Sky Masking: "), QStringLiteral("yes"));

    // Without a matcher there is no template row; without such images no
    // sky-masking row.
    const Section plain = processingOptionsSection(o, QStringLiteral("Standard"), {}, false, {});
    EXPECT_EQ(rowTexts(plain).size(), 5u);
    EXPECT_EQ(rowTexts(plain).front().first, QStringLiteral("Keypoints Image Scale"));
}

TEST(ReportSections, CoordinateSystemRows)
{
    PointTrackControlVector two;
    two.controlPoints.resize(2);
    two.nrErrors[0] = two.nrErrors[1] = two.nrErrors[2] = 2;
    const Section onlyOutput = coordinateSystemsSection(false, two, "img", "gcp", "out");
    ASSERT_EQ(rowTexts(onlyOutput).size(), 1u);
    EXPECT_EQ(rowTexts(onlyOutput)[0], std::make_pair(QStringLiteral("Output Coordinate System"), QStringLiteral("out")));

    PointTrackControlVector three = two;
    three.controlPoints.resize(3);
    three.nrErrors[0] = 3;
    const Section all = coordinateSystemsSection(true, three, "img", "gcp", "out");
    ASSERT_EQ(rowTexts(all).size(), 3u);
    EXPECT_EQ(rowTexts(all)[0].first, QStringLiteral("Image Coordinate System"));
    EXPECT_EQ(rowTexts(all)[1], std::make_pair(QStringLiteral("Ground Control Point (GCP) Coordinate System"),
                                               QStringLiteral("gcp")));
    three.nrErrors[0] = 2; // X and Z counts at most 2: no GCP system
    EXPECT_EQ(rowTexts(coordinateSystemsSection(true, three, "img", "gcp", "out")).size(), 2u);

    const Section system = systemInfoSection("cpu", "8 GB", "none", "linux");
    EXPECT_EQ(rowTexts(system)[0].second, QStringLiteral("CPU: cpu<br>RAM: 8 GB<br>GPU: none"));
    EXPECT_EQ(rowTexts(system)[1], std::make_pair(QStringLiteral("Operating System"), QStringLiteral("linux")));
}

TEST(ReportSections, OutsideTextWithMarkupIsEscaped)
{
    InitialParams o;
    std::vector<Rig> rigs(1);
    rigs[0].name = QStringLiteral("<b>rig</b>");
    Page page;
    page.processing.push_back(
        processingOptionsSection(o, QStringLiteral("Standard"), matching("<script>x</script>", true), false, rigs));
    page.processing.push_back(systemInfoSection("<i>cpu</i>", "1 GB", "gpu", "os"));
    const QString html = render(page);
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_FALSE(html.contains("<b>rig</b>"));
    EXPECT_FALSE(html.contains("<i>cpu</i>"));
    EXPECT_TRUE(html.contains("&lt;script&gt;x&lt;&#x2F;script&gt;*")) << html.toStdString();
    EXPECT_TRUE(html.contains("<td colspan=\"1\">Rig &laquo;&lt;b&gt;rig&lt;&#x2F;b&gt;&raquo; processing</td>"));
    EXPECT_TRUE(html.contains("<img alt=\"\" src=\"user.png\"/> &nbsp; "));
    EXPECT_TRUE(html.contains("<h3>Processing Options</h3>"));
}

namespace {

const Section* findSection(const std::vector<Section>& sections, const QString& title)
{
    for (const Section& s : sections)
        if (joined(s.title) == title)
            return &s;
    return nullptr;
}

// The cell texts of the row whose first cell reads `first`.
QStringList rowOf(const Block& b, const QString& first)
{
    for (const auto& row : b.rows)
        if (joined(row.at(0).content) == first) {
            QStringList cells;
            for (const TableCell& c : row)
                cells << joined(c.content);
            return cells;
        }
    return {};
}

} // namespace

TEST(ReportSections, NoGeolocationSectionWhenNothingAsksForIt)
{
    const velkad::test::SyntheticBlock block = velkad::test::makeSyntheticBlock();
    const std::vector<Section> none = geolocationSections(ProcCoordConverter(), PointTrackControlVector(),
                                                          ScaleConstraintVector(), OrientationConstraintVector(),
                                                          PointTrackControlVector(), block.cameras,
                                                          RollingShutterSummary(), GeolocationFlags());
    EXPECT_TRUE(none.empty());

    // A GCP marked in a single image is no GCP to show.
    PointTrackControlVector controls;
    controls.controlPoints.push_back(velkad::test::syntheticControlPoint(block, 0, QStringLiteral("g")));
    controls.controlPoints[0].points.resize(1);
    EXPECT_FALSE(shouldWriteGCPs(controls));
    controls.controlPoints.push_back(velkad::test::syntheticControlPoint(block, 1, QStringLiteral("h")));
    EXPECT_TRUE(shouldWriteGCPs(controls));
    controls.controlPoints[1].type = CHECK_POINT;
    EXPECT_FALSE(shouldWriteGCPs(controls));
}

TEST(ReportSections, ControlPointErrorsOfASyntheticBlockWithKnownOffsets)
{
    const velkad::test::SyntheticBlock block = velkad::test::makeSyntheticBlock();
    const ProcCoordConverter converter;
    const QString unit = converter.outCS.linearUnit().first;
    PointTrackControlVector controls;
    auto add = [&](std::size_t track, const char* label, GCPType type, const Eigen::Vector3d& offset) {
        PointTrackControl p = velkad::test::syntheticControlPoint(block, track, QString::fromUtf8(label));
        p.type = type;
        p.xyz = p.p3 + offset;
        p.id = controls.controlPoints.size();
        controls.controlPoints.push_back(p);
    };
    const Eigen::Vector3d offset(0.1, -0.2, 0.3);
    add(3, "g1", GCP_3D, offset);
    add(10, "g2", GCP_3D, offset);
    add(20, "g3", GCP_3D, offset);
    add(30, "c1", CHECK_POINT, Eigen::Vector3d(0.0, 0.0, -0.5));
    add(40, "c2", CHECK_POINT, Eigen::Vector3d(0.0, 0.0, -0.5));

    PointTrackControlVector checkPoints;
    double gcpError = -1.0;
    StatsControlPoints plain, reweighted;
    Eigen::Vector2i counts = Eigen::Vector2i::Zero();
    velkad::test::LogCapture log;
    computeGeolocationStatsLegacy(block.cameras, converter, controls, checkPoints, gcpError, plain, reweighted, counts);
    EXPECT_TRUE(log.has(log::info, "Verification points: 2"));
    EXPECT_EQ(counts, Eigen::Vector2i(0, 3));
    EXPECT_EQ(controls.nrInlierPoints, 3.0);
    EXPECT_EQ(controls.nrErrors[0], 3);
    EXPECT_NEAR(gcpError, 0.0, 1e-6);
    EXPECT_TRUE(controls.meanError.isApprox(offset, 1e-6)) << controls.meanError.transpose();
    ASSERT_EQ(checkPoints.controlPoints.size(), 2u);
    EXPECT_NEAR(checkPoints.meanError.z(), -0.5, 1e-6);

    // Scale constraints: one between two GCPs, one with a missing point.
    ScaleConstraintVector scales;
    ScaleConstraint known;
    known.name = QStringLiteral("<edge>");
    known.gcpIds = {{0, 1}};
    known.length = (controls.controlPoints[0].p3 - controls.controlPoints[1].p3).norm() + 0.05;
    known.weight = 0.5;
    scales.constraints.push_back(known);
    ScaleConstraint missing = known;
    missing.name = QStringLiteral("lost");
    missing.gcpIds = {{3, 99}};
    scales.constraints.push_back(missing);

    GeolocationFlags flags;
    flags.gcps = shouldWriteGCPs(controls);
    flags.checkPoints = true;
    flags.scaleConstraints = true;
    const std::vector<Section> sections = geolocationSections(converter, controls, scales, OrientationConstraintVector(),
                                                              checkPoints, block.cameras, RollingShutterSummary(), flags);
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(joined(sections[0].title), QStringLiteral("Geolocation Details"));
    EXPECT_EQ(sections[0].level, 2);
    const Section* gcps = findSection(sections, QStringLiteral("Ground Control Points"));
    ASSERT_NE(gcps, nullptr);
    const Block& table = gcps->blocks.at(0);
    const QStringList g1 = rowOf(table, QStringLiteral("g1 (3D)"));
    ASSERT_EQ(g1.size(), 7);
    EXPECT_EQ(g1[1], QStringLiteral("0.020/ 0.020"));
    EXPECT_EQ(g1.mid(2, 3).join(' '), QStringLiteral("0.100 -0.200 0.300"));
    EXPECT_EQ(g1[5], QStringLiteral("0.000"));
    const int marks = int(controls.controlPoints[0].points.size());
    EXPECT_EQ(g1[6], QStringLiteral("%1 / %1").arg(marks));
    const QStringList mean = rowOf(table, QStringLiteral("<b>Mean [%1]</b>").arg(unit));
    ASSERT_EQ(mean.size(), 7);
    EXPECT_EQ(mean.mid(2, 3).join(' '), QStringLiteral("0.100000 -0.200000 0.300000"));
    const QStringList c1 = rowOf(table, QStringLiteral("<font color=\"blue\">c1</font>"));
    ASSERT_EQ(c1.size(), 7);
    EXPECT_EQ(c1[1], QStringLiteral("0.0200/0.0200")); // after the GCP summary rows: 4 decimals
    EXPECT_EQ(c1[4], QStringLiteral("-0.5000"));
    EXPECT_FALSE(rowOf(table, QStringLiteral("0 out of 2 check points have been labeled as inaccurate.")).isEmpty());

    const Section* scale = findSection(sections, QStringLiteral("Scale Constraints"));
    ASSERT_NE(scale, nullptr);
    const QStringList edge = rowOf(scale->blocks.at(0), QStringLiteral("<edge>"));
    ASSERT_EQ(edge.size(), 7);
    EXPECT_EQ(edge[4], QStringLiteral("<font color=\"red\">-0.0500</font>")); // weight 0.5
    EXPECT_EQ(edge[5], QStringLiteral("g1(%1)").arg(marks));
    const QStringList lost = rowOf(scale->blocks.at(0), QStringLiteral("<font color=\"red\">lost</font>"));
    ASSERT_EQ(lost.size(), 7);
    EXPECT_EQ(lost[5], QStringLiteral("<font color=\"red\">missing 3/5</font>"));
    EXPECT_EQ(lost[6], QStringLiteral("<font color=\"red\">missing 5/5</font>"));
    // One error only: no mean and sigma rows.
    EXPECT_TRUE(rowOf(scale->blocks.at(0), QStringLiteral("<b>Mean [%1]</b>").arg(unit)).isEmpty());
    EXPECT_EQ(findSection(sections, QStringLiteral("Absolute Geolocation Variance")), nullptr);

    // The constraint name reaches the page escaped.
    Page page;
    page.geolocation = sections;
    const QString html = render(page);
    EXPECT_TRUE(html.contains("<td>&lt;edge&gt;</td>")) << html.toStdString();
}

TEST(ReportSections, RollingShutterSummaryNeedsTenEstimates)
{
    velkad::test::LogCapture log;
    const velkad::test::SyntheticBlock block = velkad::test::makeSyntheticBlock();
    EXPECT_FALSE(computeRollingShutterData(block.cameras).valid);
    EXPECT_TRUE(log.has(log::info, "Only have 0 rolling shuter motion estimations, not reporting data"));

    RollingShutterSummary summary;
    summary.valid = true;
    summary.speed = 5.25;
    summary.displacement = 0.125;
    summary.readoutTime = 0.0238;
    const Section s = rollingShutterSection(summary, QStringLiteral("m"));
    const Block& table = s.blocks.at(1);
    EXPECT_EQ(rowOf(table, "Median Camera Speed").value(1), QStringLiteral("5.25 [m/s]"));
    EXPECT_EQ(rowOf(table, "Median Camera Displacement During Sensor Readout)").value(1), QStringLiteral("0.125 [m]"));
    EXPECT_EQ(rowOf(table, "Median Rolling Shutter Readout Time").value(1), QStringLiteral("23.8 [ms]"));
}

TEST(ReportSections, FullReportPageEndsWithSystemCoordinateAndOptionSections)
{
    servicetest::ScopedFreshServices fresh;
    velkad::test::ReportProject p(QStringLiteral("site"));
    InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.25, false);
    ASSERT_TRUE(report.doFullReport());
    const QString page = velkad::test::fileText(reportHTMLPath(p.param));
    const int details = page.indexOf("<h2>Initial Processing Details</h2>");
    const int system = page.indexOf("<h3>System Information</h3>");
    const int coordinates = page.indexOf("<h3>Coordinate Systems</h3>");
    const int options = page.indexOf("<h3>Processing Options</h3>");
    const int dense = page.indexOf(report::DENSE_REPORT_START());
    EXPECT_GT(details, 0);
    EXPECT_GT(system, details);
    EXPECT_GT(coordinates, system);
    EXPECT_GT(options, coordinates);
    EXPECT_GT(dense, options);
    EXPECT_TRUE(page.contains("<td colspan=\"1\">Output Coordinate System</td>"));
    EXPECT_TRUE(page.contains("<td colspan=\"1\">Advanced: Calibration</td>"));
    // No template service here: no template row.
    EXPECT_FALSE(page.contains("Detected Template"));
    if (p.block.cameras.nrCalibratedWithGeo() <= 2) {
        EXPECT_FALSE(page.contains("Geolocation Details"));
    }
}

namespace {

struct RigFixture
{
    CamerasData camerasData;
    CameraImageVector cameras;
    std::vector<Rig> inputRigs;
    std::uint64_t front = 0, side = 0;

    RigFixture()
    {
        CameraData a, b;
        a.setName(QStringLiteral("front"));
        b.setName(QStringLiteral("<side>"));
        front = camerasData.add(a);
        side = camerasData.add(b);
        const velkad::test::SyntheticBlock block = velkad::test::makeSyntheticBlock();
        cameras = block.cameras;
        for (std::size_t i = 0; i < 4; ++i)
            cameras.cameras[i].rigIndex = 0;
        CameraRig rig(QStringLiteral("R<1>"), front);
        RigSecondaryCamera moved;
        moved.cameraId = side;
        moved.t = Eigen::Vector3d(0.001, 0.0, 0.0);
        rig.secondaries.push_back(moved);
        RigSecondaryCamera stranger = moved;
        stranger.cameraId = 77; // not a camera of the input rig
        rig.secondaries.push_back(stranger);
        cameras.rigs = {rig};
        Rig input;
        input.name = rig.name;
        input.mode = RigOptimizeRotation;
        input.refCamera.id = front;
        SecRigCamera<RigCameraAttr> secondary;
        secondary.attr.id = side;
        secondary.relatives.translX = 2.0; // mm
        input.secCameras.push_back(secondary);
        inputRigs = {input};
    }

    std::vector<Section> sections() const
    {
        return rigSections(ProcCoordConverter(), camerasData, cameras, inputRigs,
                           calibrationUncertainties::CalibrationUncertaintiesReport());
    }
};

} // namespace

TEST(ReportSections, RigTables)
{
    RigFixture f;
    const std::vector<Section> sections = f.sections();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(joined(sections[0].title), QStringLiteral("Camera Rig  &laquo;R<1>&raquo; Relatives. Images: 4"));
    const Block& table = sections[0].blocks.at(0);
    const QString unit = ProcCoordConverter().outCS.linearUnit().first;
    EXPECT_EQ(rowOf(table, QString()).join('|'),
              QStringLiteral("|Transl X [%1]|Transl Y [%1]|Transl Z [%1]|Rot X [degree]|Rot Y [degree]|Rot Z [degree]")
                  .arg(unit));
    EXPECT_EQ(rowOf(table, f.camerasData.cameraUniqueName(f.front)).value(1), QStringLiteral("Reference Camera"));
    EXPECT_EQ(table.rows.size(), 5u); // header, reference, the camera, initial and optimized values
    const double factor = ProcCoordConverter().outCS.linearUnitFactor();
    EXPECT_EQ(rowOf(table, "&nbsp;&nbsp;&nbsp;Initial Values").value(1),
              QString::number(2.0 / (1000.0 * (factor > 0.0 ? factor : 1.0)), 'f', 3));
    EXPECT_EQ(rowOf(table, "&nbsp;&nbsp;&nbsp;Optimized values").mid(1).join(' '),
              QStringLiteral("0.001 0.000 0.000 0.000 0.000 0.000"));

    // Calibrate mode: the values with their sigmas, no initial values.
    f.inputRigs[0].mode = RigCalibrate;
    const Block calibrated = f.sections().at(0).blocks.at(0);
    EXPECT_EQ(calibrated.rows.size(), 3u);
    EXPECT_EQ(rowOf(calibrated, f.camerasData.cameraUniqueName(f.side)).value(1), QStringLiteral("0.001 &plusmn; 0.000"));

    // The names reach the page escaped.
    Page page;
    page.hasDetails = true;
    page.rigSections = f.sections();
    const QString html = render(page);
    EXPECT_TRUE(html.contains("<h3>Camera Rig  &laquo;R&lt;1&gt;&raquo; Relatives. Images: 4</h3>")) << html.toStdString();
    EXPECT_FALSE(html.contains("<side>"));

    // A disabled rig, or one whose cameras all sit at one place, gets no table.
    f.inputRigs[0].mode = RigDisabled;
    EXPECT_TRUE(f.sections().empty());
    f.inputRigs[0].mode = RigOptimizeRotation;
    for (RigSecondaryCamera& r : f.cameras.rigs[0].secondaries)
        r.t.setZero();
    EXPECT_TRUE(f.sections().empty());

    // Without images only the title.
    const Section empty = rigTableSection(ProcCoordConverter(), f.camerasData, f.cameras.rigs[0], f.inputRigs[0], 0, {},
                                          {}, false);
    EXPECT_TRUE(empty.blocks.empty());
}

namespace {

// The bias table of the absolute geolocation variance.
const Block* biasBlock(const std::vector<Section>& sections)
{
    const Section* absolute = findSection(sections, QStringLiteral("Absolute Geolocation Variance"));
    if (!absolute)
        return nullptr;
    for (const Block& b : absolute->blocks)
        if (!b.rows.empty() && joined(b.rows[0][0].content) == QStringLiteral("Geolocation Bias"))
            return &b;
    return nullptr;
}

} // namespace

TEST(ReportSections, GeolocationBiasRowsFollowTheBiasType)
{
    const velkad::test::SyntheticBlock block = velkad::test::makeSyntheticBlock();
    CameraImageVector cameras = block.cameras;
    GeolocationFlags flags;
    flags.geolocationVariance = true;
    auto sections = [&] {
        return geolocationSections(ProcCoordConverter(), PointTrackControlVector(), ScaleConstraintVector(),
                                   OrientationConstraintVector(), PointTrackControlVector(), cameras,
                                   RollingShutterSummary(), flags);
    };
    // No bias on a converter without a site calibration: no bias table.
    const std::vector<Section> plain = sections();
    EXPECT_EQ(biasBlock(plain), nullptr);
    EXPECT_NE(findSection(plain, QStringLiteral("Absolute Geolocation Variance")), nullptr);
    EXPECT_NE(findSection(plain, QStringLiteral("Relative Geolocation Variance")), nullptr);

    cameras.gpsBias.bias.setShift(Eigen::Vector3d(1.0, 2.0, 3.0));
    const std::vector<Section> shifted = sections();
    const Block* shift = biasBlock(shifted);
    ASSERT_NE(shift, nullptr);
    const Block& shiftTable = *shift;
    EXPECT_EQ(shiftTable.rows.size(), 2u); // header and translation
    EXPECT_EQ(rowOf(shiftTable, QStringLiteral(" Translation [%1]").arg(ProcCoordConverter().outCS.linearUnit().first))
                  .mid(1)
                  .join(' '),
              QStringLiteral("1.000000 2.000000 3.000000"));
    EXPECT_FALSE(joined(shiftTable.after).contains("Arbitrary Coordinate System"));

    cameras.gpsBias.bias.setRigidTransform(RigidTransform3D(RotationMatrix(), Eigen::Vector3d(1.0, 0.0, 0.0), 2.0));
    const std::vector<Section> similarity = sections();
    ASSERT_NE(biasBlock(similarity), nullptr);
    const Block& table = *biasBlock(similarity);
    EXPECT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(rowOf(table, QStringLiteral(" Scale")).value(1), QStringLiteral("2.000000"));
    EXPECT_TRUE(joined(table.after).contains("Arbitrary Coordinate System"));
}
