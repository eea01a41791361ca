#include "libzomra/init/zomra_feature_processing.h"

#include "ImageProjectFixture.h"
#include "RasterFixtures.h"

#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/feature/zomra_pixel_converter.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/file/File.h>
#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ServiceRecorders.h>

#include <gtest/gtest.h>

#include <random>

using namespace zomra;
using velkad::test::ImageProject;
using velkad::test::LogCapture;
using velkad::test::tempPath;

namespace {

const ibox_t kWhole(ipoint_t(0, 0), ipoint_t(0, 0));

// Random dark and light squares on mid grey, 8-bit.
RasterMatrix<unsigned char> squares(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> x(0, w - 1), y(0, h - 1), s(3, 12), v(0, 255);
    RasterMatrix<unsigned char> t = RasterMatrix<unsigned char>::Constant(h, w, 128);
    for (int b = 0; b < w * h / 120; ++b) {
        const int cx = x(rng), cy = y(rng), side = s(rng);
        const auto value = static_cast<unsigned char>(v(rng));
        for (int r = cy; r < std::min(h, cy + side); ++r)
            for (int c = cx; c < std::min(w, cx + side); ++c)
                t(r, c) = value;
    }
    return t;
}

// A three-band 8-bit picture at path (the format follows the path).
void writeColour(const QString& path, int w, int h, unsigned seed)
{
    ASSERT_TRUE(velkad::test::writeRaster(path, DByte, std::vector<RasterMatrix<unsigned char>>{
                                                           squares(w, h, seed), squares(w, h, seed + 1),
                                                           squares(w, h, seed + 2)}));
}

class FeatureProcessingTest : public ::testing::Test {
protected:
    servicetest::ScopedFreshServices fresh;
    ImageProject p;
    std::uint64_t camera = 0;

    void SetUp() override
    {
        getProcessingResources()->setMaxCPUs(4);
        getProcessingResources()->setMaxRAMGB(4);
        camera = p.addCamera(QStringLiteral("cam"), 320, 240);
        p.param.initial().imageScale = 1.0;
        makeFirstStepDirs(p.param);
    }

    // An 8-bit colour image of the camera, its file written unless asked not to.
    std::uint64_t addColour(const QString& name, bool enabled = true, bool write = true)
    {
        const std::uint64_t i = p.addImage(name, camera, DByte, 3, enabled);
        if (write)
            writeColour(p.param.inputs().image(i).path, 320, 240, unsigned(10 * i + 1));
        return i;
    }
};

} // namespace

// Disabled images, images that have keypoints and images their rig excludes
// are skipped without reading; the others get keypoints and a thumbnail.
TEST_F(FeatureProcessingTest, ExtractsOnlyTheImagesThatNeedKeypoints)
{
    const auto a = addColour("a.tif");
    const auto disabled = addColour("off.tif", false, false);
    const auto known = addColour("known.tif", true, false);
    const auto excluded = addColour("rig.tif", true, false);
    const auto b = addColour("b.tif");
    p.cameras[excluded].isFeatureless = true;

    FeatureManager manager(p.param);
    FeatureSet& set = *manager.getSet();
    set.points2()[known] = {Eigen::Vector3f(5, 5, 2)};

    servicetest::ProgressRecorder progress;
    FeatureProcessing worker(p.param, p.cameras, set, -1);
    ASSERT_TRUE(Worker::manage(worker, "Computing keypoints", 2));

    std::vector<std::uint32_t> processed = worker.processedImages;
    std::sort(processed.begin(), processed.end());
    EXPECT_EQ(processed, (std::vector<std::uint32_t>{std::uint32_t(a), std::uint32_t(b)}));
    EXPECT_GT(set.size(a), 20u);
    EXPECT_GT(set.size(b), 20u);
    EXPECT_EQ(set.size(disabled), 0u);
    EXPECT_EQ(set.size(excluded), 0u);
    EXPECT_EQ(set.size(known), 1u);
    EXPECT_EQ(progress.currentImages().size(), 2u);
    EXPECT_TRUE(file::exists(thumbnailImagePath(p.param, a)));
    EXPECT_FALSE(file::exists(thumbnailImagePath(p.param, disabled)));

    // A second run finds nothing to do and appends nothing.
    ASSERT_TRUE(Worker::manage(worker, "Computing keypoints", 2));
    EXPECT_EQ(worker.processedImages.size(), 2u);
}

