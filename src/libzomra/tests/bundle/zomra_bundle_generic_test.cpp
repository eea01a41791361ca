#include "libzomra/bundle/zomra_bundle_generic.h"
#include "libzomra/init/zomra_bundle_lattice.h"

#include "libzomra/init/zomra_covariance_schur.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <zomra/camera/BiasTransform3D.h>
#include <zomra/camera/CameraFactory.h>
#include <zomra/camera/CostFunctionMotionStructure.h>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <random>
#include <algorithm>
#include <array>

#include <ceres/problem.h>
#include <ceres/sized_cost_function.h>
#include <ceres/solver.h>

namespace {

using namespace zomra;
using velkad::test::SyntheticBlock;
using velkad::test::SyntheticBlockOptions;

struct BlockRun
{
    SyntheticBlock truth;
    CameraImageVector cameras;
    PointTrackVector tracks;
    PointTrackControlVector controls;
    ScaleConstraintVector scales;
    OrientationConstraintVector orientations;
    PointTrackStructVector raw;
};

// The block with 0.5 px noise and 10% outlier observations, geotags with
// `gpsSigma` metres of noise and `gcps` GCPs; cameras and points moved off
// the truth as start values.
BlockRun perturbedBlock(unsigned seed, double gpsSigma, int gcps, double startOff = 1.0, double outliers = 0.1, double noisePx = 0.5)
{
    SyntheticBlockOptions o;
    o.columns = 5;
    o.rows = 4;
    o.points = 500;
    o.noisePx = noisePx;
    o.outlierObservationFraction = outliers;
    o.seed = seed;
    BlockRun r;
    r.truth = velkad::test::makeSyntheticBlock(o);
    r.cameras = r.truth.cameras; // deep copy
    r.tracks = r.truth.tracks;
    std::mt19937 g(seed + 100);
    std::normal_distribution<double> n(0.0, 1.0);
    for (std::size_t i = 0; i < r.cameras.size(); ++i) {
        CameraImage& image = r.cameras[i];
        image.hasGeo = true;
        image.xyzAccuracy = Eigen::Vector3d::Constant(std::max(gpsSigma, 1e-3));
        image.xyzPos = r.truth.cameras[i].calibCamera->ext().c + gpsSigma * Eigen::Vector3d(n(g), n(g), n(g));
        CameraExternals& ext = image.calibCamera->ext();
        double p[6];
        ext.getParameters(p, OptimExtSix);
        for (int k = 0; k < 3; ++k)
            p[k] += startOff * 0.005 * n(g);
        for (int k = 3; k < 6; ++k)
            p[k] += startOff * 0.5 * n(g);
        ext.setParameters(p, OptimExtSix, true);
    }
    for (std::size_t t = 0; t < r.tracks.tracks.size(); ++t)
        r.tracks.tracks[t].p3 += startOff * 0.3 * Eigen::Vector3d(n(g), n(g), n(g));
    for (int k = 0; k < gcps; ++k) {
        const std::size_t t = static_cast<std::size_t>(k) * r.tracks.tracks.size() / static_cast<std::size_t>(gcps);
        PointTrackControl p = velkad::test::syntheticControlPoint(r.truth, t, QStringLiteral("gcp%1").arg(k));
        p.id = static_cast<unsigned long>(k + 1);
        p.xyz = r.truth.truePoints[t];
        p.accuracy = Eigen::Vector3d::Constant(0.02);
        p.p3 += startOff * 0.3 * Eigen::Vector3d(n(g), n(g), n(g));
        r.controls.controlPoints.push_back(p);
    }
    return r;
}

int adjust(BlockRun& r, OptimExtType ext = OptimExtSix, OptimIntType in = OptimIntNone, const Param& param = Param())
{
    std::vector<unsigned> all;
    for (unsigned i = 0; i < r.cameras.size(); ++i)
        all.push_back(i);
    const ProcCoordConverter converter;
    return bundle::bundleCERESGeneral(all, 1, 0, true, 1e-4, 1e-3, 0.0, 0.01, 1e-4, ext, in, param,
                                      bundle::RigProcOverrideNone, false, false, -1, QString(), 1.0, 1.0, 1.0,
                                      converter, r.cameras, r.raw, r.tracks, r.controls, r.scales, r.orientations);
}

struct Errors
{
    double maxCentre = 0.0, maxAngle = 0.0, rmsPoint = 0.0, outlierRecall = 0.0, inlierKept = 0.0;
};

Errors errors(const BlockRun& r)
{
    Errors e;
    for (std::size_t i = 0; i < r.cameras.size(); ++i) {
        const CameraExternals& a = r.cameras[i].calibCamera->ext();
        const CameraExternals& b = r.truth.cameras[i].calibCamera->ext();
        e.maxCentre = std::max(e.maxCentre, (a.c - b.c).norm());
        const Eigen::AngleAxisd d(a.R.matrix().transpose() * b.R.matrix());
        e.maxAngle = std::max(e.maxAngle, std::abs(d.angle()));
    }
    double sum = 0.0;
    int n = 0, outliers = 0, found = 0, inliers = 0, kept = 0;
    for (std::size_t t = 0; t < r.tracks.tracks.size(); ++t) {
        sum += (r.tracks.tracks[t].p3 - r.truth.truePoints[t]).squaredNorm();
        ++n;
        for (std::size_t j = 0; j < r.tracks.tracks[t].points.size(); ++j) {
            const bool out = r.truth.outlierObservation[t][j];
            const bool low = r.tracks.tracks[t].points[j].weight < 0.5;
            outliers += out;
            found += out && low;
            inliers += !out;
            kept += !out && !low;
        }
    }
    e.rmsPoint = std::sqrt(sum / std::max(n, 1));
    e.outlierRecall = outliers ? static_cast<double>(found) / outliers : 1.0;
    e.inlierKept = inliers ? static_cast<double>(kept) / inliers : 1.0;
    return e;
}

TEST(BundleGeneric, ConvergesToTheTruthWithOutliersGeotagsAndGcps)
{
    BlockRun r = perturbedBlock(11u, 0.05, 4);
    const Errors before = errors(r);
    ASSERT_EQ(adjust(r), 1);
    const Errors after = errors(r);
    std::printf("generic adjustment: max centre error %.4f -> %.4f m, max angle %.6f -> %.6f rad, point rms "
                "%.4f -> %.4f m, outliers found %.3f, inliers kept %.3f\n",
                before.maxCentre, after.maxCentre, before.maxAngle, after.maxAngle, before.rmsPoint, after.rmsPoint,
                after.outlierRecall, after.inlierKept);
    // The noise of 0.5 px leaves a few centimetres; the start was metres off.
    EXPECT_LT(after.maxCentre, 0.15);
    EXPECT_LT(after.maxAngle, 1.5e-3);
    EXPECT_LT(after.rmsPoint, 0.05);
    EXPECT_GT(after.outlierRecall, 0.95);
    EXPECT_GT(after.inlierKept, 0.95);
    for (const PointTrackControl& p : r.controls.controlPoints)
        EXPECT_GT(p.weight, 0.5) << p.label.toStdString();
    for (const CameraImage& image : r.cameras.cameras)
        EXPECT_GT(image.gpsInlierProbability, 0.5);

    // The same data started at the truth ends at the same place: the
    // perturbed start found the optimum, not a nearby stop.
    BlockRun fromTruth = perturbedBlock(11u, 0.05, 4, 0.0);
    ASSERT_EQ(adjust(fromTruth), 1);
    for (std::size_t i = 0; i < r.cameras.size(); ++i)
        EXPECT_LT((r.cameras[i].calibCamera->ext().c - fromTruth.cameras[i].calibCamera->ext().c).norm(), 2e-2) << i;
}

TEST(BundleGeneric, NothingToAdjustReportsFailure)
{
    BlockRun r = perturbedBlock(12u, 0.05, 0);
    velkad::test::LogCapture log(log::error);
    std::vector<unsigned> none;
    const Param param;
    const ProcCoordConverter converter;
    EXPECT_EQ(bundle::bundleCERESGeneral(none, 1, 0, true, 1e-4, 1e-3, 0.0, 0.01, 1e-4, OptimExtSix, OptimIntNone,
                                         param, bundle::RigProcOverrideNone, false, false, -1, QString(), 1.0, 1.0,
                                         1.0, converter, r.cameras, r.raw, r.tracks, r.controls, r.scales,
                                         r.orientations),
              0);
    EXPECT_TRUE(log.has(log::error, QStringLiteral("[BundleGeneric][solve]\tno projections errors ! aborting.")));
}

// Optimizer type 1 of the lattice entry reaches the generic adjustment once it
// is installed, and fails with a log line while it is not.
TEST(BundleGeneric, LatticeEntryHandsOptimizerTypeOneToTheGenericAdjustment)
{
    BlockRun r = perturbedBlock(15u, 0.05, 0);
    const Errors before = errors(r);
    bundle::setGenericBundle(nullptr);
    {
        velkad::test::LogCapture log(log::error);
        EXPECT_FALSE(bundle::bundleLattice(r.tracks, r.raw, r.cameras, 1, 0.1, 0.01, OptimIntNone, OptimExtSix, -1,
                                           QString(), OptimizerGeneric));
        EXPECT_TRUE(log.hasPart(log::error, QStringLiteral("generic bundle adjustment is not available")));
    }
    bundle::registerGenericBundle();
    EXPECT_TRUE(bundle::bundleLattice(r.tracks, r.raw, r.cameras, 1, 0.1, 0.01, OptimIntNone, OptimExtSix, -1,
                                      QString(), OptimizerGeneric));
    EXPECT_LT(errors(r).rmsPoint, 0.5 * before.rmsPoint);
}

TEST(BundleGeneric, ScaleGaugeOnlyBetweenBlocksThatHoldAPosition)
{
    for (OptimExtType ext : {OptimExtSix, OptimExtThreeAlt}) {
        BlockRun r = perturbedBlock(14u, 0.05, 0, 0.2, 0.0);
        for (CameraImage& image : r.cameras.cameras)
            image.hasGeo = false;
        const double before = (r.cameras[0].calibCamera->ext().c - r.cameras[1].calibCamera->ext().c).norm();
        velkad::test::LogCapture log(log::info);
        ASSERT_EQ(adjust(r, ext), 1) << ext;
        const bool gauge = log.hasPart(log::info, QStringLiteral("setting scale gauge with cameras 0 and 1"));
        EXPECT_EQ(gauge, ext == OptimExtSix) << ext;
        const double after = (r.cameras[0].calibCamera->ext().c - r.cameras[1].calibCamera->ext().c).norm();
        if (ext == OptimExtSix)
            EXPECT_NEAR(after, before, 1e-3 * before);
        for (const CameraImage& image : r.cameras.cameras)
            EXPECT_TRUE(image.calibCamera->ext().c.allFinite()) << ext;
    }
}

TEST(BundleGeneric, ConstraintsBetweenCoincidentPointsAreLeftOut)
{
    BlockRun r = perturbedBlock(13u, 0.05, 3);
    // Two control points at one place: neither a distance nor a direction.
    r.controls.controlPoints[1].p3 = r.controls.controlPoints[0].p3;
    ScaleConstraint s;
    s.gcpIds = {{1, 2}};
    s.length = 10.0;
    s.name = QStringLiteral("same");
    r.scales.constraints.push_back(s);
    OrientationConstraint o;
    o.gcpIds = {{1, 2}};
    o.axis = static_cast<axis_t>(3);
    o.name = QStringLiteral("same");
    r.orientations.constraints.push_back(o);
    velkad::test::LogCapture log(log::warning);
    ASSERT_EQ(adjust(r), 1);
    EXPECT_TRUE(log.hasPart(log::warning, QStringLiteral("Scale constraint same joins two coincident points")));
    EXPECT_TRUE(log.hasPart(log::warning, QStringLiteral("Orientation constraint same joins two coincident points")));
    for (const CameraImage& image : r.cameras.cameras)
        EXPECT_TRUE(image.calibCamera->ext().c.allFinite());
    EXPECT_LT(errors(r).maxCentre, 0.1);
}

// Geotags that all carry one offset (and, for the similarity, a small
// rotation and scale about the block): with GCPs holding the datum the bias
// transform takes the offset and the cameras stay at the truth. Without
// adjusting the bias the geotags pull the cameras off.
TEST(BundleGeneric, GpsBiasIsRecoveredAndCamerasStayOnTheTruth)
{
    const Eigen::Vector3d offset(3.0, -2.0, 1.5);
    struct Case
    {
        BiasTransform3D::Type type;
        double angle, scale;
    };
    for (const Case& c : {Case{BiasTransform3D::Shift, 0.0, 1.0}, Case{BiasTransform3D::Similarity, 0.002, 1.001}}) {
        BlockRun r = perturbedBlock(16u, 0.05, 4);
        BiasTransform3D truthBias(c.type);
        if (c.type == BiasTransform3D::Similarity) {
            const double p[7] = {0.0, 0.0, c.angle, offset.x(), offset.y(), offset.z(), c.scale};
            std::copy(p, p + 7, truthBias.parameters());
        } else {
            std::copy(offset.data(), offset.data() + 3, truthBias.parameters());
        }
        for (std::size_t i = 0; i < r.cameras.size(); ++i)
            r.cameras[i].xyzPos = truthBias.transform(r.cameras[i].xyzPos);
        BlockRun fixedBias = r;
        r.cameras.gpsBias.bias.reset(c.type);
        ASSERT_EQ(adjust(r), 1) << c.type;
        const Errors e = errors(r);
        EXPECT_LT(e.maxCentre, 0.15) << c.type;
        EXPECT_LT(e.maxAngle, 1.5e-3) << c.type;
        const BiasTransform3D& bias = r.cameras.gpsBias.bias;
        ASSERT_EQ(bias.type(), c.type);
        double worst = 0.0;
        for (std::size_t i = 0; i < r.cameras.size(); ++i) {
            const Eigen::Vector3d t = r.truth.cameras[i].calibCamera->ext().c;
            worst = std::max(worst, (bias.transform(t) - truthBias.transform(t)).norm());
        }
        EXPECT_LT(worst, 0.1) << c.type;
        for (const CameraImage& image : r.cameras.cameras)
            EXPECT_GT(image.gpsInlierProbability, 0.5) << c.type;

        fixedBias.cameras.gpsBias.bias.reset(BiasTransform3D::None);
        ASSERT_EQ(adjust(fixedBias), 1) << c.type;
        const double pulled = errors(fixedBias).maxCentre;
        std::printf("GPS bias type %d: bias error %.4f m, max centre error %.4f m (%.4f m without the bias)\n",
                    static_cast<int>(c.type), worst, e.maxCentre, pulled);
        EXPECT_GT(pulled, 0.3) << c.type;
    }
}

// With priors the internals are drawn toward the project's record of the
// camera model; without a record there is no prior and the adjustment is
// that of all internals without priors.
TEST(BundleGeneric, InternalPriorsDrawTheModelTowardTheProjectRecord)
{
    auto run = [](OptimIntType in, double recordFocal, double& focal) {
        BlockRun r = perturbedBlock(17u, 0.05, 4, 0.2, 0.0);
        std::vector<double> start = r.cameras[0].calibCamera->model()->parameters();
        start[0] = 1030.0;
        for (CameraImage& image : r.cameras.cameras)
            image.calibCamera->model()->setParameters(start, OptimIntAll, true);
        Param param;
        if (recordFocal > 0.0) {
            std::shared_ptr<AbstractCamera> record = r.truth.cameras[0].calibCamera->model()->clone();
            std::vector<double> values = record->parameters();
            values[0] = recordFocal;
            record->setParameters(values, OptimIntAll, true);
            CameraData data = CameraFactory::fromAbstractCamera(record);
            data.id = r.cameras[0].cameraIndex();
            param.inputs().cameras[data.id] = data;
        }
        velkad::test::LogCapture log(log::info);
        EXPECT_EQ(adjust(r, OptimExtSix, in, param), 1);
        focal = r.cameras[0].calibCamera->model()->parameters()[0];
        for (const CameraImage& image : r.cameras.cameras)
            EXPECT_EQ(image.calibCamera->model()->parameters()[0], focal);
        const std::size_t n = r.cameras[0].calibCamera->model()->parameterCount(in);
        const bool prior = in == OptimIntAllWithPriors && recordFocal > 0.0;
        EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("# priors=%1\t").arg(prior ? n : 0)));
        return errors(r);
    };
    double free = 0.0, toTruth = 0.0, toFar = 0.0, noRecord = 0.0;
    const Errors e = run(OptimIntAll, 0.0, free);
    run(OptimIntAllWithPriors, 1000.0, toTruth);
    run(OptimIntAllWithPriors, 1100.0, toFar);
    run(OptimIntAllWithPriors, 0.0, noRecord);
    std::printf("focal from 1030 px: free %.3f, prior at the truth %.3f, prior at 1100 %.3f, no record %.3f\n", free,
                toTruth, toFar, noRecord);
    EXPECT_NEAR(free, 1000.0, 2.0);
    EXPECT_LT(e.maxCentre, 0.15);
    EXPECT_NEAR(toTruth, 1000.0, 2.0);
    // The prior weight grows with the image diagonal and the number of
    // observations: on this block it outweighs the images.
    EXPECT_GT(toFar, free + 50.0);
    EXPECT_LT(toFar, 1100.5);
    EXPECT_NEAR(noRecord, free, 0.5);
}

