#include "libzomra/init/zomra_calc_rigid_transfroms.h"

#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_init_proc_project.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/CoordFixtures.h>
#include <velkad/test/LogCapture.h>

#include <zomra/math/Random.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zomra;
namespace ort = zomra::optimizedRigidTransform;
using velkad::test::LogCapture;

namespace {

// The known similarity from the reconstruction's frame to the true frame.
RigidTransform3D knownSimilarity()
{
    return RigidTransform3D(RotationMatrix(0.4, -0.2, 1.1), Eigen::Vector3d(500.0, -300.0, 40.0), 2.5);
}

double rotationAngle(const RotationMatrix& a, const RotationMatrix& b)
{
    const double c = ((a.matrix().transpose() * b.matrix()).trace() - 1.0) / 2.0;
    return std::acos(std::min(1.0, std::max(-1.0, c)));
}

// A true block and the same block in the reconstruction's frame, with the
// true camera centres (plus Gaussian noise of sigma) as geotags.
struct Scene
{
    velkad::test::SyntheticBlock truth;
    velkad::test::SyntheticBlock recon;
};

Scene makeScene(int columns, int rows, double geotagSigma, unsigned seed = 3)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = columns;
    o.rows = rows;
    o.points = 300;
    Scene s{velkad::test::makeSyntheticBlock(o), {}};
    s.recon = velkad::test::transformedBlock(s.truth, knownSimilarity().inverse());
    std::mt19937 g(seed);
    std::normal_distribution<double> n(0.0, geotagSigma);
    for (std::size_t i = 0; i < s.recon.cameras.size(); ++i) {
        CameraImage& c = s.recon.cameras[i];
        c.hasGeo = true;
        c.gpsInlierProbability = 1.0;
        c.xyzAccuracy = Eigen::Vector3d::Constant(geotagSigma > 0 ? geotagSigma : 0.01);
        c.xyzPos = s.truth.cameras[i].xyzOutputPos() + Eigen::Vector3d(n(g), n(g), n(g));
    }
    return s;
}

// A 3D GCP at track t of the scene: computed position in the
// reconstruction, surveyed position the truth plus noise.
PointTrackControl gcpAt(const Scene& s, std::size_t t, unsigned long id, const Eigen::Vector3d& surveyNoise = {0, 0, 0})
{
    PointTrackControl p = velkad::test::syntheticControlPoint(s.recon, t, QStringLiteral("g%1").arg(id));
    p.id = id;
    p.xyz = s.truth.truePoints[t] + surveyNoise;
    return p;
}

} // namespace

TEST(GeoreferencingTransform, GeotagsRecoverTheKnownSimilarityWithinTheGpsNoise)
{
    const double sigma = 2.0;
    Scene s = makeScene(6, 5, sigma);
    ProcCoordConverter conv;
    Random random;
    RigidTransform3D T;
    bool georeferenced = false;
    ASSERT_TRUE(ort::calculate(conv, s.recon.cameras, random, T, georeferenced));
    EXPECT_EQ(georeferenced, conv.img2outConversion());

    const RigidTransform3D S = knownSimilarity();
    const std::size_t n = s.recon.cameras.size();
    double sse = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sse += (T.transform(s.recon.cameras[i].xyzOutputPos()) - s.truth.cameras[i].xyzOutputPos()).squaredNorm();
    const double rmsePerAxis = std::sqrt(sse / (3.0 * n));
    // A 7-parameter fit leaves sigma * sqrt(7 / (3 n)) per axis at the centres.
    EXPECT_LT(rmsePerAxis, 2.0 * sigma / std::sqrt(double(n))) << "RMSE " << rmsePerAxis;
    EXPECT_NEAR(T.s, S.s, 0.02);
    EXPECT_LT(rotationAngle(T.R, S.R), 0.01);
    RecordProperty("centre_rmse_per_axis", std::to_string(rmsePerAxis));
    RecordProperty("scale_error", std::to_string(T.s - S.s));
    RecordProperty("rotation_error_rad", std::to_string(rotationAngle(T.R, S.R)));
}