// The thread budget: half the processing CPUs per parallel image, never 0;
// a given count stays.
TEST_F(FeatureProcessingTest, ThreadBudgetIsAtLeastOne)
{
    addColour("a.tif", true, false);
    FeatureManager manager(p.param);
    struct Case {
        int cpus;
        int threads;
        QString total;
    };
    for (const Case& c : {Case{1, -1, "1"}, Case{1, 0, "1"}, Case{4, 5, "5"}}) {
        getProcessingResources()->setMaxCPUs(c.cpus);
        LogCapture log;
        FeatureProcessing worker(p.param, p.cameras, *manager.getSet(), c.threads);
        EXPECT_TRUE(log.has(log::info, "Feature Processing: optimal total number of threads = " + c.total))
            << c.cpus << " " << c.threads << "\n"
            << log.messages(log::info).join("\n").toStdString();
    }
}

// An image normalised from its histogram is read from its normalised 8-bit
// picture with one weight; the image file itself is not read.
TEST_F(FeatureProcessingTest, HistogramImagesAreReadFromTheirNormalisedPicture)
{
    const std::uint64_t thermal = p.addCamera(QStringLiteral("thermal"), 320, 240);
    p.setWeights(thermal, {0.2, 0.3, 0.5});
    const std::uint64_t i = p.addImage("t.tif", thermal, DFloat32, 3);
    ASSERT_FALSE(p.param.inputs().image(i).isStandard());
    const QString jpeg = normalisedImagePath(p.param, i);
    ASSERT_TRUE(velkad::test::writeRaster(jpeg, DByte, std::vector<RasterMatrix<unsigned char>>{squares(320, 240, 3)}));

    FeatureManager manager(p.param);
    FeatureProcessing worker(p.param, p.cameras, *manager.getSet(), 1);
    ASSERT_TRUE(Worker::manage(worker, "Computing keypoints", 1));
    EXPECT_GT(manager.getSet()->size(i), 20u);
}

TEST_F(FeatureProcessingTest, UnreadableImageFailsItsStepAndNamesIt)
{
    const auto good = addColour("good.tif");
    const auto bad = addColour("gone.tif", true, false);
    FeatureManager manager(p.param);
    FeatureProcessing worker(p.param, p.cameras, *manager.getSet(), 1);
    EXPECT_FALSE(Worker::manage(worker, "Computing keypoints", 1));
    EXPECT_EQ(worker.message(), "Unable to extract keypoints from image <" + p.param.inputs().image(bad).path + ">.");
    EXPECT_EQ(worker.processedImages, (std::vector<std::uint32_t>{std::uint32_t(good)}));
}

