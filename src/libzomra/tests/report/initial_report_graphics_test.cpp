#include "libzomra/report/initial_report_graphics.h"

#include "libzomra/init/zomra_calibration_uncertainties.h"

#include "FigureFile.h"

#include <velkad/test/TestSupport.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zomra;
using velkad::test::readFigure;
using velkad::test::tempDir;

namespace {

constexpr std::uint32_t kBackground = 0xE1FFE1u, kBlue = 0x0000FFu, kGreen = 0x00FF00u, kMint = 0x00FF96u;

std::uint32_t rgb(std::uint32_t packed) { return packed & 0xFFFFFFu; }

// Painted pixels of an image filled with 0.
std::vector<Eigen::Vector2i> painted(const FigureMatrix& image)
{
    std::vector<Eigen::Vector2i> out;
    for (long y = 0; y < image.rows(); ++y)
        for (long x = 0; x < image.cols(); ++x)
            if (image(y, x) != 0)
                out.emplace_back(int(x), int(y));
    return out;
}

} // namespace

TEST(FigureDrawingBox, MapsCornersAndHoldsFarPointsOutside)
{
    const DrawingBox box(Eigen::Vector3d(10.0, 20.0, 30.0), 500, 1000, 50, 2.0);
    EXPECT_EQ(box.pixels, Eigen::Vector3i(1000, 500, 50));
    struct Case
    {
        Eigen::Vector3d p;
        Eigen::Vector3i expected;
    };
    const Case cases[] = {
        // The origin is column 0 and the bottom rows H - 1 and D - 1.
        {{10.0, 20.0, 30.0}, {0, 499, 49}},
        // The far corner is one past the last column and row 0.
        {{510.0, 270.0, 55.0}, {1000, 0, 0}},
        // Values between -1 and 1 truncate to 0.
        {{9.6, 20.0, 30.0}, {0, 499, 49}},
        {{9.0, 20.0, 30.0}, {-1, 499, 49}},
        {{110.0, 120.0, 40.0}, {200, 299, 29}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.coordinates2pixels(c.p), c.expected) << c.p.transpose();
    // Far and undefined coordinates stay far outside, without overflow.
    const Eigen::Vector3i far = box.coordinates2pixels(Eigen::Vector3d(1e300, -1e300, std::nan("")));
    EXPECT_GT(far[0], 1000000);
    EXPECT_GT(far[1], 1000000);
    EXPECT_LT(far[2], -1000000);
}

TEST(FigureDrawingBox, ViewsShareTheirSizesWithTheBox)
{
    const DrawingBox box(Eigen::Vector3d::Zero(), 300, 400, 60, 1.0);
    const Eigen::Vector2i sizes[3] = {{400, 300}, {400, 60}, {60, 300}}; // XY, XZ, YZ as width, height
    for (int i = 0; i < 3; ++i) {
        const FigureMatrix image = makeViewImage(box, kFigureViews[i]);
        EXPECT_EQ(image.cols(), sizes[i].x()) << kFigureViews[i].name;
        EXPECT_EQ(image.rows(), sizes[i].y()) << kFigureViews[i].name;
        EXPECT_EQ(image(0, 0), figure_colour::background);
    }
}

TEST(FigurePrimitives, FilledDiscIsRoundSymmetricAndClipped)
{
    FigureGraphics g;
    g.colour = 1;
    FigureMatrix image = FigureMatrix::Zero(21, 21);
    fillCircle(g, image, 10, 10, 0);
    ASSERT_EQ(painted(image).size(), 1u);
    EXPECT_EQ(image(10, 10), 1u);

    image.setZero();
    fillCircle(g, image, 10, 10, 4);
    for (const Eigen::Vector2i& p : painted(image)) {
        const Eigen::Vector2i d = p - Eigen::Vector2i(10, 10);
        EXPECT_LE(d.squaredNorm(), 4 * 4 + 4) << p.transpose();
        // Mirror images are painted too.
        EXPECT_EQ(image(10 - d.y(), 10 - d.x()), 1u);
        EXPECT_EQ(image(10 + d.x(), 10 + d.y()), 1u);
    }
    for (const Eigen::Vector2i& inside : {Eigen::Vector2i(14, 10), Eigen::Vector2i(10, 6), Eigen::Vector2i(12, 12)})
        EXPECT_EQ(image(inside.y(), inside.x()), 1u) << inside.transpose();

    // Discs reaching over every border and far away: clipped, no fault.
    image.setZero();
    fillCircle(g, image, 0, 20, 5);
    fillCircle(g, image, std::numeric_limits<int>::max(), -5, 3);
    EXPECT_EQ(image(20, 0), 1u);
    EXPECT_EQ(image(15, 0), 1u);
}

TEST(FigurePrimitives, EllipseOutlineFollowsItsHalfAxes)
{
    FigureGraphics g;
    g.colour = 1;
    FigureMatrix image = FigureMatrix::Zero(31, 31);
    // No first half-axis: a vertical segment of half-length |b|.
    drawEllipsis(g, image, Eigen::Vector2i(15, 15), Eigen::Vector2i(0, 0), Eigen::Vector2i(3, 4));
    for (const Eigen::Vector2i& p : painted(image))
        EXPECT_EQ(p.x(), 15) << p.transpose();
    EXPECT_EQ(image(10, 15), 1u);
    EXPECT_EQ(image(20, 15), 1u);
    EXPECT_EQ(image(9, 15), 0u);

    // Half-axes of length 4.24 are drawn as 4; the direction of b is not used.
    image.setZero();
    drawEllipsis(g, image, Eigen::Vector2i(15, 15), Eigen::Vector2i(3, 3), Eigen::Vector2i(3, 3));
    Eigen::Vector2i reach(0, 0);
    for (const Eigen::Vector2i& p : painted(image))
        reach = reach.cwiseMax((p - Eigen::Vector2i(15, 15)).cwiseAbs());
    EXPECT_EQ(reach, Eigen::Vector2i(4, 4));
    EXPECT_EQ(image(15, 15), 0u);
}

TEST(FigurePrimitives, GpsTraceMarksTheStartAndEveryEnd)
{
    const QString dir = tempDir();
    const DrawingBox box(Eigen::Vector3d::Zero(), 100, 200, 50, 1.0);
    writeGPSTrace(box, {}, dir + "/empty.png");
    const auto empty = readFigure(dir + "/empty.png");
    ASSERT_TRUE(empty.valid());
    EXPECT_EQ(empty.bands, 3);
    EXPECT_EQ(empty.width, 200);
    EXPECT_EQ(empty.height, 100);
    EXPECT_EQ(empty.count(kBackground), 200u * 100u);

    const SegmentList segments = {{{20, 20, 0}, {100, 20, 0}}, {{100, 20, 0}, {100, 80, 0}}};
    writeGPSTrace(box, segments, dir + "/trace.png");
    const auto trace = readFigure(dir + "/trace.png");
    ASSERT_TRUE(trace.valid());
    const Eigen::Vector3i start = box.coordinates2pixels({20, 20, 0});
    EXPECT_EQ(trace.at(start[0] + 5, start[1]), kBlue);  // the large start disc
    EXPECT_EQ(trace.at(start[0] + 20, start[1]), kGreen); // the first leg
    EXPECT_EQ(trace.at(start[0] + 20, start[1] + 1), kGreen); // 3 pixels thick
    const Eigen::Vector3i end = box.coordinates2pixels({100, 80, 0});
    EXPECT_EQ(trace.at(end[0] + 2, end[1]), kBlue);
    EXPECT_NE(trace.at(end[0] + 4, end[1]), kBlue); // small disc at the ends
}

TEST(FigurePrimitives, MatchesImageShadesLinksByCountAndColoursBlocks)
{
    const QString dir = tempDir();
    const DrawingBox box(Eigen::Vector3d::Zero(), 100, 100, 50, 1.0);
    std::vector<MatchesImagePoint> points(2);
    points[0].position = {10, 90, 10};
    points[1].position = {90, 90, 10};
    std::map<int, SegmentList> links;
    links[150] = {{{10, 70, 10}, {90, 70, 10}}}; // above darkest: black
    links[0] = {{{10, 50, 10}, {90, 50, 10}}};   // white
    links[50] = {{{10, 30, 10}, {90, 30, 10}}};  // grey 255 - 127
    const calibrationUncertainties::CalibrationUncertaintiesEllipsoids none;
    writeMatchesImage(box, 0, 1, points, links, 5, none, dir + "/matches.png", 100, 1);
    const auto f = readFigure(dir + "/matches.png");
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(f.width, 100);
    EXPECT_EQ(f.height, 100);
    auto at = [&](double x, double y) {
        const Eigen::Vector3i p = box.coordinates2pixels({x, y, 10});
        return f.at(p[0], p[1]);
    };
    EXPECT_EQ(at(50, 70), 0x000000u);
    EXPECT_EQ(at(50, 50), 0xFFFFFFu);
    EXPECT_EQ(at(50, 30), 0x808080u);
    // One block: every camera disc has hue 60 (yellow); no ellipse without data.
    EXPECT_EQ(at(10, 90), 0xFFFF00u);
    EXPECT_EQ(at(13, 90), 0xFFFF00u);
    EXPECT_EQ(f.count(rgb(figure_colour::ellipseGreen)), 0u);

    // The XZ view has the box's depth as height.
    writeMatchesImage(box, 0, 2, points, links, 0, none, dir + "/xz.png", 100, 1);
    EXPECT_EQ(readFigure(dir + "/xz.png").height, 50);
}

TEST(FigurePrimitives, EllipseHalfAxesFromTheUncertaintyOfACamera)
{
    const DrawingBox box(Eigen::Vector3d::Zero(), 100, 100, 50, 2.0);
    calibrationUncertainties::CalibrationUncertaintiesEllipsoids ellipsoids;
    // Camera 3: position sigmas 2 in x, 1 in y (variances 4 and 1).
    Eigen::MatrixXd covariance = Eigen::MatrixXd::Zero(6, 6);
    covariance(3, 3) = 4.0;
    covariance(4, 4) = 1.0;
    covariance(5, 5) = 0.25;
    ellipsoids.externals[3] = covariance;
    const auto [a, b] = computeCameraErrorEllipseHalfAxes(box, 0, 1, 3, Eigen::Vector3d(20, 20, 5), ellipsoids, 3);
    // 3 x 2 units x 2 pixels along X, 3 x 1 x 2 along Y (rows grow downwards).
    EXPECT_EQ(std::abs(a.x()) + std::abs(a.y()), 12);
    EXPECT_EQ(std::abs(b.x()) + std::abs(b.y()), 6);
    EXPECT_EQ(a.y(), 0);
    EXPECT_EQ(b.x(), 0);
    const auto [c, d] = computeCameraErrorEllipseHalfAxes(box, 0, 1, 4, Eigen::Vector3d(20, 20, 5), ellipsoids, 3);
    EXPECT_TRUE(c.isZero() && d.isZero());
}

TEST(FigurePrimitives, TiePointImagesShowDensityAndResiduals)
{
    const QString base = tempDir() + "/cam";
    BinCounts counts = BinCounts::Zero(3, 100);
    BinValues ex = BinValues::Constant(3, 100, std::nanf("")), ey = ex;
    counts(0, 0) = 16;
    counts(0, 1) = 8;
    counts(0, 2) = 17;
    counts(1, 5) = 3; // an arrow of 2 pixels right, 1 down
    ex(1, 5) = 2.0f;
    ey(1, 5) = 1.0f;
    counts(2, 7) = 2; // too few for an arrow
    ex(2, 7) = 5.0f;
    ey(2, 7) = 0.0f;
    drawTiePointImage(base, counts, ex, ey, {{Eigen::Vector2i(50, 1), 1}});

    const auto density = readFigure(base + "_scaled_pixel_error.png");
    ASSERT_TRUE(density.valid());
    EXPECT_EQ(density.width, 100);
    EXPECT_EQ(density.height, 3);
    EXPECT_EQ(density.at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(density.at(1, 0), 0x7F7F7Fu);
    EXPECT_EQ(density.at(2, 0), 0xFFFFFFu);
    EXPECT_EQ(density.at(3, 0), 0x000000u);

    const auto residual = readFigure(base + "_pixel_error.png");
    ASSERT_TRUE(residual.valid());
    EXPECT_EQ(residual.width, 1600);
    EXPECT_EQ(residual.height, 48);
    const int sx = 16 * 5 + 8, sy = 16 + 8;
    EXPECT_EQ(residual.at(sx, sy), kGreen); // the start on top of the arrow
    EXPECT_EQ(residual.at(sx + 20, sy + 10), kBlue);
    EXPECT_EQ(residual.at(81, 30), 0x2F2F2Fu); // the bin's own grey off the arrow
    EXPECT_EQ(residual.at(125, 40), 0x1F1F1Fu); // no arrow with 2 observations
    EXPECT_EQ(residual.at(16 * 50 + 8 + 16, 16 + 8), kMint); // the reference circle
    EXPECT_EQ(residual.at(16 * 50 + 8, 16 + 8), 0x000000u);
}
