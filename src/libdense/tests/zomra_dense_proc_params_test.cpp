#include <gtest/gtest.h>

#include "libdense/zomra_dense_proc_params.h"

#include <QString>

#include <cmath>
#include <limits>
#include <vector>

using zomra::DenseParams;
using zomra::dense::DenseProcParams;
using zomra::dense::kNoIndex;

namespace {

DenseProcParams namedParams()
{
    DenseProcParams p{DenseParams()};
    p.projectName = QStringLiteral("site");
    p.dataDir = QStringLiteral("/r/2_densification/project_data/");
    p.tempDir = QStringLiteral("/r/temp/dense/");
    return p;
}

// A clockwise closed square of side 100 centred on the origin.
std::vector<Eigen::Vector2d> square()
{
    return {{-50, -50}, {-50, 50}, {50, 50}, {50, -50}, {-50, -50}};
}

} // namespace

TEST(DenseProcParams, DerivedValuesFollowTheOptions)
{
    struct Case {
        int density, scale, window, minMatches;
        float cellSize;
        int cellMargin, pixelMargin;
        std::uint64_t samples, otherPhotos;
    };
    const std::vector<Case> cases = {
        {2, 1, 7, 3, 4.0f, 2, 4, 49, 2}, // the defaults
        {4, 0, 9, 2, 4.0f, 2, 8, 81, 1},
        {1, 3, 9, 6, 8.0f, 5, 5, 81, 5},
    };
    for (const Case& c : cases) {
        DenseParams o;
        o.pclDensity = c.density;
        o.pclImageDownscaleFactor = c.scale;
        o.pclWindowSize = c.window;
        o.pclMinNoMatches = c.minMatches;
        const DenseProcParams p(o);
        SCOPED_TRACE(c.density * 1000 + c.scale * 100 + c.window);
        EXPECT_EQ(p.pclDensity, c.density); // the options are copied
        EXPECT_FLOAT_EQ(p.cellSize, c.cellSize);
        EXPECT_FLOAT_EQ(p.invCellSize, 1.0f / c.cellSize);
        EXPECT_EQ(p.cellMargin, c.cellMargin);
        EXPECT_EQ(p.pixelMargin, c.pixelMargin);
        EXPECT_EQ(p.noWindowSamples, c.samples);
        EXPECT_FLOAT_EQ(p.windowArea, float(c.samples));
        EXPECT_FLOAT_EQ(p.invWindowSpan, 1.0f / float(c.window - 1));
        EXPECT_EQ(p.minOtherPhotos, c.otherPhotos);
        ASSERT_EQ(p.levelScales.size(), 8u);
        ASSERT_EQ(p.levelWindowCorners.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_FLOAT_EQ(p.levelScales[std::size_t(i)], std::ldexp(1.0f, -i));
            EXPECT_FLOAT_EQ(p.levelCellSizes[std::size_t(i)], float(c.density) * std::ldexp(1.0f, i));
            const float h = float(c.window - 1) * 0.5f * std::ldexp(1.0f, i);
            const auto& k = p.levelWindowCorners[std::size_t(i)];
            ASSERT_EQ(k.size(), 4u);
            EXPECT_EQ(k[0], Eigen::Vector2f(-h, -h));
            EXPECT_EQ(k[1], Eigen::Vector2f(h, -h));
            EXPECT_EQ(k[2], Eigen::Vector2f(-h, h));
            EXPECT_EQ(k[3], Eigen::Vector2f(h, h));
        }
    }
    const DenseProcParams p{DenseParams()};
    EXPECT_EQ(p.minAltitude, std::numeric_limits<double>::lowest());
    EXPECT_EQ(p.maxAltitude, std::numeric_limits<double>::max());
    EXPECT_EQ(p.maxPhotosPerCluster, 0u);
    EXPECT_EQ(p.patchBlockSize, 1048576u);
}

