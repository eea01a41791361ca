#include "libzomra/init/zomra_run_feature.h"

#include "RasterFixtures.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/feature/zomra_pixel_converter.h"
#include "libzomra/io/zomra_gdal_streamer.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/features/FeatureRegistry.h>
#include <zomra/file/File.h>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cmath>
#include <random>

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::tempPath;
using velkad::test::writeRaster;

namespace {

const ibox_t kWhole(ipoint_t(0, 0), ipoint_t(0, 0));

// Random blobs on mid grey, values 0..1: enough structure for keypoints
// everywhere in the image.
RasterMatrix<float> texture(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(0.0f, float(w)), y(0.0f, float(h)), s(2.0f, 7.0f), a(-0.4f, 0.4f);
    RasterMatrix<float> t = RasterMatrix<float>::Constant(h, w, 0.5f);
    for (int b = 0; b < w * h / 150; ++b) {
        const float cx = x(rng), cy = y(rng), sigma = s(rng), amp = a(rng);
        const int reach = int(3 * sigma);
        for (int r = std::max(0, int(cy) - reach); r < std::min(h, int(cy) + reach); ++r)
            for (int c = std::max(0, int(cx) - reach); c < std::min(w, int(cx) + reach); ++c)
                t(r, c) += amp * std::exp(-((c - cx) * (c - cx) + (r - cy) * (r - cy)) / (2 * sigma * sigma));
    }
    return t.cwiseMax(0.0f).cwiseMin(1.0f);
}

RasterMatrix<unsigned char> bytes(const RasterMatrix<float>& t)
{
    return (t * 255.0f).array().round().cast<unsigned char>().matrix();
}

// An image of `bands` bands of texture at `path` (tif: values exact).
void writeTexture(const QString& path, DataType type, int w, int h, int bands)
{
    if (type == DByte) {
        std::vector<RasterMatrix<unsigned char>> b;
        for (int k = 0; k < bands; ++k)
            b.push_back(bytes(texture(w, h, 7u + unsigned(k))));
        ASSERT_TRUE(writeRaster(path, type, b));
    } else {
        std::vector<RasterMatrix<float>> b;
        for (int k = 0; k < bands; ++k)
            b.push_back(texture(w, h, 7u + unsigned(k)) * (type == DUInt16 ? 65535.0f : 1.0f));
        ASSERT_TRUE(writeRaster(path, type, b));
    }
}

struct Picture {
    int width = 0, height = 0;
    std::size_t bands = 0;
    ByteImage first;
};

Picture readPicture(const QString& path)
{
    Picture p;
    GDALStreamer in;
    if (!in.openRead(path))
        return p;
    p.width = in.workspace().width();
    p.height = in.workspace().height();
    p.bands = in.bands();
    in._read(p.first, 1, kWhole, 1.0, true, static_cast<unsigned char>(0));
    return p;
}

class RunFeature : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerMainFeatureDetectors();
        registerMainKeypointSelectors();
        registerMainDescriptorExtractors();
        registerMainTransforms();
    }

    FeatureSet set{FeatureSetSettings(2, DescriptorBitString, KeypointSelectorAutomatic, 0), QStringLiteral("LDAH"),
                   QStringLiteral("LDAH"), QStringLiteral("Default")};
};

} // namespace

TEST(RunFeatureResample, BilinearFollowsALinearRampIncludingTheExtrapolatedBorder)
{
    impl::GreyTile src(5, 7);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c)
            src(r, c) = float(2 * c + 3 * r);
    for (const double scale : {0.5, 0.8, 2.0}) {
        impl::GreyTile out(int(5 * scale) + 1, int(7 * scale) + 1);
        impl::resampleBilinear(src, out, scale);
        for (int i = 0; i < out.rows(); ++i)
            for (int j = 0; j < out.cols(); ++j)
                EXPECT_NEAR(out(i, j), 2.0 * j / scale + 3.0 * i / scale, 1e-4) << scale << " " << i << "," << j;
    }
    // Scale 0.5 takes every other pixel.
    impl::GreyTile half(3, 4);
    impl::resampleBilinear(src, half, 0.5);
    EXPECT_FLOAT_EQ(half(1, 2), src(2, 4));
}

