#include "libzomra/init/zomra_camera_filter.h"

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"

#include <velkad/test/LogCapture.h>
#include "params/InputsFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zomra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Shot {
    double x, y;
    double gyro;
    bool geo = true;
    int state = 2;
};

// A project whose camera i belongs to input image i; input images are
// enabled exactly when their camera's state is 2 or 3.
struct Project {
    Param param;
    CameraImageVector cameras;

    Project(const std::vector<Shot>& shots, double targetDist)
    {
        param.initial().targetCameraDist = targetDist;
        for (std::size_t i = 0; i < shots.size(); ++i) {
            const Shot& s = shots[i];
            const QString path = QStringLiteral("/img/%1.jpg").arg(i);
            InputImage in = velkad::test::image(path);
            in.exif.gyroRate = s.gyro;
            in.enabled = s.state == 2 || s.state == 3;
            param.inputs().images.push_back(in);

            CameraImage c(CalibCamera(nullptr, ShutterGlobal));
            c.setPath(path);
            if (s.geo)
                c.setXyzPos(s.x, s.y, 50.0);
            c.enabled = s.state;
            cameras.cameras.push_back(c);
        }
    }

    std::vector<int> states() const
    {
        std::vector<int> out;
        for (const CameraImage& c : cameras.cameras)
            out.push_back(c.enabled);
        return out;
    }
    std::vector<bool> inputFlags() const
    {
        std::vector<bool> out;
        for (const InputImage& i : param.inputs().images)
            out.push_back(i.enabled);
        return out;
    }
    void filter() { filterCamerasWithGyroRate(param, cameras); }
};