TEST(GeoreferencingTransform, GeotagsTakePartOnlyWhenCalibratedWithAnInlierProbabilityAboveATenth)
{
    Scene s = makeScene(2, 2, 0.0); // four cameras
    const RigidTransform3D sentinel(RotationMatrix(), Eigen::Vector3d(1, 2, 3), 7.0);
    ProcCoordConverter conv;
    Random random;

    // Two of four cameras excluded: too few.
    s.recon.cameras[0].gpsInlierProbability = 0.1;
    s.recon.cameras[1].isCal = false;
    s.recon.cameras[1].calibCamera->ext(); // pose kept; only the flag counts
    RigidTransform3D T = sentinel;
    bool georeferenced = true;
    LogCapture log(log::info);
    EXPECT_FALSE(ort::calculate(conv, s.recon.cameras, random, T, georeferenced));
    EXPECT_EQ(T, sentinel);
    EXPECT_FALSE(georeferenced);
    EXPECT_TRUE(log.has(log::info, "Calculate GeoRigidTransform with 2 images"));

    // Just above a tenth takes part; a disabled camera still does.
    s.recon.cameras[0].gpsInlierProbability = 0.1000001;
    s.recon.cameras[2].enabled = 0;
    EXPECT_TRUE(ort::calculate(conv, s.recon.cameras, random, T, georeferenced));
    EXPECT_TRUE(log.has(log::info, "Estimate rigid transform with 3 from 3 images"));
    EXPECT_NEAR(T.s, knownSimilarity().s, 1e-6);

    // Geotags in a system that does not reach the output system: transform
    // still given, not georeferenced.
    conv.imgCS = velkad::test::arbitrary();
    ASSERT_FALSE(conv.img2outConversion());
    georeferenced = true;
    EXPECT_TRUE(ort::calculate(conv, s.recon.cameras, random, T, georeferenced));
    EXPECT_FALSE(georeferenced);
}

TEST(GeoreferencingTransform, GcpsRecoverTheKnownSimilarityAndCheckPointsLandWithinTheMarkingNoise)
{
    const double sigma = 0.05;
    Scene s = makeScene(5, 4, 0.0);
    for (CameraImage& c : s.recon.cameras.cameras)
        c.hasGeo = false; // GCPs alone
    std::mt19937 g(11);
    std::normal_distribution<double> noise(0.0, sigma);
    PointTrackControlVector gcps;
    const std::size_t nt = s.recon.tracks.tracks.size();
    ASSERT_GT(nt, 40u);
    for (unsigned long k = 0; k < 5; ++k)
        gcps.controlPoints.push_back(gcpAt(s, k * nt / 5, k + 1, Eigen::Vector3d(noise(g), noise(g), noise(g))));

    ProcCoordConverter conv;
    Random random;
    RigidTransform3D T;
    std::vector<double> residuals;
    bool georeferenced = false;
    LogCapture log(log::info);
    ASSERT_TRUE(ort::calculate(conv, s.recon.cameras, gcps, {}, {}, random, T, residuals, georeferenced));
    EXPECT_EQ(georeferenced, conv.gcp2outConversion());
    EXPECT_TRUE(log.has(log::info, "Georeferenced with non-linear optimization"));
    EXPECT_TRUE(log.hasPart(log::info, "MTP <g1> "));

    double sse = 0.0;
    int checks = 0;
    for (std::size_t t = 3; t < nt; t += 7, ++checks)
        sse += (T.transform(s.recon.tracks.tracks[t].p3) - s.truth.truePoints[t]).squaredNorm() / 3.0;
    const double checkRmse = std::sqrt(sse / checks);
    EXPECT_LT(checkRmse, 1.5 * sigma) << "check point RMSE " << checkRmse;
    EXPECT_NEAR(T.s, knownSimilarity().s, 0.01);
    EXPECT_LT(rotationAngle(T.R, knownSimilarity().R), 0.005);
    RecordProperty("check_rmse_per_axis", std::to_string(checkRmse));
}