TEST(DenseProcParams, FileNames)
{
    const DenseProcParams p = namedParams();
    const QString data = p.dataDir + "site", temp = p.tempDir + "site";
    EXPECT_EQ(p.rawPath("group1", 0), data + "_group1_densified_point_cloud_part_1.zrb");
    EXPECT_EQ(p.rawPath(QString(), kNoIndex), data + "_densified_point_cloud.zrb");
    EXPECT_EQ(p.dataPath("g", 2), data + "_g_densification_data_part_3.zrb");
    EXPECT_EQ(p.groupIndexPath("g"), temp + "_g_gidx.tmp");
    EXPECT_EQ(p.clusterIndexPath("g", 0), temp + "_g_cidx_part_1.tmp");
    EXPECT_EQ(p.clusterRawPath("g", 9), temp + "_g_raw_part_10.tmp");
    EXPECT_EQ(p.clusterDataPath("g", kNoIndex), temp + "_g_data.tmp");
    EXPECT_EQ(p.clusterTexPath(QString(), 1), temp + "_tex_part_2.tmp");
    EXPECT_EQ(p.tileRawPath("group1", 4, 0), temp + "_group1_raw_part_5_1.tmp");
    EXPECT_EQ(p.tileDataPath("g", 0, 11), temp + "_g_data_part_1_12.tmp");
    // The largest index that is not "no number" still gets its number.
    EXPECT_EQ(zomra::dense::filePath("/f/", "p", "k", "", kNoIndex - 1, ".x"),
              QStringLiteral("/f/p_k_part_18446744073709551615.x"));
}

TEST(DenseProcParams, StatusMessages)
{
    using zomra::dense::statusMessage;
    EXPECT_EQ(statusMessage("Expanding patches", "group1", 2, 10), "Group group1, cluster 3/10 : expanding patches ");
    EXPECT_EQ(statusMessage("Done", QString(), 3, 9), "Done ");
    EXPECT_EQ(statusMessage("Done", "a", kNoIndex, 9), "Group a : done ");
    EXPECT_EQ(statusMessage("Done", "a", 0, kNoIndex), "Group a, cluster 1 : done ");
    EXPECT_EQ(statusMessage(QString(), "a", kNoIndex, kNoIndex), "Group a :  ");
}

TEST(DenseProcParams, AreaTest)
{
    DenseProcParams p = namedParams();
    p.area = square();
    p.minAltitude = -10.0;
    p.maxAltitude = 20.0;
    struct Case {
        Eigen::Vector3f point;
        bool inside;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, true},
        {{50, 0, 0}, true},         // on an edge
        {{-50, 50, 0}, true},       // on a vertex
        {{50.01f, 0, 0}, false},
        {{0, 0, -10}, true},        // at the lower limit
        {{0, 0, 20}, true},         // at the upper limit
        {{0, 0, 20.001f}, false},
        {{0, 0, -10.001f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.isInsideRoi(c.point), c.inside) << c.point.transpose();

    // Without the area every point is inside, whatever the area holds.
    p.pclUseProcessingArea = false;
    EXPECT_TRUE(p.isInsideRoi({1e6f, 1e6f, 1e6f}));
    p.area.clear();
    EXPECT_TRUE(p.isInsideRoi({0, 0, 0}));
}

TEST(DenseProcParams, AreasThatEncloseNothingHoldNoPoint)
{
    DenseProcParams p = namedParams();
    using Ring = std::vector<Eigen::Vector2d>;
    const std::vector<Ring> unusable = {
        {},
        {{0, 0}, {0, 10}, {10, 0}},                 // open triangle
        {{0, 0}, {0, 10}, {10, 10}, {10, 0}},       // four points, not closed
        {{0, 0}, {0, 10}, {0, 0}, {0, 0}},          // two distinct vertices
        {{0, 0}, {0, 10}, {0, 10}, {0, 0}, {0, 0}}, // a segment with repeated points
        {{5, 5}, {5, 5}, {5, 5}, {5, 5}},           // a single point
    };
    for (const Ring& r : unusable) {
        EXPECT_FALSE(zomra::dense::isUsableArea(r)) << r.size();
        p.area = r;
        for (const Eigen::Vector3f& q : {Eigen::Vector3f(0, 5, 0), Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(5, 5, 0)})
            EXPECT_FALSE(p.isInsideRoi(q)) << r.size() << " " << q.transpose();
    }
    const Ring triangle = {{0, 0}, {0, 10}, {10, 0}, {0, 0}};
    EXPECT_TRUE(zomra::dense::isUsableArea(triangle));
    p.area = triangle;
    EXPECT_TRUE(p.isInsideRoi({1, 1, 0}));
    EXPECT_TRUE(zomra::dense::isUsableArea(square()));
}