// The diagnostic picture goes to the project's temporary folder, never
// beside the user's image; each keypoint becomes a red ring.
TEST_F(FeatureProcessingTest, ShowFeaturesDrawsIntoTheProjectNotBesideTheImage)
{
    const auto i = addColour("pic.tif", true);
    FeatureManager manager(p.param);
    FeatureSet& set = *manager.getSet();
    set.points2()[i] = {Eigen::Vector3f(100.2f, 50.7f, 6.9f)};
    FeatureProcessing worker(p.param, p.cameras, set, 1);
    worker.showFeatures(i);

    const QString out = FeatureProcessing::featureDrawingPath(p.param, i);
    ASSERT_TRUE(out.startsWith(tempDir(p.param)));
    ASSERT_TRUE(file::exists(out));
    EXPECT_FALSE(file::exists(p.param.inputs().image(i).path + ".feature.out.png"));

    GDALStreamer in;
    ASSERT_TRUE(in.openRead(out));
    ColourImage picture;
    ASSERT_TRUE(in.readRGB(picture, kWhole, 1.0, true, 0u));
    ASSERT_EQ(picture.cols(), 320);
    ASSERT_EQ(picture.rows(), 240);
    // Centre (100, 51), radius 6.
    EXPECT_EQ(picture(51, 106) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(picture(45, 100) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(picture(57, 100) & 0xFFFFFFu, 0xFF0000u);

    // Without a results directory nothing is written anywhere.
    EXPECT_TRUE(FeatureProcessing::featureDrawingPath(Param(), 0).isEmpty());
}

// The keypoint stage: extraction and keypoint file on the first run, the
// file's keypoints on the next; a file of other images is not used.
TEST_F(FeatureProcessingTest, StageWritesTheKeypointFileAndReusesIt)
{
    const auto a = addColour("a.tif");
    const auto b = addColour("b.tif");
    std::vector<std::uint32_t> processed;
    std::unique_ptr<FeatureManager> first = computeKeypoints(p.param, p.cameras, &processed);
    ASSERT_TRUE(first);
    EXPECT_EQ(processed.size(), 2u);
    const QString path = featuresPath(p.param);
    ASSERT_TRUE(file::exists(path));
    const QByteArray written = velkad::test::fileBytes(path);

    LogCapture log;
    std::unique_ptr<FeatureManager> again = computeKeypoints(p.param, p.cameras, &processed);
    ASSERT_TRUE(again);
    EXPECT_TRUE(processed.empty());
    EXPECT_EQ(again->getSet()->size(a), first->getSet()->size(a));
    EXPECT_EQ(again->getSet()->size(b), first->getSet()->size(b));
    EXPECT_EQ(velkad::test::fileBytes(path), written);
    EXPECT_FALSE(log.hasPart(log::info, "Feature Processing"));

    // Another project of as many images in the same place: the file does not
    // describe its images, so every image is extracted again.
    ImageProject other;
    const std::uint64_t otherCamera = other.addCamera(QStringLiteral("cam"), 320, 240);
    other.param.initial().imageScale = 1.0;
    other.addImage("a.tif", otherCamera, DByte, 3);
    const std::uint64_t c = other.addImage("c.tif", otherCamera, DByte, 3);
    writeColour(other.param.inputs().image(c).path, 320, 240, 99);
    ASSERT_EQ(featuresPath(other.param), path);
    std::unique_ptr<FeatureManager> fresh = computeKeypoints(other.param, other.cameras, &processed);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(processed.size(), 2u);
    EXPECT_EQ(fresh->getSet()->paths().at(int(c)), other.param.inputs().image(c).path);
    EXPECT_GT(fresh->getSet()->size(c), 20u);
}

TEST_F(FeatureProcessingTest, StageFailureIsRecordedAndNoFileIsWritten)
{
    addColour("a.tif");
    const auto gone = addColour("gone.tif", true, false);
    EXPECT_FALSE(computeKeypoints(p.param, p.cameras));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 1);
    EXPECT_EQ(serviceApplicationState()->procFailArg(0),
              "Unable to extract keypoints from image <" + p.param.inputs().image(gone).path + ">.");
    EXPECT_FALSE(file::exists(featuresPath(p.param)));

    // An image gathered into a histogram that cannot be opened stops the
    // stage before any extraction, with the histogram worker's failure.
    const std::uint64_t thermal = p.addCamera(QStringLiteral("thermal"), 320, 240);
    p.addImage("cold.tif", thermal, DFloat32, 1);
    serviceApplicationState()->clearProcFailure();
    std::vector<std::uint32_t> processed{7};
    EXPECT_FALSE(computeKeypoints(p.param, p.cameras, &processed));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 7);
    EXPECT_TRUE(processed.empty());
}