TEST(GeoreferencingTransform, ChoosesBetweenGcpsGeotagsAndConstraints)
{
    Scene s = makeScene(3, 3, 0.0);
    const std::size_t nt = s.recon.tracks.tracks.size();
    PointTrackControlVector two;
    two.controlPoints = {gcpAt(s, 0, 1), gcpAt(s, nt / 2, 2)};
    ProcCoordConverter conv;
    Random random;
    std::vector<double> residuals;
    bool georeferenced = true;

    // Geotags of three or more cameras win over two GCPs; the full variant
    // then uses them.
    {
        LogCapture log(log::info);
        RigidTransform3D T;
        EXPECT_FALSE(ort::calculate(conv, s.recon.cameras, two, {}, {}, random, T, residuals, georeferenced));
        EXPECT_TRUE(log.has(log::info, "Not enough GCPs present to transform (2)."));
        EXPECT_TRUE(log.hasPart(log::info, "Georeferenced with geotags: "));
        EXPECT_TRUE(ort::calculateFull(conv, s.recon.cameras, two, {}, {}, T, georeferenced));
        EXPECT_NEAR(T.s, knownSimilarity().s, 1e-6);
    }
    for (CameraImage& c : s.recon.cameras.cameras)
        c.hasGeo = false;

    // Two GCPs alone: the initial estimate, not georeferenced.
    RigidTransform3D T;
    EXPECT_TRUE(ort::calculate(conv, s.recon.cameras, two, {}, {}, random, T, residuals, georeferenced));
    EXPECT_FALSE(georeferenced);
    EXPECT_NEAR(T.s, knownSimilarity().s, 1e-6);

    // A GCP seen in one enabled and one disabled image is not anchored.
    PointTrackControlVector one = two;
    one.controlPoints[1].points.resize(2);
    s.recon.cameras[static_cast<std::size_t>(one.controlPoints[1].points[1].cam)].enabled = 0;
    // Check points and 2D GCPs are never anchored, but may carry constraints.
    PointTrackControl a = gcpAt(s, nt / 4, 10), b = gcpAt(s, 3 * nt / 4, 11);
    a.type = CHECK_POINT;
    b.type = GCP_2D;
    one.controlPoints.push_back(a);
    one.controlPoints.push_back(b);
    ScaleConstraintVector scales;
    ScaleConstraint sc;
    sc.gcpIds = {{10, 11}};
    sc.length = (s.truth.truePoints[nt / 4] - s.truth.truePoints[3 * nt / 4]).norm();
    scales.constraints.push_back(sc);
    OrientationConstraintVector orients;
    OrientationConstraint dangling; // names an id no point has
    dangling.gcpIds = {{10, 99}};
    dangling.axis = AXIS_Z;
    orients.constraints.push_back(dangling);
    EXPECT_EQ(ort::scaleOrientConstraints(one, scales, orients), 1u);
    orients.constraints.push_back(dangling);
    orients.constraints.back().gcpIds = {{10, 11}};
    const Eigen::Vector3d trueDir = s.truth.truePoints[3 * nt / 4] - s.truth.truePoints[nt / 4];
    orients.constraints.back().axis = std::abs(trueDir.x()) > std::abs(trueDir.y()) ? AXIS_X : AXIS_Y;
    EXPECT_EQ(ort::scaleOrientConstraints(one, scales, orients), 2u);

    {
        LogCapture log(log::info);
        T = RigidTransform3D();
        ASSERT_TRUE(ort::calculate(conv, s.recon.cameras, one, scales, orients, random, T, residuals, georeferenced));
        EXPECT_TRUE(log.hasPart(log::info, "1 visible clicks "));
        EXPECT_TRUE(log.hasPart(log::info, "georeferenced with scale/orient: "));
        EXPECT_TRUE(log.has(log::info, "Not enough GCPs present to transform (1)."));
        EXPECT_TRUE(log.has(log::info, "apply scale/ori present to transform"));
        EXPECT_TRUE(log.hasPart(log::info, "Georeferenced with scale/orient: "));
        EXPECT_FALSE(log.hasPart(log::info, "MTP <g10>"));
        EXPECT_EQ(georeferenced, conv.gcp2outConversion());
        // The anchored GCP lands exactly on its surveyed position; the scale
        // comes from the constraint.
        EXPECT_LT((T.transform(one.controlPoints[0].p3) - one.controlPoints[0].xyz).norm(), 1e-6);
        EXPECT_NEAR(T.s, knownSimilarity().s, 1e-6);
        // One residual per orientation constraint, at its own position.
        ASSERT_EQ(residuals.size(), 2u);
        EXPECT_TRUE(std::isnan(residuals[0]));
        EXPECT_TRUE(std::isfinite(residuals[1]));
    }

    // No anchor at all: the constraint transform as it is, not georeferenced.
    PointTrackControlVector none;
    none.controlPoints = {a, b};
    T = RigidTransform3D();
    EXPECT_TRUE(ort::calculate(conv, s.recon.cameras, none, scales, orients, random, T, residuals, georeferenced));
    EXPECT_FALSE(georeferenced);
    EXPECT_EQ(T.t, Eigen::Vector3d::Zero());
    EXPECT_NEAR(T.s, knownSimilarity().s, 1e-6);

    // Nothing at all: false, transform untouched.
    const RigidTransform3D sentinel(RotationMatrix(), Eigen::Vector3d(1, 2, 3), 7.0);
    T = sentinel;
    EXPECT_FALSE(ort::calculate(conv, s.recon.cameras, {}, {}, {}, random, T, residuals, georeferenced));
    EXPECT_EQ(T, sentinel);
    EXPECT_FALSE(ort::calcScaleOrientRigidTransform(none, {}, {}, T, residuals));
    EXPECT_TRUE(residuals.empty());
}