// Weighted Jacobian of the block at the truth: image rows divided by the
// pixel noise, geotag rows by the geotag noise; camera columns (6 per image)
// first, then the points.
Eigen::SparseMatrix<double> weightedJacobian(const SyntheticBlock& b, double sigmaPx, double sigmaGps)
{
    const int nc = static_cast<int>(b.cameras.size());
    std::vector<Eigen::Triplet<double>> t;
    int row = 0;
    for (std::size_t k = 0; k < b.tracks.tracks.size(); ++k) {
        double X[3] = {b.truePoints[k].x(), b.truePoints[k].y(), b.truePoints[k].z()};
        for (const CalibratedImagePoint& o : b.tracks.tracks[k].points) {
            const auto& cam = b.cameras[static_cast<std::size_t>(o.cam)].calibCamera;
            double motion[6];
            cam->ext().getParameters(motion, OptimExtSix);
            bundle::CostFunctionMotionStructure f(cam, o.p2, 1.0f, OptimExtSix, OptimIntNone, OptimRigNone, nullptr,
                                                 nullptr);
            const double* params[2] = {motion, X};
            double r[2], jm[12], jp[6];
            double* jac[2] = {jm, jp};
            f.Evaluate(params, r, jac);
            for (int i = 0; i < 2; ++i) {
                for (int j = 0; j < 6; ++j)
                    t.emplace_back(row + i, 6 * o.cam + j, jm[6 * i + j] / sigmaPx);
                for (int j = 0; j < 3; ++j)
                    t.emplace_back(row + i, 6 * nc + 3 * static_cast<int>(k) + j, jp[3 * i + j] / sigmaPx);
            }
            row += 2;
        }
    }
    for (int c = 0; c < nc; ++c)
        for (int j = 0; j < 3; ++j)
            t.emplace_back(row++, 6 * c + 3 + j, 1.0 / sigmaGps);
    Eigen::SparseMatrix<double> J(row, 6 * nc + 3 * static_cast<int>(b.tracks.tracks.size()));
    J.setFromTriplets(t.begin(), t.end());
    return J;
}

