#include "libzomra/init/zomra_camera_image_vector.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"

#include <velkad/test/LogCapture.h>

#include <velkad/test/TestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace zomra {
namespace {

using velkad::test::EigenNear;

constexpr double kPi = 3.14159265358979323846;
const Eigen::Vector3d kOffset(1000.0, 2000.0, 300.0);

ProcCoordConverter converterWithOffset()
{
    ProcCoordConverter conv;
    conv.outCS.offset = kOffset;
    return conv;
}

// A calibrated image whose pose sits at `pose` (processing frame) and whose
// geotag, in output coordinates, is pose + offset + error.
CameraImage image(const Eigen::Vector3d& pose, const Eigen::Vector3d& error, double inlierProbability = 1.0)
{
    CameraImage c(CalibCamera(nullptr, ShutterGlobal));
    c.calibCamera->ext().setTranslation(pose, true);
    c.setXyzPos(pose + kOffset + error);
    c.isCal = true;
    c.xyzAccuracy = Eigen::Vector3d(1.0, 1.0, 2.0);
    c.gpsInlierProbability = inlierProbability;
    return c;
}

struct GeoTagError {
    Eigen::Vector3d meanAcc = Eigen::Vector3d::Constant(9), sigmaAcc = meanAcc, rmsAcc = meanAcc;
    std::vector<double> lower{7.0}, upper{7.0};
    std::vector<Eigen::Vector3d> bins{Eigen::Vector3d::Constant(9)};
    Eigen::Vector3d mean = meanAcc, sigma = meanAcc, rms = meanAcc;
    std::vector<double> multiples{9.0};
    std::vector<Eigen::Vector3d> within{Eigen::Vector3d::Constant(9)};
    std::uint64_t geotagged = 99, outliers = 99;

