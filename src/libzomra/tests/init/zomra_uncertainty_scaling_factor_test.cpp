#include "libzomra/init/zomra_uncertainty_scaling_factor.h"

#include "libzomra/init/zomra_camera_image_vector.h"

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace zomra;
using namespace zomra::calibrationUncertainties;

CameraImage calibrated(const Eigen::Vector3d& position)
{
    CameraImage c{CalibCamera(nullptr, ShutterGlobal)};
    c.calibCamera->ext().setTranslation(position, true);
    c.isCal = true;
    return c;
}

// Four calibrated single cameras on a line, 10 m apart.
CameraImageVector lineOfFour()
{
    CameraImageVector set;
    for (int i = 0; i < 4; ++i)
        set.cameras.push_back(calibrated(Eigen::Vector3d(10.0 * i, 0, 50)));
    return set;
}

TEST(UncertaintyScaling, FloorToDiscreteValues)
{
    const std::vector<std::pair<double, std::size_t>> cases = {
        {0.0, 0},     {0.5, 0},     {-3.0, 0},     {std::nan(""), 0}, {1.0, 1},     {4.99, 1},
        {5.0, 5},     {9.99, 5},    {10.0, 10},    {49.0, 10},        {50.0, 50},   {123.0, 100},
        {730.0, 500}, {1000.0, 1000}, {999.9999999, 500}, {1e15, 1000000000000000},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::size_t>::max()},
    };
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(impl::floorToDiscreteValues(x), expected) << x;
}

TEST(UncertaintyScaling, CamerasOnALine)
{
    // Every camera picks the squared distance 100: the distance is 10,
    // x = 0.5 * 10 / 0.02 = 250, rounded down to 100.
    EXPECT_EQ(computeUncertaintyScalingFactor(lineOfFour(), 0.02), 100u);
}

TEST(UncertaintyScaling, CamerasStandingTogetherArePassedOver)
{
    CameraImageVector set = lineOfFour();
    for (int i = 0; i < 4; ++i)
        set.cameras.push_back(calibrated(Eigen::Vector3d(10.0 * i + 0.1, 0, 50)));
    EXPECT_NEAR(impl::computeMedianNearestNeighborDistanceWithRigDetection(
                    [&] {
                        std::vector<Eigen::Vector3d> p;
                        for (const CameraImage& c : set.cameras)
                            p.push_back(c.calibCamera->ext().c);
                        return p;
                    }()),
                9.9, 1e-9);
    EXPECT_EQ(computeUncertaintyScalingFactor(set, 0.02), 100u);
}

TEST(UncertaintyScaling, OnlyCalibratedEnabledPrimaryCamerasCount)
{
    CameraImageVector set = lineOfFour();
    // One of the four is the primary camera of a rig: it counts.
    set.cameras[1].rigIndex = 0;
    set.cameras[1].rigCameraIndex = -1;
    // Cameras between the stations that would halve the distance.
    for (int kind = 0; kind < 4; ++kind) {
        CameraImage c = calibrated(Eigen::Vector3d(5.0 + 10.0 * (kind % 3), 0, 50));
        if (kind == 0) {
            c.rigIndex = 0;
            c.rigCameraIndex = 0;
        } else if (kind == 1) {
            c.enabled = 0;
        } else if (kind == 2) {
            c.isCal = false;
        } else {
            c.enabled = 1;
        }
        set.cameras.push_back(c);
    }
    // Distance 10: x = 500.
    EXPECT_EQ(computeUncertaintyScalingFactor(set, 0.01), 500u);

    // Enabled, it stands between two stations: distance 5, x = 250.
    set.cameras.back().enabled = 2;
    EXPECT_EQ(computeUncertaintyScalingFactor(set, 0.01), 100u);
}

TEST(UncertaintyScaling, DegenerateInputsGiveZero)
{
    EXPECT_EQ(computeUncertaintyScalingFactor(CameraImageVector(), 0.02), 0u);

    CameraImageVector one;
    one.cameras.push_back(calibrated(Eigen::Vector3d(0, 0, 0)));
    one.cameras.push_back(calibrated(Eigen::Vector3d(10, 0, 0)));
    one.cameras.back().isCal = false;
    {
        velkad::test::LogCapture log;
        EXPECT_EQ(computeUncertaintyScalingFactor(one, 0.02), 0u);
        EXPECT_TRUE(log.has(log::info, "Cannot compute nearest neighbor distance with no data"));
    }

    // A median sigma of 0 (or NaN) leaves no usable factor.
    EXPECT_EQ(computeUncertaintyScalingFactor(lineOfFour(), 0.0), 0u);
    EXPECT_EQ(computeUncertaintyScalingFactor(lineOfFour(), std::nan("")), 0u);
}

TEST(UncertaintyScaling, UnreasonablyLargeFactorsAreDropped)
{
    CameraImageVector set;
    for (int i = 0; i < 3; ++i)
        set.cameras.push_back(calibrated(Eigen::Vector3d(1000.0 * i, 0, 0)));

    const struct {
        double sigma;
        std::size_t expected;
        bool message;
    } cases[] = {
        {0.01, 50000, false},  // x = 50000
        {0.005, 0, true},      // x = 100000
        {0.001, 0, true},      // x = 500000
    };
    for (const auto& c : cases) {
        velkad::test::LogCapture log(log::info);
        const std::size_t rounded = c.expected ? c.expected : static_cast<std::size_t>(std::llround(500.0 / c.sigma));
        EXPECT_EQ(computeUncertaintyScalingFactor(set, c.sigma), c.expected) << c.sigma;
        EXPECT_EQ(log.has(log::info, QString("Uncertainty scaling factor %1 is unreasonably large, invalidating the results")
                                         .arg(rounded)),
                  c.message)
            << log.messages().join("\n").toStdString();
    }
}

} // namespace
