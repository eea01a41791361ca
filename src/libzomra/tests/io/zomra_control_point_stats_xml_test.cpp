#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/coord/control_points_stats.h"
#include "libzomra/io/zomra_control_point_stats_xml.h"
#include <velkad/test/XmlFragment.h>

#include <zomra/log/Log.h>

#include <QStringList>
#include <QXmlStreamWriter>

#include <cfloat>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using namespace zomra;

namespace {

// The document text a writer call produces, formatted as the report is
// (auto-formatting, one tab per level).
QString written(const std::function<void(QXmlStreamWriter&)>& write)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        write(w);
    });
}

std::string controlPointsXml(const StatsControlPoints& stats, const ProcCoordConverter& conv)
{
    return written([&](QXmlStreamWriter& w) {
        io::writeStatsControlPoints(w, stats, conv, QStringLiteral("statsControlPoints"));
    }).toStdString();
}

std::string tiePointsXml(const StatsControlPoints& stats)
{
    return written([&](QXmlStreamWriter& w) { io::writeStatsMTPCheckPoints(w, stats); }).toStdString();
}

PointTrackControl point(const char* label, GCPType type, Eigen::Vector3d xyzError, double error, int inliers,
                        int valid)
{
    PointTrackControl p;
    p.label = QString::fromLatin1(label);
    p.type = type;
    p.xyzError = xyzError;
    p.error = error;
    p.nrInliers = inliers;
    p.nrCalibratedMarks = valid;
    return p;
}

CalibratedImagePoint observation(double x, double y, double scale, double weight, int cam)
{
    CalibratedImagePoint o;
    o.p2 = Eigen::Vector2d(x, y);
    o.scale = scale;
    o.weight = weight;
    o.cam = cam;
    return o;
}

const char* kSouthOrientedWkt =
    "PROJCS[\"Hartebeesthoek94 / Lo29\",GEOGCS[\"Hartebeesthoek94\",DATUM[\"Hartebeesthoek94\","
    "SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator_South_Orientated\"],"
    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",29],PARAMETER[\"scale_factor\",1],"
    "PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";

ProcCoordConverter withOutput(const geo::CoordSystem& cs)
{
    ProcCoordConverter conv;
    conv.outCS = geo::OutCoordSystem(cs, Eigen::Vector3d(500000.0, 4000000.0, 100.0));
    return conv;
}

} // namespace

TEST(Stats, FiguresFollowThePopulationFormulas)
{
    const double nan = std::nan("");
    const struct {
        const char* what;
        std::vector<double> values;
        double avg, stdev, rms, min, max;
    } cases[] = {
        {"1, 2, 3: divisor n, not n - 1", {1, 2, 3}, 2.0, std::sqrt(2.0 / 3.0), std::sqrt(14.0 / 3.0), 1, 3},
        {"3, 4", {3, 4}, 3.5, 0.5, std::sqrt(12.5), 3, 4},
        {"negative values", {-2, 2}, 0.0, 2.0, 2.0, -2, 2},
        // The sum of squares minus the squared sum leaves -1e-18 here; the
        // deviation of equal values is 0, not a root of a negative number.
        {"equal values with a rounding residue", {0.1, 0.1, 0.1}, 0.1, 0.0, 0.1, 0.1, 0.1},
        {"nothing added", {}, nan, nan, nan, DBL_MAX, -DBL_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stats<double> s;
        for (double v : c.values)
            s.add(v);
        EXPECT_EQ(s.count(), c.values.size());
        for (const auto& [got, want] : {std::pair{s.avg(), c.avg}, std::pair{s.stdev(), c.stdev},
                                        std::pair{s.rms(), c.rms}}) {
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << got;
            else
                EXPECT_NEAR(got, want, 1e-12);
        }
        EXPECT_EQ(s.min(), c.min);
        EXPECT_EQ(s.max(), c.max);
    }
}

TEST(StatsN, GivesEachAxisFigureAsAVector)
{
    StatsN<double, 3> s;
    for (const Eigen::Vector3d& v : {Eigen::Vector3d(1, 3, -1), Eigen::Vector3d(3, 5, 1)})
        for (int axis = 0; axis < 3; ++axis)
            s[axis].add(v(axis));
    EXPECT_THAT(s.avg(), velkad::test::EigenNear(Eigen::Vector3d(2, 4, 0), 1e-12));
    EXPECT_THAT(s.stdev(), velkad::test::EigenNear(Eigen::Vector3d(1, 1, 1), 1e-12));
    EXPECT_THAT(s.rms(), velkad::test::EigenNear(Eigen::Vector3d(std::sqrt(5.0), std::sqrt(17.0), 1), 1e-12));
}

TEST(StatsControlPoints, StartsWithEmptyListsOfTheControlPointTypes)
{
    StatsControlPoints stats;
    const std::vector<GCPType> types = {GCP_3D, GCP_2D, MANUAL_TIE_POINT, CHECK_POINT, MTP_CHECK_POINT};
    for (const auto* lists : {&stats.inliers, &stats.outliers}) {
        std::vector<GCPType> keys;
        for (const auto& [type, points] : *lists) {
            keys.push_back(type);
            EXPECT_TRUE(points.empty());
        }
        EXPECT_EQ(keys, types);
    }
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(stats.gcpError[axis].count(), 0u);
        EXPECT_EQ(stats.checkPointError[axis].count(), 0u);
    }
    EXPECT_EQ(stats.mtpCheckPoints.reprojectionErrorStats().count(), 0u);
}