// Scale 0.5: tiles are cut on the half-size image, keypoints come back in
// full-resolution pixels, and the descriptor histogram is made.
TEST_F(RunFeature, ColourImageAtHalfScaleGivesFullResolutionKeypoints)
{
    const QString path = tempPath("rgb.tif");
    writeTexture(path, DByte, 600, 400, 3);
    LogCapture log;
    ASSERT_TRUE(extract_features(set, 1, path, 0.5, 150, 100, {0.3, 0.4, 0.3}, DByte, 0, 255, QString(), QString(), 0,
                                 false));
    const auto& points = set.points2()[1];
    ASSERT_GT(points.size(), 20u);
    EXPECT_EQ(set.descriptors()[1].rows(), int(points.size()));
    float maxX = 0.0f, maxY = 0.0f;
    for (const auto& p : points) {
        EXPECT_GE(p.x(), 0.0f);
        EXPECT_LT(p.x(), 600.0f);
        EXPECT_GE(p.y(), 0.0f);
        EXPECT_LT(p.y(), 400.0f);
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    EXPECT_GT(maxX, 450.0f);
    EXPECT_GT(maxY, 300.0f);
    EXPECT_TRUE(set.points2()[0].empty());
    EXPECT_FALSE(log.hasPart(log::debug, "Using dynamic downscaling."));
    EXPECT_TRUE(log.has(log::info, QStringLiteral("%1 300x200x3 UInt8 RGB fscale 0.5 no. keypoints %2")
                                       .arg(path)
                                       .arg(points.size())))
        << log.messages(log::info).join("\n").toStdString();
}

// Tiles under 100 scaled pixels are not searched, but their pixels reach the
// normalised image and the thumbnail like every other tile's.
TEST_F(RunFeature, NarrowTilesAreWrittenButNotSearched)
{
    const QString path = tempPath("grey.tif");
    writeTexture(path, DFloat32, 350, 250, 1);
    const QString normalised = tempPath("n.png"), thumb = tempPath("t.png");
    ASSERT_TRUE(extract_features(set, 0, path, 1.0, 150, 150, {1.0}, DFloat32, 0.0, 1.0, normalised, thumb, 512,
                                 false));
    // Columns 300..349 form a strip of 50: no keypoint there.
    ASSERT_FALSE(set.points2()[0].empty());
    for (const auto& p : set.points2()[0])
        EXPECT_LT(p.x(), 300.0f);

    const Picture n = readPicture(normalised);
    ASSERT_EQ(n.width, 350);
    ASSERT_EQ(n.height, 250);
    EXPECT_EQ(n.bands, 1u);
    const RasterMatrix<float> source = texture(350, 250, 7u);
    auto mismatches = [&source](const Picture& picture) {
        int wrong = 0;
        for (int r = 0; r < 250; ++r)
            for (int c = 0; c < 350; ++c)
                wrong += std::abs(int(picture.first(r, c)) - int(255.0f * source(r, c))) > 1;
        return wrong;
    };
    EXPECT_EQ(mismatches(n), 0);

    // At scale 0.7 the full-resolution boxes of neighbouring tiles do not
    // meet exactly; the normalised image has no seam all the same.
    const QString seamless = tempPath("n07.png");
    ASSERT_TRUE(extract_features(set, 1, path, 0.7, 100, 100, {1.0}, DFloat32, 0.0, 1.0, seamless, QString(), 0,
                                 false));
    EXPECT_EQ(mismatches(readPicture(seamless)), 0);

    // The thumbnail (512 x 365) is filled up to its right edge.
    const Picture t = readPicture(thumb);
    ASSERT_EQ(t.width, 512);
    ASSERT_EQ(t.height, 365);
    EXPECT_GT(t.first.rightCols(60).cast<int>().sum(), 0);

    // An image smaller than one detection tile: no keypoints, success, and
    // still a complete normalised image.
    const QString tiny = tempPath("tiny.tif");
    writeTexture(tiny, DFloat32, 80, 60, 1);
    const QString tinyNormalised = tempPath("tn.png");
    ASSERT_TRUE(extract_features(set, 1, tiny, 1.0, 150, 150, {1.0}, DFloat32, 0.0, 1.0, tinyNormalised, QString(), 0,
                                 false));
    EXPECT_TRUE(set.points2()[1].empty());
    const Picture tn = readPicture(tinyNormalised);
    ASSERT_EQ(tn.width, 80);
    const RasterMatrix<float> tinySource = texture(80, 60, 7u);
    EXPECT_NEAR(int(tn.first(59, 79)), int(255.0f * tinySource(59, 79)), 1);
    EXPECT_NEAR(int(tn.first(30, 40)), int(255.0f * tinySource(30, 40)), 1);
}

// The converter follows the pixel type, the weights and the stretch flag;
// its colour or grey output shows in the normalised image's bands.
TEST_F(RunFeature, ConverterFollowsTypeWeightsAndStretch)
{
    struct Case {
        DataType type;
        int bands;
        std::vector<double> weights;
        bool stretch;
        bool dynamicLine;
        std::size_t outBands;
    };
    const Case cases[] = {
        {DByte, 3, {0.3, 0.4, 0.3}, true, false, 3}, {DByte, 1, {1.0}, false, false, 1},
        {DUInt16, 3, {0.3, 0.4, 0.3}, true, true, 3}, {DUInt16, 3, {0.3, 0.4, 0.3}, false, false, 3},
        {DUInt16, 1, {1.0}, true, true, 1},          {DFloat32, 2, {0.5, 0.5}, false, false, 1},
    };
    int k = 0;
    for (const Case& c : cases) {
        const QString path = tempPath(QStringLiteral("in%1.tif").arg(k));
        const QString out = tempPath(QStringLiteral("out%1.png").arg(k));
        ++k;
        writeTexture(path, c.type, 200, 150, c.bands);
        LogCapture log;
        ASSERT_TRUE(extract_features(set, 0, path, 1.0, 200, 150, c.weights, c.type, 0.0,
                                     c.type == DUInt16 ? 65535.0 : 1.0, out, QString(), 0, c.stretch))
            << k;
        EXPECT_EQ(log.has(log::debug, "Using dynamic downscaling."), c.dynamicLine) << k;
        EXPECT_EQ(readPicture(out).bands, c.outBands) << k;
        EXPECT_FALSE(set.points2()[0].empty()) << k;
    }
}

TEST_F(RunFeature, ExistingOutputsAreLeftAsTheyAre)
{
    const QString path = tempPath("grey.tif");
    writeTexture(path, DFloat32, 200, 150, 1);
    const QString normalised = velkad::test::putText(tempPath("n.png"), "mine");
    const QString thumb = velkad::test::putText(tempPath("t.png"), "mine too");
    LogCapture log;
    ASSERT_TRUE(extract_features(set, 0, path, 1.0, 200, 150, {1.0}, DFloat32, 0.0, 1.0, normalised, thumb, 512,
                                 false));
    EXPECT_FALSE(set.points2()[0].empty());
    EXPECT_EQ(velkad::test::fileText(normalised), "mine");
    EXPECT_EQ(velkad::test::fileText(thumb), "mine too");
    EXPECT_FALSE(log.hasPart(log::info, "Saving "));
}

// A failure before extraction starts leaves the image's keypoints as they
// were; a normalised image that cannot be produced fails the call and leaves
// no file behind.
TEST_F(RunFeature, FailuresAreReportedAndLeaveNoPartialOutput)
{
    const QString path = tempPath("grey.tif");
    writeTexture(path, DFloat32, 200, 150, 1);
    struct Case {
        QString image;
        std::vector<double> weights;
        QString normalised;
        QString error;
        bool untouched;
        double scale = 1.0;
    };
    const QString missing = tempPath("none.tif");
    const QString belowFile = path + "/n.png";
    const Case cases[] = {
        {missing, {1.0}, QString(), "Unable to open image <" + missing + ">", true},
        {path, {0.0}, QString(), "feature detection No non-zero weights", true},
        {path, {1.0}, belowFile, "Unable to write normalised image <" + belowFile + ">", false},
        {path, {1.0}, tempPath("n0.png"), "feature detection invalid keypoint image scale 0", true, 0.0},
    };
    for (const Case& c : cases) {
        set.points2()[0] = {Eigen::Vector3f(1, 2, 3)};
        LogCapture log;
        EXPECT_FALSE(extract_features(set, 0, c.image, c.scale, 200, 150, c.weights, DFloat32, 0.0, 1.0, c.normalised,
                                      QString(), 0, false));
        EXPECT_TRUE(log.hasPart(log::error, c.error)) << c.error.toStdString();
        if (c.untouched)
            EXPECT_EQ(set.points2()[0].size(), 1u) << c.error.toStdString();
    }
    EXPECT_FALSE(file::exists(belowFile));
    EXPECT_FALSE(file::exists(tempPath("n0.png")));
    EXPECT_TRUE(QFileInfo(path).isFile());
}
