#include "libzomra/dense/zomra_dense_report.h"

#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/TestSupport.h>

#include <zomra/io/ZRBStreamer.h>

#include <QDir>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace zomra;

namespace {

void writePoints(const QString& path, const std::vector<Eigen::Vector3f>& pts)
{
    io::ZRBStreamer s;
    ASSERT_TRUE(s.openWrite(path));
    ASSERT_TRUE(s.makePoints(pts.size()) && s.writeHeader());
    ASSERT_TRUE(pts.empty() || s.writePoints(pts));
    ASSERT_TRUE(s.close());
}

QString sectionOf(const DenseReport& r)
{
    QString text;
    QTextStream out(&text);
    r.writeReport(out);
    out.flush();
    return text;
}

QString row(const QString& label, const QString& value)
{
    return "<tr>\n  <td colspan=\"1\">" + label + "</td>\n  <td colspan=\"1\">" + value + "</td>\n</tr>\n";
}

} // namespace

TEST(DenseReportTest, MeasuresDensityAndReportsZeroInsteadOfDividingByZero)
{
    Param param("site", velkad::test::tempPath("ws"));
    QDir().mkpath(denseDataDir(param));
    {
        // No result file: nothing to average.
        DenseReport r(param, "", "", "", 0);
        ASSERT_TRUE(r.checkResults());
        EXPECT_EQ(r.noTiles(), 0u);
        EXPECT_EQ(r.avgDensity(), 0.0f);
        EXPECT_TRUE(sectionOf(r).contains(row("Average Density (per m<sup>3</sup>)", "0")));
    }
    // Voxels of side 1: 8 points in one voxel and 4 in another give 6 points
    // per occupied voxel; a second file without points adds density 0.
    param.ortho().meanResolution = OrthoResolution(param.unitFactor() / 0.16);
    std::vector<Eigen::Vector3f> pts;
    for (int i = 0; i < 8; ++i)
        pts.emplace_back(0.1f + 0.03f * i, 0.2f, 0.3f);
    for (int i = 0; i < 4; ++i)
        pts.emplace_back(5.2f, 5.2f + 0.05f * i, 5.2f);
    writePoints(denseRawPath(param, "g", 0, ".zrb"), pts);
    writePoints(denseRawPath(param, "g", 1, ".zrb"), {});
    DenseReport r(param, "", "", "", 1);
    EXPECT_NEAR(r.computeDensity(pts), 6.0, 1e-4);
    ASSERT_TRUE(r.checkResults());
    EXPECT_EQ(r.noTiles(), 2u);
    EXPECT_EQ(r.noPoints(), 12u);
    EXPECT_NEAR(r.avgDensity(), 3.0f, 1e-4f);
    const QString text = sectionOf(r);
    EXPECT_TRUE(text.contains(row("Number of Generated Tiles", "2")));
    EXPECT_TRUE(text.contains(row("Number of 3D Densified Points", "12")));
    EXPECT_FALSE(text.contains("Number of Processed Clusters")); // one cluster
    EXPECT_FALSE(text.contains("Time for"));                     // regenerated: no times
}

TEST(DenseReportTest, OptionRowsFollowTheRoute)
{
    Param param("site", velkad::test::tempPath("ws"));
    DenseParams& d = param.dense();
    d.pclImageGroups = QStringList{"a<b", "c"};
    d.meshGenerate3dTexturedMesh = false;
    {
        DenseReport r(param, "1m 02s", "", "5s", 4);
        const QString text = sectionOf(r);
        EXPECT_TRUE(text.contains(row("Image Scale", "multiscale, " + d.pclImageDownscaleFactorNames.nameOf(d.pclImageDownscaleFactor))));
        EXPECT_TRUE(text.contains(row("Advanced: Image Groups", "a&lt;b, c")));
        EXPECT_TRUE(text.contains(row("3D Textured Mesh Generation", "no")));
        EXPECT_FALSE(text.contains("3D Textured Mesh Settings"));
        EXPECT_TRUE(text.contains(row("Time for 3D Textured Mesh Generation", "NA")));
        EXPECT_TRUE(text.contains(row("Time for Point Cloud Densification", "1m 02s")));
        EXPECT_TRUE(text.contains(row("Number of Processed Clusters", "4")));
        EXPECT_TRUE(text.contains("Advanced: Matching Window Size"));
        EXPECT_FALSE(text.contains("Semi-Global Matching"));
    }
    d.addOnUseSGM = true;
    {
        DenseReport r(param, "", "", "", 0);
        const QString text = sectionOf(r);
        EXPECT_FALSE(text.contains("multiscale"));
        EXPECT_FALSE(text.contains("Advanced: Matching Window Size"));
        EXPECT_FALSE(text.contains("Limit Camera Depth"));
        EXPECT_TRUE(text.contains(row("Advanced: Semi-Global Matching", "yes, Optimize for 2.5D DSM: yes")));
    }
}

TEST(DenseReportTest, RewritingTheReportKeepsOneSection)
{
    Param param("site", velkad::test::tempPath("ws"));
    velkad::test::putText(reportHTMLPath(param), "<html>\n<body>\n<p>step 1</p>\n</body>\n</html>\n");
    DenseReport r(param, "", "", "", 0);
    ASSERT_TRUE(r.doReport());
    ASSERT_TRUE(r.doReport());
    const QString html = velkad::test::fileText(reportHTMLPath(param));
    EXPECT_EQ(html.count("<!-- DENSE_REPORT_START -->"), 1);
    EXPECT_EQ(html.count("id=\"dense_report\""), 1);
    EXPECT_TRUE(html.contains("<p>step 1</p>"));
}