TEST(StatsControlPoints, AppendTrackAccumulatesByTypeAndListsEveryPoint)
{
    StatsControlPoints stats;
    stats.appendTrack(point("g3d", GCP_3D, {1, 2, 3}, 0.5, 2, 2));
    stats.appendTrack(point("g2d", GCP_2D, {4, 5, 0}, 0.5, 2, 2));
    stats.appendTrack(point("cp", CHECK_POINT, {7, 8, 9}, 0.5, 2, 2));
    stats.appendTrack(point("mtp", MANUAL_TIE_POINT, {1, 1, 1}, 0.5, 2, 2));
    stats.appendTrack(point("mtpcp", MTP_CHECK_POINT, {1, 1, 1}, 0.75, 2, 2));
    stats.appendTrack(point("free", GCP_UNCONSTRAINED, {1, 1, 1}, 0.5, 2, 2));

    // A 2D GCP counts in x and y only.
    EXPECT_EQ(stats.gcpError[0].count(), 2u);
    EXPECT_EQ(stats.gcpError[1].count(), 2u);
    EXPECT_EQ(stats.gcpError[2].count(), 1u);
    EXPECT_DOUBLE_EQ(stats.gcpError[2].avg(), 3.0);
    EXPECT_DOUBLE_EQ(stats.gcpError.avg().x(), 2.5);
    EXPECT_EQ(stats.checkPointError[0].count(), 1u);
    EXPECT_DOUBLE_EQ(stats.checkPointError.avg().z(), 9.0);
    const Stats<double> tie = stats.mtpCheckPoints.reprojectionErrorStats();
    EXPECT_EQ(tie.count(), 1u);
    EXPECT_DOUBLE_EQ(tie.avg(), 0.75);

    for (const auto& [type, label] : {std::pair{GCP_3D, "g3d"}, std::pair{GCP_2D, "g2d"},
                                      std::pair{CHECK_POINT, "cp"}, std::pair{MANUAL_TIE_POINT, "mtp"},
                                      std::pair{MTP_CHECK_POINT, "mtpcp"}, std::pair{GCP_UNCONSTRAINED, "free"}}) {
        ASSERT_EQ(stats.inliers[type].size(), 1u) << label;
        EXPECT_EQ(stats.inliers[type][0].label, QLatin1String(label));
    }

    stats.init();
    EXPECT_EQ(stats.gcpError[0].count(), 0u);
    EXPECT_TRUE(stats.inliers[GCP_3D].empty());
    EXPECT_EQ(stats.mtpCheckPoints.reprojectionErrorStats().count(), 0u);
}