// Geotag of one camera: (geotag - centre) / sigma on a six-value pose block.
struct GeotagCost : ceres::SizedCostFunction<3, 6>
{
    GeotagCost(const Eigen::Vector3d& geotag, double sigma) : geotag(geotag), sigma(sigma) {}
    bool Evaluate(double const* const* p, double* r, double** j) const override
    {
        for (int k = 0; k < 3; ++k)
            r[k] = (geotag(k) - p[0][3 + k]) / sigma;
        if (j && j[0]) {
            std::fill(j[0], j[0] + 18, 0.0);
            for (int k = 0; k < 3; ++k)
                j[0][6 * k + 3 + k] = -1.0 / sigma;
        }
        return true;
    }
    Eigen::Vector3d geotag;
    double sigma;
};

// The weighted least-squares estimate of the block from its observations
// and geotags, with the weights the Jacobian above uses.
void leastSquares(BlockRun& r, double sigmaPx, double sigmaGps)
{
    ceres::Problem problem;
    std::vector<std::array<double, 6>> m(r.cameras.size());
    std::vector<std::array<double, 3>> x(r.tracks.tracks.size());
    for (std::size_t c = 0; c < r.cameras.size(); ++c) {
        r.cameras[c].calibCamera->ext().getParameters(m[c].data(), OptimExtSix);
        problem.AddResidualBlock(new GeotagCost(r.cameras[c].xyzPos, sigmaGps), nullptr, m[c].data());
    }
    for (std::size_t k = 0; k < r.tracks.tracks.size(); ++k) {
        for (int j = 0; j < 3; ++j)
            x[k][static_cast<std::size_t>(j)] = r.tracks.tracks[k].p3(j);
        for (const CalibratedImagePoint& o : r.tracks.tracks[k].points)
            problem.AddResidualBlock(
                new bundle::CostFunctionMotionStructure(std::make_shared<CalibCamera>(*r.cameras[o.cam].calibCamera),
                                                        o.p2, static_cast<float>(sigmaPx), OptimExtSix, OptimIntNone,
                                                        OptimRigNone, nullptr, nullptr),
                nullptr, m[static_cast<std::size_t>(o.cam)].data(), x[k].data());
    }
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_SCHUR;
    options.function_tolerance = 1e-12;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    for (std::size_t c = 0; c < r.cameras.size(); ++c)
        r.cameras[c].calibCamera->ext().setParameters(m[c].data(), OptimExtSix, true);
}