TEST(GeoreferencingTransform, FullGeoreferenceNeedsThreeGcpsOrGeotagsOrConstraintsWithOneAnchor)
{
    Scene s = makeScene(3, 3, 0.0);
    const std::size_t nt = s.recon.tracks.tracks.size();
    InitProcProject p;
    EXPECT_FALSE(ort::fullGeoreference(p));

    p.cameras = s.recon.cameras;
    for (CameraImage& c : p.cameras.cameras)
        c.hasGeo = false;
    for (unsigned long k = 0; k < 4; ++k)
        p.controlPoints.controlPoints.push_back(gcpAt(s, k * nt / 4, k + 1));
    {
        LogCapture log(log::info);
        EXPECT_TRUE(ort::fullGeoreference(p));
        EXPECT_TRUE(log.hasPart(log::info, "MTP <g3>"));
        EXPECT_FALSE(log.hasPart(log::info, "MTP <g4>"));
    }
    p.controlPoints.controlPoints.resize(2);
    EXPECT_FALSE(ort::fullGeoreference(p));

    // Both kinds of constraint (on check points) with one anchored GCP.
    PointTrackControl a = gcpAt(s, nt / 3, 10), b = gcpAt(s, 2 * nt / 3, 11);
    a.type = CHECK_POINT;
    b.type = MANUAL_TIE_POINT;
    ScaleConstraint sc;
    sc.gcpIds = {{10, 11}};
    sc.length = 1.0;
    OrientationConstraint oc;
    oc.gcpIds = {{10, 11}};
    oc.axis = AXIS_X;
    p.scaleConstraints.constraints = {sc};
    p.orientationConstraints.constraints = {oc};
    p.controlPoints.controlPoints = {p.controlPoints.controlPoints[0], a, b};
    EXPECT_TRUE(ort::fullGeoreference(p));

    // No GCP anchored: one geotagged camera with both constraints, not two.
    p.controlPoints.controlPoints = {a, b};
    p.cameras.cameras[0].hasGeo = true;
    EXPECT_EQ(ort::fullGeoreference(p), p.converter.img2outConversion());
    p.cameras.cameras[1].hasGeo = true;
    EXPECT_FALSE(ort::fullGeoreference(p));
    for (CameraImage& c : p.cameras.cameras)
        c.hasGeo = true;
    EXPECT_EQ(ort::fullGeoreference(p), p.converter.img2outConversion());
    p.converter.imgCS = velkad::test::arbitrary();
    EXPECT_FALSE(ort::fullGeoreference(p));
}