TEST(StatsMTPCheckPoints, ObservationErrorsByLabelAndCamera)
{
    velkad::test::LogCapture warnings(log::warning);
    StatsMTPCheckPoints s;
    s.addObservationReprojectionError(QStringLiteral("t1"), 2, 0.5);
    s.addObservationReprojectionError(QStringLiteral("t1"), 7, 0.25);
    s.addObservationReprojectionError(QStringLiteral("t1"), 7, 1.5); // the second value wins
    s.addObservationReprojectionError(QStringLiteral("t2"), 3, 2.0);

    EXPECT_EQ(s.getObservationError(QStringLiteral("t1"), 2), 0.5);
    EXPECT_EQ(s.getObservationError(QStringLiteral("t1"), 7), 1.5);
    EXPECT_TRUE(warnings.messages().isEmpty());
    EXPECT_EQ(s.getObservationError(QStringLiteral("t1"), 3), -1.0);
    EXPECT_EQ(warnings.messages(), QStringList{QStringLiteral("Could not get the reprojection error from t1 seen from image 3")});
}

TEST(ControlPointStatsXml, WritesStatisticsAndPointsOfGcpsAndCheckPoints)
{
    StatsControlPoints stats;
    // x errors 1, 3, 2: mean 2, deviation sqrt(2/3), rms sqrt(14/3);
    // y errors 3, 4, 5: mean 4, deviation sqrt(2/3), rms sqrt(50/3);
    // z errors -1, 1 (the 2D GCP has none): mean 0, deviation 1, rms 1.
    stats.appendTrack(point("g1", GCP_3D, {1, 3, -1}, 0.25, 3, 4));
    stats.appendTrack(point("g2", GCP_3D, {3, 4, 1}, 0.5, 2, 3));
    stats.appendTrack(point("g3", GCP_2D, {2, 5, 0}, 0.125, 2, 2));
    stats.outliers[GCP_3D].push_back(point("g4", GCP_3D, {9, 9, 9}, -1, 0, 1));
    // x 3, 4 and y -3, -4: mean +-3.5, deviation 0.5, rms sqrt(12.5); z 0.5 twice.
    stats.appendTrack(point("c1", CHECK_POINT, {3, -3, 0.5}, 0.75, 2, 2));
    stats.appendTrack(point("c2", CHECK_POINT, {4, -4, 0.5}, 1, 3, 3));
    stats.outliers[CHECK_POINT].push_back(point("c3", CHECK_POINT, {0.25, 0.5, 0.75}, -1, 1, 3));

    const std::string expected = (
        "<statsControlPoints>\n"
        "\t<gcps>\n"
        "\t\t<avg x=\"2.0000000000\" y=\"4.0000000000\" z=\"0.0000000000\"/>\n"
        "\t\t<stdev x=\"0.8164965809\" y=\"0.8164965809\" z=\"1.0000000000\"/>\n"
        "\t\t<rms x=\"2.1602468995\" y=\"4.0824829046\" z=\"1.0000000000\"/>\n"
        "\t\t<inliers>\n"
        "\t\t\t<gcp3d name=\"g1\" inliers=\"3\" valid=\"4\">\n"
        "\t\t\t\t<error x=\"1.0000000000\" y=\"3.0000000000\" z=\"-1.0000000000\" pixel=\"0.2500000000\"/>\n"
        "\t\t\t</gcp3d>\n"
        "\t\t\t<gcp3d name=\"g2\" inliers=\"2\" valid=\"3\">\n"
        "\t\t\t\t<error x=\"3.0000000000\" y=\"4.0000000000\" z=\"1.0000000000\" pixel=\"0.5000000000\"/>\n"
        "\t\t\t</gcp3d>\n"
        "\t\t\t<gcp2d name=\"g3\" inliers=\"2\" valid=\"2\">\n"
        "\t\t\t\t<error x=\"2.0000000000\" y=\"5.0000000000\" pixel=\"0.1250000000\"/>\n"
        "\t\t\t</gcp2d>\n"
        "\t\t</inliers>\n"
        "\t\t<outliers>\n"
        "\t\t\t<gcp3d name=\"g4\" inliers=\"0\" valid=\"1\">\n"
        "\t\t\t\t<error x=\"9.0000000000\" y=\"9.0000000000\" z=\"9.0000000000\" pixel=\"-1.0000000000\"/>\n"
        "\t\t\t</gcp3d>\n"
        "\t\t</outliers>\n"
        "\t</gcps>\n"
        "\t<checkPoints>\n"
        "\t\t<avg x=\"3.5000000000\" y=\"-3.5000000000\" z=\"0.5000000000\"/>\n"
        "\t\t<stdev x=\"0.5000000000\" y=\"0.5000000000\" z=\"0.0000000000\"/>\n"
        "\t\t<rms x=\"3.5355339059\" y=\"3.5355339059\" z=\"0.5000000000\"/>\n"
        "\t\t<inliers>\n"
        "\t\t\t<CHECK_POINT name=\"c1\" inliers=\"2\" valid=\"2\">\n"
        "\t\t\t\t<error x=\"3.0000000000\" y=\"-3.0000000000\" z=\"0.5000000000\" pixel=\"0.7500000000\"/>\n"
        "\t\t\t</CHECK_POINT>\n"
        "\t\t\t<CHECK_POINT name=\"c2\" inliers=\"3\" valid=\"3\">\n"
        "\t\t\t\t<error x=\"4.0000000000\" y=\"-4.0000000000\" z=\"0.5000000000\" pixel=\"1.0000000000\"/>\n"
        "\t\t\t</CHECK_POINT>\n"
        "\t\t</inliers>\n"
        "\t\t<outliers>\n"
        "\t\t\t<CHECK_POINT name=\"c3\" inliers=\"1\" valid=\"3\">\n"
        "\t\t\t\t<error x=\"0.2500000000\" y=\"0.5000000000\" z=\"0.7500000000\" pixel=\"-1.0000000000\"/>\n"
        "\t\t\t</CHECK_POINT>\n"
        "\t\t</outliers>\n"
        "\t</checkPoints>\n"
        "</statsControlPoints>");
    EXPECT_EQ(controlPointsXml(stats, ProcCoordConverter()), expected);
}

