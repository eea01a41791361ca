#include "libzomra/init/segment/zomra_segment.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using zomra::segment::Color;
using zomra::segment::Pixel;
using zomra::segment::Point5;
using zomra::segment::Segment;

namespace {

Point5 point(double l, double a, double b, double row, double col)
{
    Point5 p;
    p << l, a, b, row, col;
    return p;
}

// A normalised segment of the given pixels (colour, row, column).
Segment accumulated(const std::vector<Point5>& pixels)
{
    Segment s;
    for (const Point5& p : pixels)
        s.addPixel(Color(p[0], p[1], p[2]), p[3], p[4]);
    s.normalize();
    return s;
}

// Mean and population variance of each component.
void expectStatistics(const Segment& s, const std::vector<Point5>& pixels)
{
    Point5 mean = Point5::Zero();
    for (const Point5& p : pixels)
        mean += p;
    mean /= static_cast<double>(pixels.size());
    Point5 var = Point5::Zero();
    for (const Point5& p : pixels)
        var += (p - mean).cwiseAbs2();
    var /= static_cast<double>(pixels.size());
    EXPECT_EQ(s.getNoPixels(), static_cast<int>(pixels.size()));
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(s.getCenter()[k], mean[k], 1e-9) << k;
        EXPECT_NEAR(s.getStddev()[k], var[k], 1e-9) << k;
    }
}

const std::vector<Point5> kPixelsA = {point(50, 10, -5, 3, 4), point(52, 12, -1, 3, 5), point(47, 9, -8, 4, 4)};
const std::vector<Point5> kPixelsB = {point(20, -30, 40, 8, 1), point(25, -28, 35, 9, 1)};

} // namespace

TEST(Segment, onePixelNormalisesToItsValues)
{
    Segment s(Color(40.5, -3.0, 7.25), 11.0, 6.0);
    EXPECT_EQ(s.getPixelIndex(), -1);
    s.normalize();
    EXPECT_EQ(s.getCenter(), point(40.5, -3.0, 7.25, 11.0, 6.0));
    EXPECT_EQ(s.getStddev(), Point5::Zero());
    EXPECT_EQ(s.getNoPixels(), 1);
}

TEST(Segment, normalisingGivesMeansAndVariances)
{
    expectStatistics(accumulated(kPixelsA), kPixelsA);

    Segment empty;
    empty.normalize();
    EXPECT_EQ(empty.getCenter(), Point5::Zero());

    // Colour and location scopes normalise only their own components.
    Segment s;
    for (const Point5& p : kPixelsA)
        s.addPixel(Color(p[0], p[1], p[2]), p[3], p[4]);
    s.normalizeColor();
    EXPECT_NEAR(s.getColor()[0], (50.0 + 52.0 + 47.0) / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.getLocation()[0], 10.0); // still the sum of rows
    s.normalizeLocation();
    EXPECT_NEAR(s.getLocation()[0], 10.0 / 3.0, 1e-12);
}

TEST(Segment, resetsKeepWhatTheyShould)
{
    Segment s = accumulated(kPixelsA);
    s.setPixelIndex(17);
    s.resetColor();
    EXPECT_EQ(s.getNoPixels(), 3);
    EXPECT_EQ(s.getColor(), Color::Zero());
    EXPECT_NE(s.getLocation()[0], 0.0);
    s.resetLocation();
    EXPECT_EQ(s.getNoPixels(), 3);
    EXPECT_EQ(s.getCenter(), Point5::Zero());
    s.reset();
    EXPECT_EQ(s.getNoPixels(), 0);
    EXPECT_EQ(s.getPixelIndex(), 17);
}

TEST(Segment, pixelCodesCoverTheWindowAroundTheTruncatedLocation)
{
    Segment s(1, point(0, 0, 0, 10.9, 3.2));
    EXPECT_EQ(s.getIndexFromPixel(10, 3), 112);
    EXPECT_EQ(s.getIndexFromPixel(3, -4), 0);
    EXPECT_EQ(s.getIndexFromPixel(17, 10), 224);
    for (int code = 0; code <= 224; ++code) {
        const Pixel p = s.getPixelFromIndex(static_cast<std::uint8_t>(code));
        EXPECT_LE(std::abs(p[0] - 10), 7);
        EXPECT_LE(std::abs(p[1] - 3), 7);
        EXPECT_EQ(s.getIndexFromPixel(p[0], p[1]), code);
    }
    EXPECT_EQ(Segment::getInitSize(), 7);
}