    explicit GeoTagError(const CameraImageVector& set)
    {
        set.computeGeoTagError(converterWithOffset(), meanAcc, sigmaAcc, rmsAcc, lower, upper, bins, mean, sigma, rms,
                               multiples, within, geotagged, outliers);
    }
};

TEST(GeotagStats, NoiseDistributionUsesEnabledCalibratedGeotagsInTheProcessingFrame)
{
    const Eigen::Vector3d shift(3.0, -2.0, 10.0);
    CameraImageVector set;
    for (int i = 0; i < 10; ++i) {
        const Eigen::Vector3d pose(40.0 * i, 25.0 * (i % 3), 100.0 + i);
        const double noise = (i % 2 ? 0.05 : -0.05);
        set.cameras.push_back(image(pose, shift + Eigen::Vector3d(noise, -noise, noise)));
        set.cameras.back().xyzAccuracy = Eigen::Vector3d(0.5, 0.5, 0.5);
    }
    set.cameras[4].xyzPos += Eigen::Vector3d(80.0, -60.0, 120.0); // a gross outlier
    set.cameras[7].enabled = 0;
    set.cameras[7].gpsInlierProbability = 0.123;
    set.cameras[7].xyzPos += Eigen::Vector3d(500.0, 0.0, 0.0); // would spoil the fit if it were used
    CameraImage notCalibrated = image(Eigen::Vector3d(5, 5, 5), Eigen::Vector3d(900, 0, 0), 0.456);
    notCalibrated.isCal = false;
    set.cameras.push_back(notCalibrated);

    velkad::test::LogCapture log;
    set.computeNoiseDistribution(converterWithOffset(), BiasTransform3D::Shift);

    EXPECT_EQ(set.gpsBias.bias.type(), BiasTransform3D::Shift);
    // Geotags taken in output coordinates would give shift + offset.
    EXPECT_THAT(set.gpsBias.bias.transform(Eigen::Vector3d::Zero()), EigenNear(shift, 0.2));
    EXPECT_LT(set.cameras[4].gpsInlierProbability, 0.5);
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        EXPECT_GT(set.cameras[i].gpsInlierProbability, 0.5) << i;
    EXPECT_EQ(set.cameras[7].gpsInlierProbability, 0.123);
    EXPECT_EQ(set.cameras[10].gpsInlierProbability, 0.456);

    const std::vector<log::LogLine> lines = log.lines();
    ASSERT_EQ(log.messages(log::info).size(), 3);
    EXPECT_EQ(log.messages(log::info).front(), "Compute noise distribution on gps with bias type 1.");
    EXPECT_TRUE(log.messages(log::info).back().startsWith("GPSBias outlier probability "));
    for (const log::LogLine& l : lines) {
        if (l.level == log::info) {
            EXPECT_GT(l.where.line, 0);
        }
    }
}

TEST(GeotagStats, NoiseDistributionNeedsThreeCalibratedGeotags)
{
    CameraImageVector set;
    for (int i = 0; i < 2; ++i)
        set.cameras.push_back(image(Eigen::Vector3d(10.0 * i, 0, 0), Eigen::Vector3d::Zero(), 0.3));
    CameraImage notCalibrated = image(Eigen::Vector3d(30, 0, 0), Eigen::Vector3d::Zero(), 0.3);
    notCalibrated.isCal = false;
    set.cameras.push_back(notCalibrated);
    set.gpsBias.outlierProbability = 0.25;
    const gpsBias::GPSBias before = set.gpsBias;

    {
        velkad::test::LogCapture log;
        set.computeNoiseDistribution(converterWithOffset(), BiasTransform3D::Shift);
        CameraImageVector empty;
        empty.computeNoiseDistribution(converterWithOffset(), BiasTransform3D::Shift);
        EXPECT_TRUE(log.messages().isEmpty());
    }
    EXPECT_EQ(set.gpsBias, before);
    for (const CameraImage& c : set.cameras)
        EXPECT_EQ(c.gpsInlierProbability, 0.3);

    // A third calibrated geotag runs the estimate even when only one of the
    // three is enabled; the disabled ones keep their probabilities.
    set.cameras[2].isCal = true;
    set.cameras[0].enabled = 0;
    set.cameras[1].enabled = 1;
    velkad::test::LogCapture log;
    set.computeNoiseDistribution(converterWithOffset(), BiasTransform3D::None);
    EXPECT_TRUE(log.has(log::info, "Compute noise distribution on gps with bias type 0."));
    EXPECT_EQ(set.cameras[0].gpsInlierProbability, 0.3);
    EXPECT_EQ(set.cameras[1].gpsInlierProbability, 0.3);
}

TEST(GeotagStats, GeoTagErrorStatisticsAndBiasCorrectedHistogram)
{
    CameraImageVector set;
    set.gpsBias.bias.setShift(Eigen::Vector3d(0.5, 0.0, 0.0));
    // Inlier at exactly 0.5: its bias-corrected x error is -3 = -G (bin 0).
    set.cameras.push_back(image(Eigen::Vector3d(10, 20, 30), Eigen::Vector3d(-2.5, 0.3, 1.0), 0.5));
    set.cameras.push_back(image(Eigen::Vector3d(-40, 5, 60), Eigen::Vector3d(1.5, -1.0, 0.2), 0.9));
    set.cameras.push_back(image(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(300, 300, 300), 0.2)); // outlier
    CameraImage notCalibrated = image(Eigen::Vector3d(1, 1, 1), Eigen::Vector3d(50, 50, 50));
    notCalibrated.isCal = false;
    set.cameras.push_back(notCalibrated);
    CameraImage noGeotag = image(Eigen::Vector3d(2, 2, 2), Eigen::Vector3d(60, 60, 60));
    noGeotag.hasGeo = false;
    noGeotag.xyzAccuracy = Eigen::Vector3d(50, 50, 50); // must not widen the bins
    set.cameras.push_back(noGeotag);

    const GeoTagError r(set);
    EXPECT_EQ(r.geotagged, 3u);
    EXPECT_EQ(r.outliers, 1u);

    // Plain errors e = geotag - pose: x (-2.5, 1.5), y (0.3, -1), z (1, 0.2).
    EXPECT_THAT(r.mean, EigenNear(Eigen::Vector3d(-0.5, -0.35, 0.6), 1e-9));
    EXPECT_THAT(r.sigma, EigenNear(Eigen::Vector3d(2.0, 0.65, 0.4), 1e-9));
    EXPECT_THAT(r.rms, EigenNear(Eigen::Vector3d(std::sqrt(4.25), std::sqrt(0.545), std::sqrt(0.52)), 1e-9));
    EXPECT_THAT(r.meanAcc, EigenNear(Eigen::Vector3d(1, 1, 2), 1e-12));
    EXPECT_THAT(r.sigmaAcc, EigenNear(Eigen::Vector3d::Zero(), 1e-6));
    EXPECT_THAT(r.rmsAcc, EigenNear(Eigen::Vector3d(1, 1, 2), 1e-12));

    // A = 2, G = 3: bins of 0.6 between -3 and 3.
    ASSERT_EQ(r.lower.size(), 12u);
    ASSERT_EQ(r.upper.size(), 12u);
    ASSERT_EQ(r.bins.size(), 12u);
    EXPECT_EQ(r.lower[0], -2000.0);
    EXPECT_EQ(r.upper[0], -3.0);
    EXPECT_EQ(r.lower[1], -3.0);
    EXPECT_NEAR(r.upper[1], -2.4, 1e-12);
    EXPECT_NEAR(r.lower[7], 0.6, 1e-12);
    EXPECT_NEAR(r.upper[7], 1.2, 1e-12);
    EXPECT_NEAR(r.upper[10], 3.0, 1e-12);
    EXPECT_EQ(r.lower[11], 3.0);
    EXPECT_EQ(r.upper[11], 2000.0);

    // Bias-corrected b = e - (0.5, 0, 0): x (-3, 1), y (0.3, -1), z (1, 0.2).
    std::vector<Eigen::Vector3d> bins(12, Eigen::Vector3d::Zero());
    bins[0] = {0.5, 0.0, 0.0};
    bins[4] = {0.0, 0.5, 0.0};
    bins[6] = {0.0, 0.5, 0.5};
    bins[7] = {0.5, 0.0, 0.5};
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_THAT(r.bins[k], EigenNear(bins[k], 1e-12)) << "bin " << k;

    EXPECT_EQ(r.multiples, (std::vector<double>{1.0, 2.0, 3.0}));
    ASSERT_EQ(r.within.size(), 3u);
    // |b| = 3 on x is within 3 accuracies only; |b| = 1 within one.
    EXPECT_THAT(r.within[0], EigenNear(Eigen::Vector3d(0.5, 1.0, 1.0), 1e-12));
    EXPECT_THAT(r.within[1], EigenNear(Eigen::Vector3d(0.5, 1.0, 1.0), 1e-12));
    EXPECT_THAT(r.within[2], EigenNear(Eigen::Vector3d(1.0, 1.0, 1.0), 1e-12));
}

TEST(GeotagStats, GeoTagErrorWithOnlyOutliersIsZeroWithBinsSet)
{
    CameraImageVector set;
    set.cameras.push_back(image(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 2, 3), 0.1));
    set.cameras.push_back(image(Eigen::Vector3d(5, 0, 0), Eigen::Vector3d(-1, 2, 3), 0.4999));

