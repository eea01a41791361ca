#include "libzomra/init/zomra_image_histogram_generator.h"

#include "ImageProjectFixture.h"
#include "RasterFixtures.h"

#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/framework/ApplicationStateService.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace zomra;
using velkad::test::constant;
using velkad::test::ImageProject;
using velkad::test::writeRaster;

namespace {

using FloatBands = std::vector<RasterMatrix<float>>;

// A 4 x 2 band with the values 0 .. 7, or 0 .. 3 twice.
RasterMatrix<float> values(int period)
{
    RasterMatrix<float> m(2, 4);
    for (int i = 0; i < 8; ++i)
        m(i / 4, i % 4) = float(i % period);
    return m;
}

CameraData camera(DataType type, bool withRange, double min, double max, bool stretching)
{
    CameraData c;
    if (withRange)
        c.params.pixelRanges.push_back({type, min, max});
    c.params.setUsesDynamicHistogramStreching(type, stretching);
    return c;
}

} // namespace

TEST(ImageHistogramGenerator, NeedOfAHistogram)
{
    struct Case {
        DataType type;
        bool withRange;
        double min, max;
        bool stretching;
        bool needed;
    };
    const Case cases[] = {
        {DByte, false, 0, 0, false, false},   {DUInt16, false, 0, 0, false, false},
        {DUInt12, false, 0, 0, false, false}, {DFloat32, false, 0, 0, false, true},
        {DInt16, false, 0, 0, false, true},   {DFloat32, true, 0, 1, false, false},
        {DFloat32, false, 0, 0, true, false}, {DFloat32, true, 3, 3, false, true},
        {DByte, true, 7, 7, true, false},
    };
    for (const auto& c : cases) {
        double min = -1, max = -1;
        EXPECT_EQ(ImageHistogramGenerator::shouldDoHistogram(camera(c.type, c.withRange, c.min, c.max, c.stretching),
                                                             c.type, &min, &max),
                  c.needed)
            << c.type << " " << c.withRange << " " << c.stretching;
    }
    double min = -1, max = -1;
    ImageHistogramGenerator::shouldDoHistogram(camera(DUInt12, false, 0, 0, false), DUInt12, &min, nullptr);
    ImageHistogramGenerator::shouldDoHistogram(camera(DUInt12, false, 0, 0, false), DUInt12, nullptr, &max);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 4095.0);
}

// Two enabled images of one camera and data type add up in one histogram;
// a disabled image and an image whose camera gives a range take no part.
TEST(ImageHistogramGenerator, GathersOneHistogramPerCombination)
{
    ImageProject p;
    const auto thermal = p.addCamera("thermal", 4, 2);
    const auto ranged = p.addCamera("ranged", 4, 2, DFloat32, 0.0, 1.0);
    const auto a = p.addImage("a.tif", thermal, DFloat32, 2);
    const auto b = p.addImage("b.tif", thermal, DFloat32, 2);
    p.addImage("off.tif", thermal, DFloat32, 2, false); // never written: must not be opened
    const auto r = p.addImage("r.tif", ranged, DFloat32, 1);
    ASSERT_TRUE(writeRaster(p.param.inputs().image(a).path, DFloat32, FloatBands{constant<float>(4, 2, 5.0f), values(8)}));
    ASSERT_TRUE(writeRaster(p.param.inputs().image(b).path, DFloat32, FloatBands{constant<float>(4, 2, 5.0f), values(4)}));
    ASSERT_TRUE(writeRaster(p.param.inputs().image(r).path, DFloat32, FloatBands{values(8)}));

    velkad::test::LogCapture log(log::info);
    ImageHistogramGenerator gen(p.param, p.cameras);
    ASSERT_TRUE(Worker::manage(gen, "Gather image information", 1));
    EXPECT_EQ(gen.steps().size(), 3u);
    EXPECT_TRUE(log.has(log::info, "Camera 'thermal_4x2' has 0 bands: , weights: [ 0.333333 0.333333 0.333333 ]"));
    EXPECT_TRUE(log.has(log::info, "Camera 'ranged_4x2' has 0 bands: , weights: [ 0.333333 0.333333 0.333333 ]"));

    ASSERT_EQ(gen.histograms.size(), 1u);
    const image_histogram_t& h = gen.histograms.at({thermal, DFloat32});
    ASSERT_EQ(h.bands.size(), 2u);
    EXPECT_EQ(h.bestBand, 1u);
    EXPECT_EQ(h.bands[0], (std::map<float, double>{{5.0f, 1.0}}));
    // Band 2 over 16 pixels: 0..3 three times each, 4..7 once each.
    ASSERT_EQ(h.bands[1].size(), 8u);
    EXPECT_DOUBLE_EQ(h.bands[1].at(0.0f), 3.0 / 16);
    EXPECT_DOUBLE_EQ(h.bands[1].at(3.0f), 12.0 / 16);
    EXPECT_DOUBLE_EQ(h.bands[1].at(7.0f), 1.0);
}