TEST(ControlPointStatsXml, StatisticsOnlyWhenEveryAxisHasValues)
{
    // Only 2D GCPs and no check points: no statistics in either block.
    StatsControlPoints stats;
    stats.appendTrack(point("a", GCP_2D, {0.5, -0.25, 0}, 0.5, 2, 2));
    stats.appendTrack(point("b", GCP_2D, {1.5, 0.25, 0}, 0.75, 3, 3));

    const std::string expected = (
        "<statsControlPoints>\n"
        "\t<gcps>\n"
        "\t\t<inliers>\n"
        "\t\t\t<gcp2d name=\"a\" inliers=\"2\" valid=\"2\">\n"
        "\t\t\t\t<error x=\"0.5000000000\" y=\"-0.2500000000\" pixel=\"0.5000000000\"/>\n"
        "\t\t\t</gcp2d>\n"
        "\t\t\t<gcp2d name=\"b\" inliers=\"3\" valid=\"3\">\n"
        "\t\t\t\t<error x=\"1.5000000000\" y=\"0.2500000000\" pixel=\"0.7500000000\"/>\n"
        "\t\t\t</gcp2d>\n"
        "\t\t</inliers>\n"
        "\t\t<outliers/>\n"
        "\t</gcps>\n"
        "\t<checkPoints>\n"
        "\t\t<inliers/>\n"
        "\t\t<outliers/>\n"
        "\t</checkPoints>\n"
        "</statsControlPoints>");
    EXPECT_EQ(controlPointsXml(stats, ProcCoordConverter()), expected);
}

TEST(ControlPointStatsXml, EmptyStatisticsWriteEmptyBlocksAndNoTiePointElement)
{
    const StatsControlPoints stats;
    const std::string expected = (
        "<statsControlPoints>\n"
        "\t<gcps>\n"
        "\t\t<inliers/>\n"
        "\t\t<outliers/>\n"
        "\t</gcps>\n"
        "\t<checkPoints>\n"
        "\t\t<inliers/>\n"
        "\t\t<outliers/>\n"
        "\t</checkPoints>\n"
        "</statsControlPoints>");
    EXPECT_EQ(controlPointsXml(stats, ProcCoordConverter()), expected);
    EXPECT_EQ(tiePointsXml(stats), "");

    // Maps that lack the lists read as empty instead of failing.
    StatsControlPoints bare;
    bare.inliers.clear();
    bare.outliers.clear();
    EXPECT_EQ(controlPointsXml(bare, ProcCoordConverter()), expected);
    EXPECT_EQ(tiePointsXml(bare), "");
}

