#include "SegmentImages.h"

#include "libzomra/init/segment/zomra_segment_tree.h"

#include <velkad/test/LogCapture.h>

#include <zomra/color/Color.h>

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

using namespace velkad::test;
using zomra::segment::Color;
using zomra::segment::Pixel;
using zomra::segment::Segment;
using zomra::segment::SegmentTree;

namespace {

struct Segmentation
{
    SegmentTree::LabelMatrix labels;
    SegmentTree::SegmentList segments;
    SegmentTree::PixelList pixels;
};

Segmentation segment(const SegmentRgb& rgb)
{
    Segmentation s;
    EXPECT_TRUE(SegmentTree::createSegments(rgb, s.labels, s.segments, s.pixels));
    return s;
}

// The invariants every segmentation keeps: each pixel labelled, each
// segment 4-connected and within its 15 x 15 window, its codes contiguous and
// in row-major order, its statistics those of its pixels.
void expectWellFormed(const SegmentRgb& rgb, const Segmentation& s)
{
    const long rows = rgb.rows(), cols = rgb.cols();
    ASSERT_EQ(s.labels.rows(), rows);
    ASSERT_EQ(s.labels.cols(), cols);
    ASSERT_EQ(s.pixels.size(), static_cast<std::size_t>(rows * cols));
    std::vector<std::vector<Pixel>> members(s.segments.size());
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c) {
            const int l = s.labels(r, c);
            ASSERT_GE(l, 0);
            ASSERT_LT(l, static_cast<int>(s.segments.size()));
            members[static_cast<std::size_t>(l)].emplace_back(int(r), int(c));
        }
    int next = 0;
    for (std::size_t j = 0; j < s.segments.size(); ++j) {
        const Segment& seg = s.segments[j];
        const auto& mine = members[j];
        ASSERT_FALSE(mine.empty()) << j;
        EXPECT_EQ(seg.getNoPixels(), static_cast<int>(mine.size())) << j;
        EXPECT_EQ(seg.getPixelIndex(), next) << j;
        for (std::size_t k = 0; k < mine.size(); ++k) {
            const std::uint8_t code = s.pixels[static_cast<std::size_t>(next) + k];
            ASSERT_LE(code, 224);
            EXPECT_EQ(seg.getPixelFromIndex(code), mine[k]) << j;
        }
        next += seg.getNoPixels();

        // Colour statistics of the pixels.
        Color mean = Color::Zero();
        for (const Pixel& p : mine)
            mean += zomra::color::rgb2lab(rgb(p[0], p[1]));
        mean /= double(mine.size());
        EXPECT_LT((seg.getColor() - mean).norm(), 1e-6) << j;

        // 4-connected.
        std::set<std::pair<int, int>> left;
        for (const Pixel& p : mine)
            left.emplace(p[0], p[1]);
        std::vector<std::pair<int, int>> queue{*left.begin()};
        left.erase(left.begin());
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const auto [r, c] = queue[q];
            for (const auto& n : {std::make_pair(r - 1, c), std::make_pair(r + 1, c), std::make_pair(r, c - 1),
                                  std::make_pair(r, c + 1)}) {
                const auto it = left.find(n);
                if (it != left.end()) {
                    queue.push_back(n);
                    left.erase(it);
                }
            }
        }
        EXPECT_TRUE(left.empty()) << "segment " << j << " is not 4-connected";
    }
}

// Lists one colour per pixel of an image of colours, for the steps that
// take the CIELAB list.
SegmentTree::ColorList labColours(const SegmentRgb& rgb)
{
    SegmentTree::ColorList out;
    for (long r = 0; r < rgb.rows(); ++r)
        for (long c = 0; c < rgb.cols(); ++c)
            out.push_back(zomra::color::rgb2lab(rgb(r, c)));
    return out;
}

} // namespace

TEST(SuperpixelSegmentation, uniformImageKeepsTheGridCells)
{
    const SegmentRgb rgb = makeRgb(21, 28, [](int, int) { return packRgb(90, 140, 60); });
    LogCapture log(zomra::log::debug);
    const Segmentation s = segment(rgb);
    EXPECT_TRUE(log.has(zomra::log::debug,
                        "Image size 28*21, segment grid size 4*3, noInitSegments = 12, initSize = 7"));
    ASSERT_EQ(s.segments.size(), 12u);
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 28; ++c)
            ASSERT_EQ(s.labels(r, c), (r / 7) * 4 + c / 7);
    for (std::size_t j = 0; j < 12; ++j) {
        EXPECT_EQ(s.segments[j].getNoPixels(), 49);
        EXPECT_EQ(s.segments[j].getLocation(), Eigen::Vector2d(7 * (j / 4) + 3, 7 * (j % 4) + 3));
        EXPECT_DOUBLE_EQ(s.segments[j].getLocationStddev(), 2 * 4.0); // rows and columns 0..6: variance 4
    }
    expectWellFormed(rgb, s);
}