TEST(BundleGeneric, SchurCovarianceMatchesMonteCarloSpread)
{
    const double sigmaPx = 0.5, sigmaGps = 0.05;
    SyntheticBlockOptions o;
    o.columns = 3;
    o.rows = 3;
    o.points = 150;
    o.noisePx = 0.0;
    o.seed = 21;
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(o);
    const int nc = static_cast<int>(truth.cameras.size());

    const Eigen::SparseMatrix<double> J = weightedJacobian(truth, sigmaPx, sigmaGps);
    std::vector<Eigen::Triplet<double>> pattern;
    for (int i = 0; i < 6 * nc; ++i)
        for (int j = 0; j < 6 * nc; ++j)
            pattern.emplace_back(i, j, 0.0);
    Eigen::SparseMatrix<double> cov(J.cols(), J.cols());
    cov.setFromTriplets(pattern.begin(), pattern.end());
    ASSERT_TRUE(invertCovarianceSchur(J, cov, 6 * nc));

    const int runs = 30;
    std::mt19937 g(5u);
    std::normal_distribution<double> n(0.0, 1.0);
    Eigen::MatrixXd centres(runs, 3 * nc);
    for (int k = 0; k < runs; ++k) {
        BlockRun r;
        r.truth = truth;
        r.cameras = truth.cameras;
        r.tracks = truth.tracks;
        for (PointTrack& t : r.tracks.tracks)
            for (CalibratedImagePoint& p : t.points)
                p.p2 += sigmaPx * Eigen::Vector2d(n(g), n(g));
        for (std::size_t i = 0; i < r.cameras.size(); ++i) {
            CameraImage& image = r.cameras[i];
            image.hasGeo = true;
            image.xyzAccuracy = Eigen::Vector3d::Constant(sigmaGps);
            image.xyzPos = truth.cameras[i].calibCamera->ext().c + sigmaGps * Eigen::Vector3d(n(g), n(g), n(g));
        }
        leastSquares(r, sigmaPx, sigmaGps);
        for (int c = 0; c < nc; ++c)
            centres.block(k, 3 * c, 1, 3) =
                (r.cameras[static_cast<std::size_t>(c)].calibCamera->ext().c - truth.cameras[static_cast<std::size_t>(c)].calibCamera->ext().c).transpose();
    }
    // Spread about the truth against the predicted variances, per centre
    // coordinate and on average.
    double ratioSum = 0.0;
    for (int c = 0; c < nc; ++c)
        for (int j = 0; j < 3; ++j) {
            const double mc = centres.col(3 * c + j).squaredNorm() / runs;
            const double predicted = cov.coeff(6 * c + 3 + j, 6 * c + 3 + j);
            ratioSum += mc / predicted;
            EXPECT_GT(mc / predicted, 0.3) << c << " " << j;
            EXPECT_LT(mc / predicted, 3.0) << c << " " << j;
        }
    const double ratio = ratioSum / (3 * nc);
    std::printf("Monte-Carlo over predicted centre variance, mean over %d coordinates: %.3f\n", 3 * nc, ratio);
    EXPECT_GT(ratio, 0.7);
    EXPECT_LT(ratio, 1.4);
}

} // namespace