TEST(ImageHistogramGenerator, ImagesWithNormalisedFilesAreNotGatheredAgain)
{
    ImageProject p;
    const auto thermal = p.addCamera("thermal", 4, 2);
    const auto a = p.addImage("a.tif", thermal, DFloat32, 1);
    const auto b = p.addImage("b.tif", thermal, DFloat32, 1);
    velkad::test::putFile(normalisedImagePath(p.param, a), "jpeg");

    ImageHistogramGenerator gen(p.param, p.cameras);
    unsigned long steps = 0;
    ASSERT_TRUE(gen.do_init(steps));
    EXPECT_EQ(steps, 3u); // one image lacks its file: both are gathered

    velkad::test::putFile(normalisedImagePath(p.param, b), "jpeg");
    ASSERT_TRUE(gen.do_init(steps));
    EXPECT_EQ(steps, 0u);
    EXPECT_TRUE(gen.histograms.empty());
}

// An image that cannot be opened records failure 7 and ends the worker.
TEST(ImageHistogramGenerator, UnreadableImageFailsTheRun)
{
    ImageProject p;
    const auto thermal = p.addCamera("thermal", 4, 2);
    p.addImage("missing.tif", thermal, DFloat32, 1);
    serviceApplicationState()->clearProcFailure();

    velkad::test::LogCapture log(log::error);
    ImageHistogramGenerator gen(p.param, p.cameras);
    EXPECT_FALSE(Worker::manage(gen, "Gather image information", 1));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 7);
    EXPECT_EQ(serviceApplicationState()->procFailArg(0), velkad::test::tempPath("missing.tif"));
    EXPECT_TRUE(log.hasPart(log::error, "Cannot open image " + velkad::test::tempPath("missing.tif") + ". "));
    serviceApplicationState()->clearProcFailure();
}

TEST(ImageHistogramGenerator, BandChoice)
{
    ImageProject p;
    ImageHistogramGenerator gen(p.param, p.cameras);
    const auto best = [&](const band_histograms_t& bands) {
        gen.histograms[{0, DFloat32}] = image_histogram_t{bands, 0};
        EXPECT_TRUE(gen.doFindBestBand(0, DFloat32));
        return gen.histograms[{0, DFloat32}].bestBand;
    };
    const std::map<float, double> flat{{2.0f, 10.0}}, spread{{0.0f, 1.0}, {4.0f, 1.0}},
        wide{{0.0f, 1.0}, {1.0f, 1.0}, {8.0f, 1.0}};
    EXPECT_EQ(best({flat, flat, flat}), 2u);       // all constant: the last band
    EXPECT_EQ(best({spread, spread}), 1u);         // equal scores: the later band
    EXPECT_EQ(best({wide, spread, flat}), 0u);
    EXPECT_EQ(best({flat, {}}), 0u);               // an empty band is never chosen
    EXPECT_EQ(best({}), 0u);

    gen.histograms[{0, DFloat32}] = image_histogram_t{{wide}, 0};
    gen.doFindBestBand(0, DFloat32);
    const auto& shares = gen.histograms[{0, DFloat32}].bands[0];
    EXPECT_EQ(shares, (std::map<float, double>{{0.0f, 1.0 / 3}, {1.0f, 2.0 / 3}, {8.0f, 1.0}}));
}

// No-data samples (NaN) have no order and are left out of the counts.
TEST(ImageHistogramGenerator, NoDataSamplesAreNotCounted)
{
    ImageProject p;
    RasterMatrix<float> band = values(8);
    band(0, 1) = std::nanf("");
    const QString path = velkad::test::tempPath("nan.tif");
    ASSERT_TRUE(writeRaster(path, DFloat32, FloatBands{band}));
    ImageHistogramGenerator gen(p.param, p.cameras);
    image_histogram_t h;
    ASSERT_TRUE(gen.extractColorhist(path, h));
    ASSERT_EQ(h.bands.size(), 1u);
    EXPECT_EQ(h.bands[0].size(), 7u);
    EXPECT_EQ(h.bands[0].count(1.0f), 0u);
}