TEST(SuperpixelSegmentation, smallImageStartsWithPartialCells)
{
    const SegmentRgb rgb = makeRgb(10, 10, [](int, int) { return packRgb(200, 200, 200); });
    LogCapture log(zomra::log::debug);
    const Segmentation s = segment(rgb);
    EXPECT_TRUE(log.has(zomra::log::debug,
                        "Image size 10*10, segment grid size 2*2, noInitSegments = 4, initSize = 7"));
    // Cells of 7 and 3 pixels move their border to 6 | 4: column 6 is nearer
    // the second cell's centre (8) than the first's (3), and afterwards
    // column 5 lies 2.5 from both centres (2.5 and 7.5) and stays with the
    // lower index.
    ASSERT_EQ(s.segments.size(), 4u);
    EXPECT_EQ(s.segments[0].getNoPixels(), 36);
    EXPECT_EQ(s.segments[1].getNoPixels(), 24);
    EXPECT_EQ(s.segments[2].getNoPixels(), 24);
    EXPECT_EQ(s.segments[3].getNoPixels(), 16);
    expectWellFormed(rgb, s);
}

TEST(SuperpixelSegmentation, superpixelsRespectStrongEdges)
{
    // A red half, a blue half with its edge off the grid, and a green disc
    // across both; each region faintly textured.
    std::uniform_int_distribution<int> jitter(-6, 6);
    const auto region = [](int r, int c) {
        if ((r - 30) * (r - 30) + (c - 33) * (c - 33) < 12 * 12)
            return 2;
        return c < 17 + r / 4 ? 0 : 1;
    };
    const unsigned base[3][3] = {{200, 30, 30}, {30, 40, 200}, {40, 190, 50}};
    const SegmentRgb rgb = makeRgb(57, 64, [&](int r, int c) {
        const unsigned* b = base[region(r, c)];
        return packRgb(b[0] + jitter(rng()), b[1] + jitter(rng()), b[2] + jitter(rng()));
    });
    const Segmentation s = segment(rgb);
    expectWellFormed(rgb, s);
    std::map<int, std::set<int>> regionsOfSegment;
    for (int r = 0; r < 57; ++r)
        for (int c = 0; c < 64; ++c)
            regionsOfSegment[s.labels(r, c)].insert(region(r, c));
    for (const auto& [label, regions] : regionsOfSegment)
        EXPECT_EQ(regions.size(), 1u) << "superpixel " << label << " crosses an edge";
}

TEST(SuperpixelSegmentation, resultDoesNotDependOnTheThreadCount)
{
    // Large enough for the parallel paths.
    const SegmentRgb rgb = noiseRgb(230, 241, 60, 180);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const Segmentation one = segment(rgb);
    omp_set_num_threads(std::max(4, threads));
    const Segmentation many = segment(rgb);
    omp_set_num_threads(threads);
    EXPECT_EQ(one.labels, many.labels);
    EXPECT_EQ(one.pixels, many.pixels);
    ASSERT_EQ(one.segments.size(), many.segments.size());
    for (std::size_t j = 0; j < one.segments.size(); ++j)
        EXPECT_EQ(one.segments[j].getCenter(), many.segments[j].getCenter()) << j;
    expectWellFormed(rgb, many);
}

TEST(SuperpixelSegmentation, connectivitySplitsAndFoldsSmallPieces)
{
    // Rows 0..9. Segment A (label 0) holds columns 0..6, segment B (label 1)
    // columns 7..13. A piece of two pixels carrying B's label sits inside A;
    // it is cut off from B and folds back into A, its only neighbour. A second
    // piece, labelled 2 and coloured like B, touches both A and B and joins B,
    // the cheaper neighbour whose window holds it.
    const unsigned a = 60, b = 180;
    const long rows = 10, cols = 14;
    SegmentTree::LabelMatrix labels(rows, cols);
    SegmentRgb rgb(rows, cols);
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c) {
            labels(r, c) = c < 7 ? 0 : 1;
            rgb(r, c) = c < 7 ? packRgb(a, a, a) : packRgb(b, b, b);
        }
    labels(2, 2) = labels(2, 3) = 1;
    rgb(2, 2) = rgb(2, 3) = packRgb(b, b, b);
    labels(6, 6) = labels(7, 6) = 2;
    rgb(6, 6) = rgb(7, 6) = packRgb(b - 5, b - 5, b - 5);

    SegmentTree::SegmentList segments(3);
    SegmentTree::enforceConnectivity(labColours(rgb), labels, segments);
    ASSERT_EQ(segments.size(), 2u);
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c) {
            const bool inB = c >= 7 || (c == 6 && (r == 6 || r == 7));
            EXPECT_EQ(labels(r, c), inB ? 1 : 0) << r << " " << c;
        }
    EXPECT_EQ(segments[0].getNoPixels(), 68);
    EXPECT_EQ(segments[1].getNoPixels(), 72);
    // Locations stay at the centres of the bounding boxes before the folding.
    EXPECT_EQ(segments[0].getLocation(), Eigen::Vector2d(4, 3));
    EXPECT_EQ(segments[1].getLocation(), Eigen::Vector2d(4, 10));
}