TEST(Segment, distancesWeighTheLocation)
{
    const Segment a(1, point(50, 0, 0, 10, 10));
    const Segment b(1, point(53, 4, 0, 13, 14));
    EXPECT_DOUBLE_EQ(a.computeLocationDistance(b), 25.0);
    EXPECT_DOUBLE_EQ(a.computeColorDistance(b), 25.0);
    EXPECT_DOUBLE_EQ(a.computeDistance(b), 25.0 + 25.0 * 25.0 / 49.0);
    EXPECT_DOUBLE_EQ(a.computeDistance(Color(53, 4, 0), 13, 14), a.computeDistance(b.getCenter()));
    EXPECT_DOUBLE_EQ(Segment::m_scale, 25.0 / 49.0);
}

TEST(Segment, mergeIsTheStatisticsOfTheUnion)
{
    std::vector<Point5> both = kPixelsA;
    both.insert(both.end(), kPixelsB.begin(), kPixelsB.end());
    const Segment merged = Segment::mergeSegments(accumulated(kPixelsA), accumulated(kPixelsB));
    expectStatistics(merged, both);
    EXPECT_EQ(merged.getPixelIndex(), -1);

    const Segment a = accumulated(kPixelsA);
    const Segment twice = Segment::mergeSegments(a, a);
    EXPECT_EQ(twice.getNoPixels(), 6);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(twice.getCenter()[k], a.getCenter()[k], 1e-12);
        EXPECT_NEAR(twice.getStddev()[k], a.getStddev()[k], 1e-12);
    }
}

TEST(Segment, colourVarianceCostIsTheUnionsTotalSquaredDeviation)
{
    const Segment p1(1, point(10, 20, 30, 0, 0));
    const Segment p2(1, point(14, 17, 30, 5, 5));
    EXPECT_DOUBLE_EQ(Segment::computeColorVarDistance(p1, p2), 25.0 / 2.0);

    const Segment a = accumulated(kPixelsA), b = accumulated(kPixelsB);
    const Segment u = Segment::mergeSegments(a, b);
    EXPECT_NEAR(Segment::computeColorVarDistance(a, b), u.getColorStddev() * u.getNoPixels(), 1e-9);
    EXPECT_DOUBLE_EQ(Segment::computeColorVarDistance(a, b), Segment::computeColorVarDistance(b, a));

    // Equal colour means: only the parts' own deviations count.
    Point5 var;
    var << 4, 1, 2, 9, 9;
    const Segment c(3, point(10, 20, 30, 0, 0), var), d(5, point(10, 20, 30, 50, 50), 2 * var);
    EXPECT_DOUBLE_EQ(Segment::computeColorVarDistance(c, d), 7.0 * 3 + 14.0 * 5);
}

TEST(Segment, concurrentAccumulationLosesNothing)
{
    Segment s;
    constexpr int kThreads = 8, kPerThread = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&s, t] {
            for (int i = 0; i < kPerThread; ++i)
                s.addPixel(Color(t, 1.0, 2.0), i % 16, 3.0);
        });
    for (auto& th : threads)
        th.join();
    // Integer-valued sums are exact in any order.
    EXPECT_EQ(s.getNoPixels(), kThreads * kPerThread);
    EXPECT_EQ(s.getCenter()[0], double(kPerThread) * (kThreads * (kThreads - 1) / 2));
    EXPECT_EQ(s.getCenter()[1], double(kThreads * kPerThread));
    EXPECT_EQ(s.getStddev()[2], 4.0 * kThreads * kPerThread);
    EXPECT_EQ(s.getCenter()[4], 3.0 * kThreads * kPerThread);
}
