#include "libzomra/feature/zomra_feature_stats.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/camera/CalibCamera.h>

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace zomra;

namespace {

struct Image
{
    std::uint64_t cameraId;
    int enabled;
    bool calibrated;
    bool excluded;
};

// A project of the given images; camera models 1 and 2 exist.
struct Project
{
    Param param;
    CameraImageVector cameras;

    explicit Project(const std::vector<Image>& images)
    {
        Inputs& inputs = param.inputs();
        inputs.cameras[1] = CameraData();
        inputs.cameras[2] = CameraData();
        for (const Image& i : images) {
            InputImage input;
            input.cameraId = i.cameraId;
            inputs.images.push_back(input);
            CameraImage c(CalibCamera(nullptr, ShutterGlobal));
            c.enabled = i.enabled;
            c.isCal = i.calibrated;
            c.isFeatureless = i.excluded;
            cameras.cameras.push_back(c);
        }
    }
};

} // namespace

TEST(FeatureStats, FiguresOverallAndPerCamera)
{
    // Camera 1: 5, 1, 9; camera 2: a disabled and an uncalibrated image;
    // camera 7 is not a model of the project.
    const Project p({{1, 2, true, false},
                     {1, 2, true, false},
                     {1, 2, true, false},
                     {2, 0, true, false},
                     {2, 2, false, false},
                     {7, 2, true, false},
                     {1, 2, true, true}});
    const std::vector<std::uint64_t> counts{5, 1, 9, 100, 200, 4, 1000};

    FeatureStats s;
    s.compute(p.param, p.cameras, counts, false);
    EXPECT_EQ(s.overall.median, 5.0); // 1 4 5 9: the upper middle value
    EXPECT_EQ(s.overall.mean, 19.0 / 4);
    EXPECT_EQ(s.overall.min, 1.0);
    EXPECT_EQ(s.overall.max, 9.0);
    ASSERT_EQ(s.perCamera.size(), 2u); // camera 2 counted nothing
    EXPECT_EQ(s.perCamera.at(1).median, 5.0);
    EXPECT_EQ(s.perCamera.at(1).mean, 5.0);
    EXPECT_EQ(s.perCamera.at(7).min, 0.0); // not seeded: starts from zeros
    EXPECT_EQ(s.perCamera.at(7).max, 4.0);

    s.compute(p.param, p.cameras, counts, true);
    EXPECT_EQ(s.overall.max, 200.0); // the excluded rig image still does not count
    EXPECT_EQ(s.perCamera.at(2).median, 200.0);
    EXPECT_EQ(s.perCamera.at(2).mean, 150.0);

    // More counts than images: the extra ones are ignored.
    std::vector<std::uint64_t> longer = counts;
    longer.push_back(5000);
    s.compute(p.param, p.cameras, longer, true);
    EXPECT_EQ(s.overall.max, 200.0);
}

TEST(FeatureStats, NothingCountedAndClear)
{
    const Project p({{1, 0, false, false}});
    FeatureStats s;
    s.compute(p.param, p.cameras, {0}, false);
    EXPECT_TRUE(s.perCamera.empty());
    EXPECT_EQ(s.overall.median, 0.0);
    EXPECT_EQ(s.overall.min, std::numeric_limits<double>::max());
    EXPECT_TRUE(s.empty());

    s.compute(p.param, p.cameras, {0}, true); // a zero count counts
    EXPECT_EQ(s.overall.min, 0.0);
    EXPECT_EQ(s.perCamera.size(), 1u);
    EXPECT_FALSE(s.empty());
    s.clear();
    EXPECT_EQ(s.overall.min, 0.0);
    EXPECT_TRUE(s.empty());

    std::ostringstream os;
    FeatureStats::stat_one_t one;
    one.median = 5;
    one.mean = 5.5;
    one.min = 1;
    one.max = 9;
    os << one;
    EXPECT_EQ(os.str(), "median 5, mean 5.5, min 1, max 9");
}