TEST(SuperpixelSegmentation, smallPieceJoinsOnlyANeighbourWhoseWindowHoldsIt)
{
    // Like above, but B spans columns 7..29, so its location (column 18) is
    // too far for a piece at column 6: the piece joins A despite its colour.
    const long rows = 10, cols = 30;
    SegmentTree::LabelMatrix labels(rows, cols);
    SegmentRgb rgb(rows, cols);
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c) {
            labels(r, c) = c < 7 ? 0 : 1;
            rgb(r, c) = c < 7 ? packRgb(60, 60, 60) : packRgb(180, 180, 180);
        }
    labels(6, 6) = labels(7, 6) = 2;
    rgb(6, 6) = rgb(7, 6) = packRgb(175, 175, 175);
    SegmentTree::SegmentList segments(3);
    SegmentTree::enforceConnectivity(labColours(rgb), labels, segments);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(labels(6, 6), 0);
    EXPECT_EQ(labels(7, 6), 0);
    EXPECT_EQ(segments[0].getNoPixels(), 70);
    // The colour statistics are those of the pixels after the folding.
    const double l60 = zomra::color::rgb2lab(packRgb(60, 60, 60))[0];
    const double l175 = zomra::color::rgb2lab(packRgb(175, 175, 175))[0];
    EXPECT_NEAR(segments[0].getColor()[0], (68 * l60 + 2 * l175) / 70, 1e-9);
}

TEST(SuperpixelSegmentation, emptySegmentsAreDroppedAndLabelsRenumbered)
{
    SegmentTree::LabelMatrix labels(1, 4);
    labels << 0, 2, 2, -1;
    SegmentTree::SegmentList segments{Segment(1, zomra::segment::Point5::Zero()), Segment(),
                                      Segment(2, zomra::segment::Point5::Constant(1.0))};
    {
        LogCapture log(zomra::log::debug);
        SegmentTree::removeEmptySegments(labels, segments);
        EXPECT_TRUE(log.has(zomra::log::debug, "Removed 1 unused segments"));
    }
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].getNoPixels(), 2);
    SegmentTree::LabelMatrix expected(1, 4);
    expected << 0, 1, 1, -1;
    EXPECT_EQ(labels, expected);

    LogCapture log(zomra::log::debug);
    SegmentTree::removeEmptySegments(labels, segments);
    EXPECT_TRUE(log.has(zomra::log::debug, "Removed 0 unused segments"));
    EXPECT_EQ(labels, expected);

    // The unlabelled pixel gets a segment of its own.
    const SegmentTree::ColorList colours(4, Color(10, 0, 0));
    SegmentTree::checkUnassignedPixels(colours, labels, segments);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(labels(0, 3), 2);
    EXPECT_EQ(segments[2].getNoPixels(), 1);
    EXPECT_EQ(segments[2].getLocation(), Eigen::Vector2d(0, 3));
}

TEST(SuperpixelSegmentation, locationsAreBoundingBoxCentres)
{
    SegmentTree::LabelMatrix labels(3, 5);
    labels << 0, 0, 1, 1, 1,  //
        0, 1, 1, 1, -1,       //
        0, 0, 0, 1, 1;
    SegmentTree::SegmentList segments(3);
    SegmentTree::computeLocationsFromIndices(labels, segments);
    EXPECT_EQ(segments[0].getLocation(), Eigen::Vector2d(1, 1)); // rows 0..2, columns 0..2
    EXPECT_EQ(segments[1].getLocation(), Eigen::Vector2d(1, 2)); // rows 0..2, columns 1..4
    EXPECT_EQ(segments[2].getLocation(), Eigen::Vector2d(0, 0)); // no pixels: untouched
}