    const GeoTagError r(set);
    EXPECT_EQ(r.geotagged, 2u);
    EXPECT_EQ(r.outliers, 2u);
    for (const Eigen::Vector3d* v : {&r.meanAcc, &r.sigmaAcc, &r.rmsAcc, &r.mean, &r.sigma, &r.rms})
        EXPECT_EQ(*v, Eigen::Vector3d::Zero());
    EXPECT_EQ(r.lower, std::vector<double>(12, 0.0));
    EXPECT_EQ(r.upper, std::vector<double>(12, 0.0));
    EXPECT_EQ(r.bins, std::vector<Eigen::Vector3d>(12, Eigen::Vector3d::Zero()));
    EXPECT_EQ(r.multiples, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(r.within, std::vector<Eigen::Vector3d>(3, Eigen::Vector3d::Zero()));

    const GeoTagError none{CameraImageVector()};
    EXPECT_EQ(none.geotagged, 0u);
    EXPECT_EQ(none.outliers, 0u);
    EXPECT_EQ(none.mean, Eigen::Vector3d::Zero());
}

// A calibrated, geotagged image posed at omega/phi/kappa `pose` with an
// orientation tag of pose + delta (radians).
CameraImage oriented(const Eigen::Vector3d& pose, const Eigen::Vector3d& delta, double inlierProbability = 1.0)
{
    CameraImage c = image(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), inlierProbability);
    RotationMatrix R;
    R.setOmegaPhiKappa(pose[0], pose[1], pose[2]);
    c.calibCamera->ext().setRotation(R, true);
    // Given in degrees: the image holds its tag in radians whatever it is given in.
    const Eigen::Vector3d tag = (pose + delta) * (180.0 / kPi);
    c.setOPK(OmegaPhiKappa(tag[0], tag[1], tag[2], UnitDegrees, true));
    return c;
}

TEST(GeotagStats, OriTagErrorWrapsAndSkipsUnusableTags)
{
    const double deg = kPi / 180.0;
    CameraImageVector set;
    // 350 degrees of kappa difference count as -10.
    set.cameras.push_back(oriented(Eigen::Vector3d(0.1, -0.2, -175 * deg), Eigen::Vector3d(0, 0, 350 * deg)));
    set.cameras.push_back(oriented(Eigen::Vector3d(0.3, 0.1, 1.0), Eigen::Vector3d(2 * deg, -4 * deg, 0), 0.5));
    // Not counted: an outlier, an uncalibrated image, an invalid tag.
    set.cameras.push_back(oriented(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 1, 1), 0.49));
    CameraImage notCalibrated = oriented(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 1, 1));
    notCalibrated.isCal = false;
    set.cameras.push_back(notCalibrated);
    CameraImage noTag = oriented(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 1, 1));
    noTag.setOPK(OmegaPhiKappa(1, 1, 1, UnitRadians, false));
    set.cameras.push_back(noTag);
    set.computeNrWithGeo();

    Eigen::Vector3d rms(7, 7, 7);
    set.computeOriTagError(converterWithOffset(), rms);
    EXPECT_THAT(rms, EigenNear(Eigen::Vector3d(std::sqrt(2.0), std::sqrt(8.0), std::sqrt(50.0)), 1e-6));

    // Geotagged images without usable tags: -1; no geotagged image: untouched.
    set.cameras.erase(set.cameras.begin(), set.cameras.begin() + 2);
    set.computeNrWithGeo();
    set.computeOriTagError(converterWithOffset(), rms);
    EXPECT_EQ(rms, Eigen::Vector3d(-1, -1, -1));
    for (CameraImage& c : set.cameras)
        c.hasGeo = false;
    set.computeNrWithGeo();
    rms = Eigen::Vector3d(7, 7, 7);
    set.computeOriTagError(converterWithOffset(), rms);
    EXPECT_EQ(rms, Eigen::Vector3d(7, 7, 7));
}

} // namespace
} // namespace zomra