TEST(ControlPointStatsXml, VectorsFollowTheOutputSystemAxes)
{
    // Two 3D GCPs with errors (1, 2, 3) and (3, 4, 5) (east, north, up):
    // mean (2, 3, 4), deviation (1, 1, 1), rms (sqrt 5, sqrt 10, sqrt 17).
    StatsControlPoints stats;
    stats.appendTrack(point("g1", GCP_3D, {1, 2, 3}, 0.5, 2, 2));
    stats.appendTrack(point("g2", GCP_3D, {3, 4, 5}, 0.5, 2, 2));

    const struct {
        const char* what;
        geo::CoordSystem cs;
        std::vector<const char*> lines;
    } cases[] = {
        {"east, north, up",
         geo::CoordSystem(32, true),
         {"<avg x=\"2.0000000000\" y=\"3.0000000000\" z=\"4.0000000000\"/>",
          "<stdev x=\"1.0000000000\" y=\"1.0000000000\" z=\"1.0000000000\"/>",
          "<rms x=\"2.2360679775\" y=\"3.1622776602\" z=\"4.1231056256\"/>",
          "<error x=\"1.0000000000\" y=\"2.0000000000\" z=\"3.0000000000\" pixel=\"0.5000000000\"/>"}},
        {"westing, southing",
         geo::CoordSystem(QString::fromLatin1(kSouthOrientedWkt)),
         {"<avg x=\"-2.0000000000\" y=\"-3.0000000000\" z=\"4.0000000000\"/>",
          "<stdev x=\"-1.0000000000\" y=\"-1.0000000000\" z=\"1.0000000000\"/>",
          "<rms x=\"-2.2360679775\" y=\"-3.1622776602\" z=\"4.1231056256\"/>",
          "<error x=\"-1.0000000000\" y=\"-2.0000000000\" z=\"3.0000000000\" pixel=\"0.5000000000\"/>"}},
        {"latitude, longitude",
         geo::CoordSystem(QStringLiteral("WGS84")),
         {"<avg x=\"3.0000000000\" y=\"2.0000000000\" z=\"4.0000000000\"/>",
          "<stdev x=\"1.0000000000\" y=\"1.0000000000\" z=\"1.0000000000\"/>",
          "<rms x=\"3.1622776602\" y=\"2.2360679775\" z=\"4.1231056256\"/>",
          "<error x=\"2.0000000000\" y=\"1.0000000000\" z=\"3.0000000000\" pixel=\"0.5000000000\"/>"}},
    };
    ASSERT_FALSE(geo::falseSouthOriented());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.cs.wktType(), geo::CoordSystem::WktNone);
        const std::string text = controlPointsXml(stats, withOutput(c.cs));
        for (const char* line : c.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    }
}