TEST(CameraFilter, KeepsTheLowestGyroRatePerCell)
{
    struct Case {
        const char* name;
        std::vector<Shot> shots;
        double dist;
        std::vector<int> states;
        const char* summary;
    } cases[] = {
        {"one image per cell",
         {{0, 0, 0.4}, {10, 0, 0.4}, {20, 0, 0.4}, {30, 0, 0.4}, {0, 30, 0.4}, {30, 30, 0.4}},
         7.5,
         {2, 2, 2, 2, 2, 2},
         "Filter: eliminated 0 of 6 cameras"},
        {"the lower rate wins", {{0, 0, 0.5}, {1, 1, 0.3}, {40, 0, 0.2}}, 20.0, {1, 2, 2},
         "Filter: eliminated 1 of 3 cameras"},
        {"equal rates: the first wins", {{0, 0, 0.3}, {1, 1, 0.3}, {40, 0, 0.2}}, 20.0, {2, 1, 2},
         "Filter: eliminated 1 of 3 cameras"},
        // dx = 20, d = 10: two columns; x = 20 belongs to the last one.
        {"the maximum falls into the last column", {{0, 0, 0.5}, {10, 0, 0.9}, {20, 0, 0.1}}, 10.0, {2, 1, 2},
         "Filter: eliminated 1 of 3 cameras"},
        // y spreads less than half a cell: one row instead of none.
        {"a flat axis is one cell", {{0, 0, 0.5}, {0.5, 0, 0.2}, {30, 0, 0.7}}, 10.0, {1, 2, 2},
         "Filter: eliminated 1 of 3 cameras"},
        {"a single geotag", {{5, 5, 0.5}, {0, 0, 0.1, false}}, 10.0, {2, 1}, "Filter: eliminated 1 of 2 cameras"},
        // A rate that is not a number neither stops the filter nor wins a cell.
        {"NaN rate", {{0, 0, kNaN}, {1, 0, 0.9}, {40, 0, kNaN}}, 20.0, {1, 2, 1},
         "Filter: eliminated 2 of 3 cameras"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project p(c.shots, c.dist);
        velkad::test::LogCapture log;
        p.filter();
        EXPECT_EQ(p.states(), c.states);
        std::vector<bool> flags;
        for (int s : c.states)
            flags.push_back(s == 2);
        EXPECT_EQ(p.inputFlags(), flags);
        ASSERT_FALSE(log.messages(log::info).isEmpty());
        EXPECT_EQ(log.messages(log::info).back(), c.summary);
    }
}

TEST(CameraFilter, LeavesDisabledAndCalibrationImagesAlone)
{
    // Cell around (0, 0): a user-disabled image with the lowest rate, a
    // calibration image, an image sorted out by an earlier run; no geotag on
    // the last one.
    Project p({{0, 0, 0.1, true, 0}, {1, 0, 0.2, true, 3}, {2, 0, 0.3, true, 1}, {3, 0, 0.4},
               {0, 0, 0.05, false}},
              20.0);
    velkad::test::LogCapture log;
    p.filter();
    EXPECT_EQ(p.states(), (std::vector<int>{0, 3, 2, 1, 1}));
    EXPECT_EQ(p.inputFlags(), (std::vector<bool>{false, true, true, false, false}));
    EXPECT_TRUE(log.has(log::warning, "Gyro filter: image 4.jpg does not have GPS, ignoring."));
    EXPECT_TRUE(log.has(log::info, "Filter: eliminated 2 of 3 cameras"));
}

TEST(CameraFilter, ChangesNothingWhenItCannotDecide)
{
    struct Case {
        const char* name;
        std::vector<Shot> shots;
        double dist;
        std::size_t extraInputs;
        const char* warning;
    } cases[] = {
        {"a geotagged image without gyro rate",
         {{0, 0, 0.3, true, 1}, {1, 0, 0.0, false}, {50, 0, 0.2}, {60, 0, 0.0}, {70, 0, 0.1}},
         20.0,
         0,
         "Gyro filter: image 3.jpg does not have a gyro rate. Stop."},
        {"no geotag at all", {{0, 0, 0.3, false}, {0, 0, 0.2, false, 1}}, 20.0, 0,
         "Gyro filter: no image has GPS, nothing filtered."},
        {"no distance", {{0, 0, 0.3}, {1, 0, 0.2}}, 0.0, 0,
         "Gyro filter: invalid target camera distance 0, nothing filtered."},
        {"more inputs than cameras", {{0, 0, 0.3}, {1, 0, 0.2}}, 20.0, 1,
         "Gyro filter: 2 cameras for 3 input images, nothing filtered."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project p(c.shots, c.dist);
        for (std::size_t k = 0; k < c.extraInputs; ++k)
            p.param.inputs().images.push_back(velkad::test::image(QStringLiteral("/img/extra%1.jpg").arg(k)));
        const std::vector<int> states = p.states();
        const std::vector<bool> flags = p.inputFlags();
        velkad::test::LogCapture log;
        p.filter();
        EXPECT_EQ(p.states(), states);
        EXPECT_EQ(p.inputFlags(), flags);
        EXPECT_TRUE(log.has(log::warning, c.warning)) << log.messages().join("\n").toStdString();
        EXPECT_FALSE(log.hasPart(log::info, "Filter: eliminated"));
    }
}

TEST(CameraFilter, LargeExtentWithATinyDistanceStaysCheap)
{
    // 4e10 x 4e10 cells if the grid were dense.
    Project p({{0, 0, 0.5}, {1e6, 1e6, 0.4}, {1e-3, 0, 0.3}}, 5e-5);
    p.filter();
    EXPECT_EQ(p.states(), (std::vector<int>{2, 2, 2}));
}

// Cameras along x with the given gaps; every camera eligible.
Project line(const std::vector<double>& gaps)
{
    std::vector<Shot> shots{{0, 0, 0.1}};
    double x = 0;
    for (double g : gaps)
        shots.push_back({x += g, 0, 0.1});
    return Project(shots, 10.0);
}

TEST(CameraFilter, MedianOfConsecutiveDistances)
{
    const Project four = line({1, 5, 2, 4});
    EXPECT_EQ(medianGPSCameraDistance(four.param.inputs(), four.cameras), 0.0);
    const Project five = line({1, 5, 2, 4, 3});
    EXPECT_EQ(medianGPSCameraDistance(five.param.inputs(), five.cameras), 3.0);
    // An even count gives the upper of the two middle values.
    const Project six = line({1, 5, 2, 4, 3, 6});
    EXPECT_EQ(medianGPSCameraDistance(six.param.inputs(), six.cameras), 4.0);
    const Project none = line({});
    EXPECT_EQ(medianGPSCameraDistance(none.param.inputs(), none.cameras), 0.0);
}

TEST(CameraFilter, MedianSkipsIneligibleCameras)
{
    Project p = line({1, 100, 5, 100, 100, 2, 4, 100, 3});
    // Distances 1, 5, 2, 4, 3 between the eligible ones once these go:
    p.cameras[2].hasGeo = false;
    p.cameras[4].enabled = 1;
    p.cameras[5].rigIndex = 0; // secondary rig camera
    p.cameras[5].rigCameraIndex = 0;
    p.cameras[8].enabled = 0;
    p.cameras[0].rigIndex = 0; // primary rig camera: eligible
    // Positions: make the gaps across the skipped cameras add up.
    const double xs[] = {0, 1, 0, 6, 0, 0, 8, 12, 0, 15};
    for (int i = 0; i < 10; ++i)
        p.cameras[i].xyzPos.x() = xs[i];
    EXPECT_EQ(medianGPSCameraDistance(p.param.inputs(), p.cameras), 3.0);
    p.cameras[9].enabled = 0; // four distances left
    EXPECT_EQ(medianGPSCameraDistance(p.param.inputs(), p.cameras), 0.0);
}

TEST(CameraFilter, GeoDistanceUsesTheHeightValueWhenBothHaveOne)
{
    Project p({{0, 0, 0.1}, {3, 0, 0.1, false, 0}, {0, 12, 0.1}}, 10.0);
    p.cameras[1].xyzPos = Eigen::Vector3d(3, 0, 999); // flags and z are not looked at
    EXPECT_DOUBLE_EQ(computeGEODistance(p.param.inputs(), p.cameras, 0, 1), 3.0);
    p.param.inputs().images[0].exif.altitude = 10.0;
    p.param.inputs().images[1].exif.altitude = 14.0;
    EXPECT_DOUBLE_EQ(computeGEODistance(p.param.inputs(), p.cameras, 0, 1), 5.0);
    EXPECT_DOUBLE_EQ(computeGEODistance(p.param.inputs(), p.cameras, 1, 0), 5.0);
    // Without a height value on one side the pair is measured horizontally.
    EXPECT_DOUBLE_EQ(computeGEODistance(p.param.inputs(), p.cameras, 0, 2), 12.0);
    EXPECT_THROW(computeGEODistance(p.param.inputs(), p.cameras, 0, 3), std::out_of_range);
}

} // namespace
} // namespace zomra