TEST(ControlPointStatsXml, WritesTiePointsWithTheirObservations)
{
    StatsControlPoints stats;
    PointTrackControl t1 = point("t1", MTP_CHECK_POINT, {0, 0, 0}, 0.5, 2, 2);
    t1.points = {observation(10.5, 20.25, 1.5, 1, 2), observation(30, 40, 2, 0.5, 7)};
    PointTrackControl t2 = point("t2", MTP_CHECK_POINT, {0, 0, 0}, 1.0, 3, 3);
    t2.points = {observation(1, 2, 1, 1, 0)};
    PointTrackControl t3 = point("t3", MTP_CHECK_POINT, {0, 0, 0}, -1, 0, 1);
    t3.points = {observation(5, 6, 1, 1, 4)};
    stats.appendTrack(t1);
    stats.appendTrack(t2);
    stats.outliers[MTP_CHECK_POINT].push_back(t3);
    // Only points of the tie-point check type are written from these lists.
    stats.outliers[MTP_CHECK_POINT].push_back(point("m1", MANUAL_TIE_POINT, {0, 0, 0}, 0.5, 2, 2));
    stats.appendTrack(point("m2", MANUAL_TIE_POINT, {0, 0, 0}, 0.5, 2, 2));
    stats.mtpCheckPoints.addObservationReprojectionError(QStringLiteral("t1"), 2, 0.75);
    stats.mtpCheckPoints.addObservationReprojectionError(QStringLiteral("t2"), 0, 1.25);

    velkad::test::LogCapture warnings(log::warning);
    const std::string expected = (
        "<statsMTPCheckPoints>\n"
        "\t<reProjectionError avg=\"0.750\" min=\"0.500\" max=\"1.000\" stdev=\"0.250\"/>\n"
        "\t<inliers>\n"
        "\t\t<MTP_CHECK_POINT label=\"t1\" reprojectionError=\"0.500\" inliers=\"2\" total=\"2\">\n"
        "\t\t\t<observed x=\"10.500\" y=\"20.250\" scale=\"1.500\" weight=\"1.000\" cameraIndex=\"2\" "
        "reprojectionError=\"0.750\"/>\n"
        "\t\t\t<observed x=\"30.000\" y=\"40.000\" scale=\"2.000\" weight=\"0.500\" cameraIndex=\"7\"/>\n"
        "\t\t</MTP_CHECK_POINT>\n"
        "\t\t<MTP_CHECK_POINT label=\"t2\" reprojectionError=\"1.000\" inliers=\"3\" total=\"3\">\n"
        "\t\t\t<observed x=\"1.000\" y=\"2.000\" scale=\"1.000\" weight=\"1.000\" cameraIndex=\"0\" "
        "reprojectionError=\"1.250\"/>\n"
        "\t\t</MTP_CHECK_POINT>\n"
        "\t</inliers>\n"
        "\t<outliers>\n"
        "\t\t<MTP_CHECK_POINT label=\"t3\" reprojectionError=\"-1.000\" inliers=\"0\" total=\"1\">\n"
        "\t\t\t<observed x=\"5.000\" y=\"6.000\" scale=\"1.000\" weight=\"1.000\" cameraIndex=\"4\"/>\n"
        "\t\t</MTP_CHECK_POINT>\n"
        "\t</outliers>\n"
        "</statsMTPCheckPoints>");
    EXPECT_EQ(tiePointsXml(stats), expected);
    EXPECT_EQ(warnings.messages(), (QStringList{QStringLiteral("Could not get the reprojection error from t1 seen from image 7"),
                                           QStringLiteral("Could not get the reprojection error from t3 seen from image 4")}));
}

TEST(ControlPointStatsXml, TiePointElementOnlyWithTiePointsOfTheCheckType)
{
    const struct {
        const char* what;
        std::function<void(StatsControlPoints&)> fill;
        std::string expected;
    } cases[] = {
        {"manual tie points only", [](StatsControlPoints& s) {
             s.appendTrack(point("m", MANUAL_TIE_POINT, {0, 0, 0}, 0.5, 2, 2));
             s.outliers[MANUAL_TIE_POINT].push_back(point("n", MANUAL_TIE_POINT, {0, 0, 0}, 0.5, 0, 2));
         },
         ""},
        {"other types in the tie-point lists", [](StatsControlPoints& s) {
             s.inliers[MTP_CHECK_POINT].push_back(point("m", MANUAL_TIE_POINT, {0, 0, 0}, 0.5, 2, 2));
         },
         ""},
        {"only an outlier, no error values", [](StatsControlPoints& s) {
             s.outliers[MTP_CHECK_POINT].push_back(point("t", MTP_CHECK_POINT, {0, 0, 0}, -1, 0, 0));
         },
         ("<statsMTPCheckPoints>\n"
                        "\t<inliers/>\n"
                        "\t<outliers>\n"
                        "\t\t<MTP_CHECK_POINT label=\"t\" reprojectionError=\"-1.000\" inliers=\"0\" total=\"0\"/>\n"
                        "\t</outliers>\n"
                        "</statsMTPCheckPoints>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StatsControlPoints stats;
        c.fill(stats);
        EXPECT_EQ(tiePointsXml(stats), c.expected);
    }
}
