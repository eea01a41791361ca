#include "libzomra/init/zomra_calibrate_processing_ess_matrix.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_pixel_converter.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_bundle_motion_structure.h"
#include "libzomra/init/zomra_bundle_rig.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_essential_matrix_decomposer.h"
#include "libzomra/init/zomra_essential_matrix_estimator.h"
#include "libzomra/init/zomra_image_graphics.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_ransac.h"
#include "libzomra/init/rig_image_sampling.h"
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/registration/zomra_pair_samples.h"

#include <zomra/camera/CameraPose3D2D.h>
#include <zomra/camera/Projection.h>
#include <zomra/file/File.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>
#include <zomra/math/RigidTransform3D.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <utility>

namespace zomra {

std::ostream& operator<<(std::ostream& os, const init_frame_t& f)
{
    return os << f.cam1 << " -> " << f.cam2 << ": " << f.nrMatches << " matches, median rel baseline "
              << f.medianRelBaseline;
}

namespace {

QString frameText(const init_frame_t& f)
{
    std::ostringstream os;
    os << f;
    return QString::fromStdString(os.str());
}

bool finiteRay(const Eigen::Vector3d& r) { return r.allFinite(); }
bool validRay(const Eigen::Vector3d& r) { return r.allFinite() && !r.isZero(0.0); }

bool usable(const CameraImageVector& cams, int c)
{
    return c >= 0 && static_cast<std::size_t>(c) < cams.size() && cams[static_cast<std::size_t>(c)].isCal &&
           cams[static_cast<std::size_t>(c)].enabled == 2 && cams[static_cast<std::size_t>(c)].calibCamera;
}

const RawImagePoint* observationIn(const PointTrackStruct& s, int cam)
{
    for (const RawImagePoint& p : s.points)
        if (p.cam == cam)
            return &p;
    return nullptr;
}

// The pixel distance between the projection of X into camera c and p; false
// when X does not project.
bool projectsNear(const CameraImageVector& cams, int c, const Eigen::Vector3d& X, const Eigen::Vector2d& p,
                  double maxDist, bool inclusive)
{
    Eigen::Vector2d px;
    if (!projection::projectCheck(*cams[static_cast<std::size_t>(c)].calibCamera, X, px))
        return false;
    const double d = (px - p).norm();
    return inclusive ? d <= maxDist : d < maxDist;
}

bool isSecondaryStdRig(const Param& param, const CameraImage& cam, std::size_t i)
{
    return cam.rigIndex >= 0 && cam.rigCameraIndex >= 0 && param.inputs().isRigStd(i);
}

// A block of rig images scaled from GPS, in a project with a standard rig:
// such blocks go through the rig adjustment.
bool rigAdjusted(const Param& param, const CameraImageVector& cams, bool gpsScaled)
{
    return !cams.rigs.empty() && gpsScaled && rig::anyStandard(param.inputs().rigs);
}

// The rig adjustment of all cameras and tracks with the internals of
// intType, the relatives held static by rigOverride, no control points or
// constraints.
bool adjustRigBlock(const Param& param, const ProcCoordConverter& converter, PointTrackVector& tracks,
                    PointTrackStructVector& raws, CameraImageVector& cams, OptimIntType intType,
                    bundle::RigProcOverride rigOverride, int gridDivisor, double targetError, int progressValue,
                    const QString& progressText)
{
    PointTrackControlVector controls;
    ScaleConstraintVector scales;
    OrientationConstraintVector orientations;
    return bundle::bundleLatticeGPSGCPRig(param, tracks, raws, controls, scales, orientations, cams, converter, intType,
                                          OptimExtSix, rigOverride, false, gridDivisor, targetError, 0.01, 0.01, 100.0,
                                          0.0, 1e-8, 0.0, 1e-8, 0.0, progressValue, progressText,
                                          param.initial().optimizerType, std::vector<bool>());
}

// The adjustment that may estimate the internals: the leading internal
// parameters when the option allows it and the block is large enough to
// determine them.
bool internalsAdjustable(const Param& param, const CameraImageVector& cams)
{
    const OptimIntType opt = param.initial().internalParamOptimization;
    return opt != OptimIntNone && opt != OptimIntAllWithPriors && cams.nrCalibratedAndEnabled() > 49;
}

// Inlier weights from a robust estimate of the image noise: an observation
// whose keypoint-scale-normalised residual exceeds three robust standard
// deviations, or whose pixel residual exceeds `limit`, gets weight 0
// (removed by removeTracksWeight); the others weight 1. Only the final
// cleaning of a cluster keeps this cut on top of the adjustment's own
// weights: with a focal length far from the true one (the internals are not
// estimated in small blocks) the adjustment's outlier model keeps the tails
// of the systematic residuals, and a cluster's tracks would carry about
// twice the reprojection error.
void weighObservations(PointTrackVector& tracks, const CameraImageVector& cams, double limit)
{
    std::vector<double> residuals;
    for (const PointTrack& t : tracks.tracks)
        for (const CalibratedImagePoint& o : t.points) {
            Eigen::Vector2d px;
            if (usable(cams, o.cam) && projection::projectCheck(*cams[static_cast<std::size_t>(o.cam)].calibCamera, t.p3, px))
                residuals.push_back((px - o.p2).norm() / std::max(o.scale, 1e-9));
        }
    double robustLimit = std::numeric_limits<double>::infinity();
    if (residuals.size() >= 10) {
        std::nth_element(residuals.begin(), residuals.begin() + static_cast<long>(residuals.size() / 2), residuals.end());
        // The median of a 2D Gaussian residual's norm is 1.1774 sigma.
        const double sigma = residuals[residuals.size() / 2] / 1.1774;
        robustLimit = 3.0 * std::max(sigma, 1e-6) * 1.4142;
    }
    for (PointTrack& t : tracks.tracks)
        for (CalibratedImagePoint& o : t.points) {
            if (!usable(cams, o.cam))
                continue;
            Eigen::Vector2d px;
            const bool projects = projection::projectCheck(*cams[static_cast<std::size_t>(o.cam)].calibCamera, t.p3, px);
            const double d = projects ? (px - o.p2).norm() : std::numeric_limits<double>::infinity();
            o.weight = d <= limit && d / std::max(o.scale, 1e-9) <= robustLimit ? 1.0 : 0.0;
        }
}

} // namespace

CalibrateProcessingEssMatrix::CalibrateProcessingEssMatrix(Param& param, const ProcCoordConverter& converter,
                                                           CameraImageVector& cameras,
                                                           const PointTrackControlVector& controls,
                                                           PointTrackStructVector& trackStructs,
                                                           const FeatureSet& features, MatchSet& matches)
    : CalibrateProcessingBase(param, converter, cameras, controls, trackStructs, features, matches)
{
    meanFeatureScale = InitialProcessing::computeMeanFeatureScale(trackStructs);
    if (!(meanFeatureScale > 0.0))
        meanFeatureScale = 1.0;
    ZOMRA_LOG(log::info) << "********************************";
    ZOMRA_LOG(log::info) << "*******CalibrateProcessing******";
    ZOMRA_LOG(log::info) << "********************************";
    random.initialise(42);
    init();
    unsigned long primaries = 0;
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].enabled == 2 && !isSecondaryStdRig(param, cameras[i], i))
            ++primaries;
    const double q = 20000.0 / static_cast<double>(1 + primaries);
    ZOMRA_LOG(log::info) << "CalibrateProcessing Standard " << q;
    filterTracksDistributed(std::min(std::max(static_cast<int>(q), 10), 40));
}

void CalibrateProcessingEssMatrix::calBestInitPairs(std::vector<init_frame_t>& candidates,
                                                    const std::vector<int>& clusterState,
                                                    const std::vector<std::map<int, int>>& pairCounts) const
{
    const auto admissible = [&](std::size_t i) {
        if (i >= cameras.size() || i >= clusterState.size())
            return false;
        const CameraImage& c = cameras[i];
        if (c.enabled != 2 || c.isCal)
            return false;
        if (isSecondaryStdRig(param, c, i))
            return false;
        return clusterState[i] <= 0;
    };
    for (std::size_t i = 0; i < cameras.size() && i < pairCounts.size(); ++i) {
        if (!admissible(i))
            continue;
        for (const auto& [j, count] : pairCounts[i]) {
            if (j < 0 || !admissible(static_cast<std::size_t>(j)))
                continue;
            init_frame_t f;
            f.cam1 = static_cast<unsigned>(i);
            f.cam2 = static_cast<unsigned>(j);
            f.nrMatches = static_cast<unsigned>(count);
            auto pos = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const init_frame_t& e) { return !(e.nrMatches > f.nrMatches); });
            if (pos == candidates.end() && candidates.size() >= maxInitPairs)
                continue;
            if (pos != candidates.end() && ((pos->cam1 == f.cam1 && pos->cam2 == f.cam2) ||
                                            (pos->cam1 == f.cam2 && pos->cam2 == f.cam1)))
                continue;
            candidates.insert(pos, f);
            if (candidates.size() > maxInitPairs)
                candidates.pop_back();
        }
    }
}

double CalibrateProcessingEssMatrix::computeEssentialMatrix(const PointTrackStructVector& rawTracks,
                                                            const CameraImageVector& cams, unsigned cam1,
                                                            unsigned cam2, RotationMatrix& rotation,
                                                            Eigen::Vector3d& translation, PointTrackVector& pairTracks,
                                                            unsigned long minPoints, double pixelFactor) const
{
    ZOMRA_LOG(log::debug) << "Compute essential matrix track size: "
                          << static_cast<unsigned long long>(rawTracks.size())
                          << " cam size: " << static_cast<unsigned long long>(cams.size()) << " pair: " << cam1
                          << "<->" << cam2;
    pairTracks.tracks.clear();
    PairSamples<PairSample> samples;
    samples.reserve(2048);
    std::vector<std::size_t> sampleTrack;
    sampleTrack.reserve(2048);
    for (std::size_t k = 0; k < rawTracks.size(); ++k) {
        const PointTrackStruct& s = rawTracks[k];
        if (!s.selected)
            continue;
        const RawImagePoint* a = observationIn(s, static_cast<int>(cam1));
        const RawImagePoint* b = observationIn(s, static_cast<int>(cam2));
        if (!a || !b || !finiteRay(a->p2h) || !finiteRay(b->p2h) || a->p2h.isZero(0.0) || b->p2h.isZero(0.0))
            continue;
        sampleTrack.push_back(k);
        samples.push_back(PairSample(a->p2h, b->p2h, 1.0));
    }
    if (samples.size() < minPoints) {
        ZOMRA_LOG(log::debug) << "Compute essential matrix not enough points: "
                              << static_cast<unsigned long long>(samples.size())
                              << " min: " << static_cast<unsigned long long>(minPoints);
        return 0.0;
    }
    ZOMRA_LOG(log::debug) << "Compute essential matrix with " << static_cast<unsigned long long>(samples.size())
                          << " points.";
    const double f1 = cams[cam1].calibCamera->model()->focalLength();
    const double f2 = cams[cam2].calibCamera->model()->focalLength();
    const double threshold = pixelFactor * (1.0 / f1 + 1.0 / f2) * 0.5;
    ZOMRA_LOG(log::debug) << "Focal cam1: " << f1 << "  cam2: " << f2;

    EssentialMatrixModel<EssentialMatrix5PtAlgorithm> model;
    MultipleSolutionErrorEstimator<TwoSidedSampsonErrorEstimator> estimator{TwoSidedSampsonErrorEstimator(threshold)};
    RANSAC ransac;
    const ransac::Status status = ransac.estimate(model, samples, estimator, ransac::Plain, 0.99, 5000, 50);
    if (status != ransac::Success) {
        ZOMRA_LOG(log::error) << "Essential matrix RANSAC failed: " << RANSAC::errorString(status);
        return 0.0;
    }
    const std::vector<std::uint64_t> inliers = estimator.inliers;
    ZOMRA_LOG(log::debug) << "Essential matrix RANSAC found " << static_cast<unsigned long long>(inliers.size())
                          << " inliers.";
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
    essentialMatrixDecomposer::decompose(model.selected(),
                                         IndexSubsetWrapper<PairSamples<PairSample>>(samples, inliers), R, t);
    rotation = RotationMatrix(R);
    translation = t;
    for (std::uint64_t idx : inliers) {
        const std::size_t k = sampleTrack[idx];
        PointTrack track;
        track.p3 = essentialMatrixDecomposer::triangulate(R, t, samples[idx].first, samples[idx].second);
        track.index = static_cast<int>(k);
        const RawImagePoint* a = observationIn(rawTracks[k], static_cast<int>(cam1));
        const RawImagePoint* b = observationIn(rawTracks[k], static_cast<int>(cam2));
        if (!a || !b) {
            // A track with a missing observation would carry no camera.
            ZOMRA_LOG(log::error) << "ups essential should not happen";
            continue;
        }
        track.addPoint(*a);
        track.addPoint(*b);
        pairTracks.tracks.push_back(std::move(track));
    }
    return static_cast<double>(inliers.size());
}

int CalibrateProcessingEssMatrix::calInitialPair(init_frame_t& candidate, unsigned long minMatches,
                                                 double addThreshold, PointTrackStructVector& rawTracks,
                                                 PointTrackVector& pairTracks, const QString& progressText,
                                                 int progressValue)
{
    const OptimizerType optimizer = param.initial().optimizerType;
    const double errThr = 2.5 / meanFeatureScale;
    if (!(candidate.nrMatches > minMatches))
        return -1;
    const unsigned c1 = candidate.cam1, c2 = candidate.cam2;
    CameraImage& img1 = cameras[c1];
    CameraImage& img2 = cameras[c2];
    ZOMRA_LOG(log::info) << "Init frame: " << c1 << " " << c2 << " nrMatches: " << candidate.nrMatches / 2 << " "
                         << img1.fileName << " " << img2.fileName;
    RotationMatrix R;
    Eigen::Vector3d t;
    const double n = computeEssentialMatrix(rawTracks, cameras, c1, c2, R, t, pairTracks, 20, 20.0);
    ZOMRA_LOG(log::debug) << "Nr inliers essential matrix: " << n;
    if (!(n > static_cast<double>(minMatches)))
        return -1;
    if (serviceProgress()->shouldStop())
        return -3;

    img1.calibCamera->ext().setRotation(RotationMatrix(), true);
    img1.calibCamera->ext().setTranslation(Eigen::Vector3d::Zero(), true);
    const Eigen::Matrix3d Rt = R.matrix().transpose();
    Eigen::Vector3d centre = -Rt * t;
    if (centre.norm() > 0.0)
        centre.normalize();
    img2.calibCamera->ext().setRotation(RotationMatrix(Rt), true);
    img2.calibCamera->ext().setTranslation(centre, true);

    const auto reject = [&](const char* why) {
        ZOMRA_LOG(log::debug) << why;
        img1.isCal = img2.isCal = false;
        return -1;
    };
    double f = InitialProcessing::removeTracksProject(cameras, pairTracks);
    if (f >= 0.2)
        return reject("failed project percentage");
    double e = InitialProcessing::computeProjectionErrorScale(cameras, pairTracks);
    double limit = 10.0 * errThr;
    if (img1.calibCamera->model()->type() == CameraSpherical)
        limit *= 6.0;
    if (img2.calibCamera->model()->type() == CameraSpherical)
        limit *= 6.0;
    if (e >= limit) {
        ZOMRA_LOG(log::debug) << "failed error init: " << e << " threshold: " << limit;
        return -1;
    }
    ZOMRA_LOG(log::debug) << "init error ok: " << e << " < " << limit;
    img1.isCal = img2.isCal = true;

    BundleMotStr::bundleMotStrOne(pairTracks, cameras, c2, 0.1, 0.05, 1.0, OptimExtSix, progressValue, progressText,
                                  optimizer);
    InitialProcessing::removeTracksWeight(pairTracks);
    e = InitialProcessing::computeProjectionErrorScale(cameras, pairTracks);
    if (e >= errThr) {
        ZOMRA_LOG(log::debug) << "failed error init " << e << " " << errThr;
        img1.isCal = img2.isCal = false;
        return -1;
    }
    if (img1.calibCamera->model()->type() == CameraPerspective) {
        f = InitialProcessing::removeTracksVarianceBaseline(cameras, pairTracks, 10.0, &candidate.medianRelBaseline);
        if (f >= 0.2)
            return reject("failed variance baseline");
    }
    std::vector<int> calOrder(cameras.size(), -1), countdown(cameras.size(), -1);
    calOrder[c1] = 0;
    calOrder[c2] = 1;
    countdown[c1] = countdown[c2] = 5;
    addPointsToTracks(rawTracks, pairTracks, cameras, countdown, calOrder, random, addThreshold);
    BundleMotStr::bundleMotStrOne(pairTracks, cameras, c2, 0.1, 0.05, 1.0, OptimExtSix, progressValue, progressText,
                                  optimizer);
    InitialProcessing::removeTracksWeight(pairTracks);
    f = InitialProcessing::removeTracksProject(cameras, pairTracks);
    if (f >= 0.2)
        return reject("Failed project final percentage");

    const double b = (img1.calibCamera->ext().c - img2.calibCamera->ext().c).norm();
    if (b > 0.0) {
        // Only the pair is rescaled: the images of accepted clusters keep
        // the frame of their own block.
        const RigidTransform3D T(RotationMatrix(), Eigen::Vector3d::Zero(), 1.0 / b);
        InitialProcessing::transform(pairTracks, T);
        InitialProcessing::transform(img1, T);
        InitialProcessing::transform(img2, T);
    }
    candidate.rotation1 = img1.calibCamera->ext().R;
    candidate.position1 = img1.calibCamera->ext().c;
    candidate.rotation2 = img2.calibCamera->ext().R;
    candidate.position2 = img2.calibCamera->ext().c;
    img1.isCal = img2.isCal = false;
    ZOMRA_LOG(log::debug) << "_________________________";
    return 0;
}

unsigned long CalibrateProcessingEssMatrix::addCamera(unsigned long cand, unsigned long best, PointTrackVector& trks,
                                                      PointTrackStructVector& raws, unsigned long minCorr,
                                                      double& det, double& inlierRatio)
{
    CameraExternals& ext = cameras[cand].calibCamera->ext();
    const std::vector<double> previous = ext.parameters();
    ext.setParameters(cameras[best].calibCamera->ext().parameters().data(), OptimExtSix, true);
    const std::vector<double> start = ext.parameters();

    CameraPose3D2D solver(random);
    solver.setCameraPtr(cameras[cand].calibCamera);
    solver.maxSquaredError = 25.0;
    solver.earlyStopRatio = 0.8;
    solver.maxIterations = 500;
    solver.levMarIterations = 20;
    solver.minInlierRatio = 0.1;
    solver.outlierDensity = 0.1;
    solver.levMarTolerance = 0.01;
    for (const PointTrack& t : trks.tracks) {
        if (t.points.size() < 2 || t.index < 0 || static_cast<std::size_t>(t.index) >= raws.size())
            continue;
        const PointTrackStruct& s = raws[static_cast<std::size_t>(t.index)];
        if (s.points.size() < 2)
            continue;
        const RawImagePoint* o = observationIn(s, static_cast<int>(cand));
        if (!o || !validRay(o->p2h))
            continue;
        // A raw track that contradicts its track in a calibrated image was
        // chained through a wrong match: its observation in the candidate
        // belongs to another point.
        const bool agrees = std::all_of(s.points.begin(), s.points.end(), [&](const RawImagePoint& q) {
            return q.cam == static_cast<int>(cand) || q.cam < 0 || static_cast<std::size_t>(q.cam) >= cameras.size() ||
                   !cameras[static_cast<std::size_t>(q.cam)].isCal ||
                   projectsNear(cameras, q.cam, t.p3, q.p2, maxPixelDist, true);
        });
        if (!agrees)
            continue;
        solver.addMeasurement(t.p3, o->p2, o->p2h, static_cast<double>(t.points.size() - 1));
    }
    const unsigned long n = solver.nrMeasurements();
    if (n >= minCorr) {
        if (solver.initP3P(-1) && solver.computeLevMar()) {
            det = solver.covariance;
            inlierRatio = solver.inlierRatio;
        } else {
            // A failed estimate must not leave a trial pose behind.
            ext.setParameters(previous.data(), OptimExtMotionModel, true);
            (void)start;
        }
    }
    return n;
}

void CalibrateProcessingEssMatrix::addPointsToTracks(const PointTrackStructVector& raws, PointTrackVector& trks,
                                                     CameraImageVector& cams, std::vector<int>& countdown,
                                                     const std::vector<int>& calOrder, Random& rnd,
                                                     double addThreshold) const
{
    ZOMRA_LOG(log::info) << "Add points to tracks allSize: " << static_cast<unsigned long long>(raws.size())
                         << " recSize: " << static_cast<unsigned long long>(trks.tracks.size())
                         << " the: " << addThreshold << ", " << maxPixelDist;
    std::vector<int> trackOfStruct(raws.size(), -1);
    for (std::size_t n = 0; n < trks.tracks.size(); ++n) {
        const PointTrack& t = trks.tracks[n];
        if (t.points.size() >= 2 && t.index >= 0 && static_cast<std::size_t>(t.index) < raws.size())
            trackOfStruct[static_cast<std::size_t>(t.index)] = static_cast<int>(n);
    }
    Bundle bundler(cams);
    int nrAdd = 0;
    std::size_t nrNew = 0;
    for (std::size_t k = 0; k < raws.size(); ++k) {
        const PointTrackStruct& s = raws[k];
        if (s.points.size() < 2)
            continue;
        const int existing = trackOfStruct[k];
        if (existing < 0) {
            PointTrack scratch;
            scratch.index = static_cast<int>(k);
            for (const RawImagePoint& p : s.points) {
                if (p.cam < 0 || static_cast<std::size_t>(p.cam) >= countdown.size() ||
                    countdown[static_cast<std::size_t>(p.cam)] < 0)
                    continue;
                if (!cams[static_cast<std::size_t>(p.cam)].isCal) {
                    ZOMRA_LOG(log::debug) << "trying to add track with uncalibrated camera: ";
                    s.print();
                    continue;
                }
                scratch.addPoint(p);
            }
            const std::size_t n = scratch.points.size();
            if (n < 2)
                continue;
            if (n == 2) {
                if (bundle::compute3DPointLinear(scratch, cams, false) && bundler.bundleStr(scratch, 0.05, false) &&
                    scratch.error <= addThreshold) {
                    trks.tracks.push_back(std::move(scratch));
                    ++nrNew;
                }
                continue;
            }
            std::vector<long long> two;
            rnd.randomIndices(0, static_cast<long long>(n) - 1, 2, two);
            PointTrack seed;
            seed.index = static_cast<int>(k);
            seed.addPoint(scratch.points[static_cast<std::size_t>(two[0])]);
            seed.addPoint(scratch.points[static_cast<std::size_t>(two[1])]);
            if (!bundle::compute3DPointLinear(seed, cams, false))
                continue;
            const Eigen::Vector3d X = seed.p3;
            for (const CalibratedImagePoint& o : scratch.points)
                if (projectsNear(cams, o.cam, X, o.p2, maxPixelDist, true))
                    seed.addPoint(o);
            if (bundler.bundleStr(seed, 0.05, false) && seed.error <= addThreshold) {
                trks.tracks.push_back(std::move(seed));
                ++nrNew;
            }
        } else {
            PointTrack& t = trks.tracks[static_cast<std::size_t>(existing)];
            if (t.points.size() < 2)
                continue;
            bool grew = false;
            for (const RawImagePoint& p : s.points) {
                if (p.cam < 0 || static_cast<std::size_t>(p.cam) >= calOrder.size() ||
                    calOrder[static_cast<std::size_t>(p.cam)] < 0 || t.hasCamIndex(p.cam) ||
                    !cams[static_cast<std::size_t>(p.cam)].isCal)
                    continue;
                if (projectsNear(cams, p.cam, t.p3, p.p2, maxPixelDist, true) && t.addPoint(p)) {
                    ++nrAdd;
                    grew = true;
                }
            }
            if (grew) {
                bundler.bundleStr(t, 0.01, false);
                if (t.error >= addThreshold)
                    t.print();
            }
        }
    }
    int contributing = 0;
    for (int& c : countdown) {
        if (c >= 0)
            ++contributing;
        --c;
    }
    ZOMRA_LOG(log::info) << "NrNew: " << static_cast<unsigned long long>(nrNew) << " nrAdd: " << nrAdd
                         << " from: " << contributing << " images";
}

bool CalibrateProcessingEssMatrix::findMoreMatches(bool updateInternals, int& nrAddedSinceGlob,
                                                   PointTrackStructVector& raws, PointTrackVector& trks,
                                                   CameraImageVector& cams, std::vector<int>& countdown,
                                                   const std::vector<int>& calOrder, std::vector<int>& cooldown,
                                                   Random& rnd, int gridDivisor, double threshold, double& theta,
                                                   bool rigFlag, int progressValue, const QString& progressText)
{
    InitialProcessing::removeTracksSize(trks, 1);
    theta = 0.05;
    if (nrAddedSinceGlob == 0)
        return true;
    if (nrAddedSinceGlob < 0) {
        countdown = calOrder;
        addPointsToTracks(raws, trks, cams, countdown, calOrder, rnd, threshold);
        InitialProcessing::printProjectionStatistics(cams, trks, QStringLiteral("Find more tracks"));
        bundle(trks, raws, cams, progressText, rigFlag, updateInternals, gridDivisor, threshold, progressValue);
    } else {
        addPointsToTracks(raws, trks, cams, countdown, calOrder, rnd, threshold);
        for (int& c : cooldown)
            if (c > 0)
                c = 0;
        const double e = InitialProcessing::printProjectionStatistics(cams, trks, QStringLiteral("Find more tracks"));
        if (nrAddedSinceGlob > 4 || e >= 2.5)
            bundle(trks, raws, cams, progressText, rigFlag, updateInternals, gridDivisor, threshold, progressValue);
    }
    nrAddedSinceGlob = 0;
    return false;
}

void CalibrateProcessingEssMatrix::bundle(PointTrackVector& trks, PointTrackStructVector& raws,
                                          CameraImageVector& cams, const QString& progressText, bool rigFlag,
                                          bool updateInternals, int gridDivisor, double threshold, int progressValue)
{
    const OptimizerType optimizer = param.initial().optimizerType;
    if (rigAdjusted(param, cams, rigFlag)) {
        const OptimIntType intType = updateInternals && param.initial().internalParamOptimization != OptimIntNone &&
                                             cams.nrCalibratedAndEnabled() > 49
                                         ? OptimIntLeading
                                         : OptimIntNone;
        adjustRigBlock(param, converter, trks, raws, cams, intType, bundle::RigProcOverrideStatic, gridDivisor, threshold,
                       progressValue, progressText);
    } else if (updateInternals && internalsAdjustable(param, cams)) {
        bundle::bundleLattice(trks, raws, cams, gridDivisor, threshold, 0.01, OptimIntLeading, OptimExtSix,
                              progressValue, progressText, optimizer);
    } else {
        BundleMotStr::bundleMotStrLattice(trks, cams, gridDivisor, threshold, 0.01, 1e-5, 100.0, OptimExtSix,
                                          progressValue, progressText, optimizer);
    }
    InitialProcessing::removeTracksWeight(trks);
    InitialProcessing::removeTracksProject(cams, trks);
    if (cams.nrCalibratedAndEnabled() <= 10)
        InitialProcessing::removeTracksVarianceBaseline(cams, trks, 1.0, nullptr);
}

int CalibrateProcessingEssMatrix::calibrateSeq(bool updateInternals, PointTrackStructVector& raws,
                                               const std::vector<std::map<int, int>>& pairCounts,
                                               std::vector<int>& clusterState,
                                               PointTrackStructVector& remainingStructs, const QString& blockPath,
                                               unsigned long threshAdd, double detLimit, double errorThreshold,
                                               int)
{
    ProgressStatusService* progress = serviceProgress();
    ZOMRA_LOG(log::info) << "*******************************";
    ZOMRA_LOG(log::info) << "*********CalibrateSeq**********";
    ZOMRA_LOG(log::info) << "*******************************";
    ZOMRA_LOG(log::info) << blockPath << " updateInternals: " << updateInternals;
    ZOMRA_LOG(log::info) << "FeatureScale: " << meanFeatureScale << " error: " << errorThreshold
                         << " track size: " << static_cast<unsigned long long>(raws.size());
    QString progressText = QStringLiteral("Initialize calibration");
    progress->setProgress(0, progressText);
    ZOMRA_LOG(log::processing) << progressText;

    std::vector<init_frame_t> candidates;
    calBestInitPairs(candidates, clusterState, pairCounts);
    if (candidates.empty()) {
        ZOMRA_LOG(log::warning) << "No initial frame";
        bool released = false;
        for (int& s : clusterState)
            if (s == 2) {
                s = -1;
                released = true;
            }
        if (released) {
            ZOMRA_LOG(log::info) << "Relax cluster restrictions";
            return -1;
        }
        return 0;
    }
    if (progress->shouldStop())
        return -3;
    std::vector<PointTrackVector> trial(maxInitPairs);
    bool anyAccepted = false;
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        const int value = static_cast<int>(static_cast<double>(j) / static_cast<double>(candidates.size()) * 100.0);
        progress->setProgress(value, progressText);
        const int s = calInitialPair(candidates[j], threshAdd, errorThreshold, raws, trial[j], progressText, value);
        if (progress->shouldStop())
            return -3;
        if (s < 0) {
            for (unsigned c : {candidates[j].cam1, candidates[j].cam2})
                clusterState[c] = clusterState[c] < 0 ? 3 : 1;
            trial[j].tracks.clear();
        } else {
            anyAccepted = true;
        }
    }
    if (!anyAccepted) {
        ZOMRA_LOG(log::info) << "All initial frames rejected.";
        return -1;
    }
    double maxBaseline = 0.0;
    std::size_t maxTracks = 0;
    for (std::size_t l = 0; l < candidates.size(); ++l) {
        maxBaseline = std::max(maxBaseline, candidates[l].medianRelBaseline);
        maxTracks = std::max(maxTracks, trial[l].tracks.size());
    }
    int bestIndex = -1;
    double bestScore = 0.0;
    for (std::size_t l = 0; l < candidates.size(); ++l) {
        const double trackScore =
            maxTracks > 0 ? static_cast<double>(trial[l].tracks.size()) / static_cast<double>(maxTracks) : 0.0;
        const double baselineScore = maxBaseline > 0.0 ? candidates[l].medianRelBaseline / maxBaseline : 1.0;
        const double score = baselineScore * trackScore;
        ZOMRA_LOG(log::info) << "Init frame " << static_cast<unsigned long long>(l + 1) << " " << frameText(candidates[l])
                             << " (" << baselineScore << ")"
                             << " cal tracks " << static_cast<unsigned long long>(trial[l].tracks.size()) << " ("
                             << trackScore << ")"
                             << " score " << score;
        if (!trial[l].tracks.empty() && score > bestScore) {
            bestScore = score;
            bestIndex = static_cast<int>(l);
        }
    }
    if (bestIndex < 0) {
        ZOMRA_LOG(log::warning) << "No good initial frame";
        return -1;
    }
    progressText = QStringLiteral("Calibrate");
    progress->setProgress(0, progressText);
    ZOMRA_LOG(log::processing) << progressText;
    const init_frame_t pair = candidates[static_cast<std::size_t>(bestIndex)];
    PointTrackVector workTracks = std::move(trial[static_cast<std::size_t>(bestIndex)]);
    trial.clear();
    ZOMRA_LOG(log::info) << "Select initial pair " << pair.cam1 << " " << cameras[pair.cam1].fileName << " - "
                         << pair.cam2 << " " << cameras[pair.cam2].fileName;
    cameras[pair.cam1].calibCamera->ext().setRotation(pair.rotation1, true);
    cameras[pair.cam1].calibCamera->ext().setTranslation(pair.position1, true);
    cameras[pair.cam2].calibCamera->ext().setRotation(pair.rotation2, true);
    cameras[pair.cam2].calibCamera->ext().setTranslation(pair.position2, true);
    cameras[pair.cam1].isCal = cameras[pair.cam2].isCal = true;
    const bool gpsScaled = false; // rig blocks are scaled by the rig adjustment, not built here

    const std::size_t nImages = cameras.size();
    std::vector<int> calOrder(nImages, -1), countdown(nImages, -1), cooldown(nImages, 0), perImageAdded(nImages, 0);
    std::vector<unsigned long> votes(nImages, 0);
    calOrder[pair.cam1] = 0;
    calOrder[pair.cam2] = 1;
    countdown[pair.cam1] = countdown[pair.cam2] = 5;
    for (unsigned c : {pair.cam1, pair.cam2})
        clusterState[c] = clusterState[c] < 0 ? 3 : 1;
    int nrRemaining = 0;
    for (std::size_t i = 0; i < nImages; ++i)
        if (cameras[i].enabled == 2 && !cameras[i].isCal && (gpsScaled || !isSecondaryStdRig(param, cameras[i], i)))
            ++nrRemaining;
    InitialProcessing::printProjectionStatistics(cameras, workTracks, QStringLiteral("Start calibrating"));
    int nrCal = 2, nrFailed = 0, nrAddedSinceGlob = 2;
    double sumMaxM = 0.0, theta = 0.05;
    unsigned long bestExist = pair.cam1;
    const int updateEvery = std::max(100, static_cast<int>(nImages) / 4);
    const int maxFailed = 1000;
    int gridDivisor = 40;
    int progressValue = 0;

    const auto growth = [&](double threshold) {
        return findMoreMatches(updateInternals, nrAddedSinceGlob, raws, workTracks, cameras, countdown, calOrder,
                               cooldown, random, gridDivisor, threshold, theta, gpsScaled, progressValue,
                               progressText);
    };

    for (;;) {
        if (progress->shouldStop())
            break;
        gridDivisor = std::min(std::max(4000 / (nrCal + 1), 10), 40);
        if (nrCal == nrRemaining + 2) {
            ZOMRA_LOG(log::debug) << "done calibrating updated == nrRemainingImages " << nrCal << " " << nrRemaining;
            break;
        }
        std::fill(votes.begin(), votes.end(), 0);
        for (const PointTrack& t : workTracks.tracks) {
            if (t.points.size() < 2 || t.index < 0 || static_cast<std::size_t>(t.index) >= raws.size())
                continue;
            for (const RawImagePoint& p : raws[static_cast<std::size_t>(t.index)].points) {
                const std::size_t i = static_cast<std::size_t>(p.cam);
                if (p.cam >= 0 && i < nImages && cooldown[i] <= 0 && !cameras[i].isCal && calOrder[i] == -1)
                    ++votes[i];
            }
        }
        unsigned long maxM = 1;
        unsigned long cand = pair.cam2;
        bool found = false;
        for (std::size_t l = 0; l < nImages; ++l) {
            if (cameras[l].enabled != 2 || cameras[l].isFeatureless)
                continue;
            if (!gpsScaled && isSecondaryStdRig(param, cameras[l], l))
                continue;
            if (votes[l] >= maxM) {
                maxM = votes[l];
                cand = l;
                found = true;
            }
        }
        if (!found)
            maxM = 0;
        ZOMRA_LOG(log::debug) << "try camera " << static_cast<unsigned long long>(cand) << " (normal)";
        if (threshAdd / 2 >= maxM) {
            ZOMRA_LOG(log::debug) << "##failed to add maxM " << static_cast<unsigned long long>(maxM) << " "
                                  << static_cast<unsigned long long>(threshAdd);
            if (growth(errorThreshold))
                break;
            continue;
        }
        const double addTheMaxM = 0.3 * sumMaxM / std::max(1, nrCal - 1);
        if (addTheMaxM >= static_cast<double>(maxM) && nrAddedSinceGlob >= 20 && maxM <= 200) {
            ZOMRA_LOG(log::debug) << "failed to add sumMaxM " << static_cast<unsigned long long>(maxM) << " "
                                  << addTheMaxM;
            growth(errorThreshold);
            continue;
        }
        ZOMRA_LOG(log::info) << "Best image to add: " << cameras[cand].fileName << " with "
                             << static_cast<unsigned long long>(maxM) << " match candidates";
        int maxMat = -1;
        if (cand < pairCounts.size())
            for (const auto& [k, count] : pairCounts[cand])
                if (k >= 0 && static_cast<unsigned long>(k) != cand && static_cast<std::size_t>(k) < nImages &&
                    calOrder[static_cast<std::size_t>(k)] >= 0 && cameras[static_cast<std::size_t>(k)].isCal &&
                    count > maxMat) {
                    maxMat = count;
                    bestExist = static_cast<unsigned long>(k);
                }
        ZOMRA_LOG(log::debug) << "bestExist : " << static_cast<unsigned long long>(bestExist) << " "
                              << cameras[bestExist].fileName << " maxMat " << maxMat << " failed: " << nrFailed
                              << " nrAddedSinceGlob: " << nrAddedSinceGlob << " nrCal " << nrCal << "/"
                              << nrRemaining;
        cooldown[cand] += 2;
        if (maxM <= threshAdd) {
            ZOMRA_LOG(log::debug) << "##failed to add nrMat " << static_cast<unsigned long long>(maxM) << " "
                                  << static_cast<unsigned long long>(threshAdd);
            if (growth(errorThreshold))
                break;
            continue;
        }
        double det = 0.0, inlierRatio = 0.0;
        const unsigned long nrCorr = addCamera(cand, bestExist, workTracks, raws, threshAdd, det, inlierRatio);
        if (nrCorr < threshAdd) {
            ZOMRA_LOG(log::debug) << "failed to add nrCorr " << static_cast<unsigned long long>(nrCorr) << " "
                                  << static_cast<unsigned long long>(threshAdd);
            if (growth(errorThreshold))
                break;
            continue;
        }
        if (det >= detLimit || !(static_cast<double>(nrCorr) * inlierRatio > static_cast<double>(threshAdd))) {
            ZOMRA_LOG(log::debug) << "failed to add det/inliers " << detLimit << " "
                                  << static_cast<double>(nrCorr) * inlierRatio;
            bool end = false;
            if (nrFailed > maxFailed - 1) {
                ZOMRA_LOG(log::debug) << "nrFailed >= maxFailed " << nrFailed << " " << maxFailed;
                end = true;
            }
            if (nrCal <= 3) {
                ZOMRA_LOG(log::debug) << "updated <= 3 " << nrCal << " " << detLimit << " " << 0.1;
                end = true;
            }
            if (nrFailed % 5 == 0)
                growth(errorThreshold);
            ++nrFailed;
            if (end)
                break;
            continue;
        }
        cameras[cand].isCal = true;
        std::vector<int> trackOfStruct(raws.size(), -1);
        std::fill(perImageAdded.begin(), perImageAdded.end(), 0);
        unsigned long nrAdd = 0;
        for (std::size_t n = 0; n < workTracks.tracks.size(); ++n) {
            PointTrack& t = workTracks.tracks[n];
            if (t.points.size() < 2 || t.index < 0 || static_cast<std::size_t>(t.index) >= raws.size())
                continue;
            trackOfStruct[static_cast<std::size_t>(t.index)] = static_cast<int>(n);
            const PointTrackStruct& s = raws[static_cast<std::size_t>(t.index)];
            const RawImagePoint* o = s.points.size() >= 2 ? observationIn(s, static_cast<int>(cand)) : nullptr;
            if (!o || !validRay(o->p2h) || !projectsNear(cameras, static_cast<int>(cand), t.p3, o->p2, maxPixelDist, true))
                continue;
            if (t.addPoint(*o)) {
                ++nrAdd;
                for (const CalibratedImagePoint& q : t.points)
                    ++perImageAdded[static_cast<std::size_t>(q.cam)];
            }
        }
        ZOMRA_LOG(log::debug) << "number of points from p3p added to tracks: " << static_cast<unsigned long long>(nrAdd);
        if (nrAdd <= threshAdd) {
            cameras[cand].isCal = false;
            InitialProcessing::removeCameraFromTracks(workTracks, static_cast<int>(cand));
            ZOMRA_LOG(log::debug) << "failed to add nrAdd <= theAdd " << static_cast<unsigned long long>(nrAdd) << " "
                                  << static_cast<unsigned long long>(threshAdd);
            continue;
        }
        for (std::size_t k = 0; k < raws.size(); ++k) {
            const PointTrackStruct& s = raws[k];
            if (s.points.size() < 2 || !s.selected || trackOfStruct[k] != -1)
                continue;
            const RawImagePoint* o = observationIn(s, static_cast<int>(cand));
            if (!o)
                continue;
            PointTrack scratch;
            scratch.addPoint(*o);
            for (const RawImagePoint& p : s.points)
                if (p.cam != static_cast<int>(cand) && p.cam >= 0 && static_cast<std::size_t>(p.cam) < nImages &&
                    calOrder[static_cast<std::size_t>(p.cam)] >= 0 && validRay(p.p2h))
                    scratch.addPoint(p);
            if (scratch.points.size() < 2)
                continue;
            if (bundle::compute3DPointLinear(scratch, cameras, false)) {
                std::vector<CalibratedImagePoint> kept;
                for (const CalibratedImagePoint& q : scratch.points)
                    if (projectsNear(cameras, q.cam, scratch.p3, q.p2, maxPixelDist, false))
                        kept.push_back(q);
                scratch.points = std::move(kept);
            }
            if (scratch.points.size() < 2)
                continue;
            scratch.index = static_cast<int>(k);
            trackOfStruct[k] = static_cast<int>(workTracks.tracks.size());
            for (const CalibratedImagePoint& q : scratch.points)
                ++perImageAdded[static_cast<std::size_t>(q.cam)];
            workTracks.tracks.push_back(std::move(scratch));
            ++nrAdd;
        }
        const double err = InitialProcessing::computeProjectionErrorScale(
            cameras, workTracks, perImageAdded, static_cast<int>(0.3 * perImageAdded[cand]));
        ZOMRA_LOG(log::info) << "Add image: " << cameras[cand].fileName << " with: "
                             << static_cast<unsigned long long>(nrAdd) << " matches and error: " << err;
        calOrder[cand] = nrCal;
        ++nrCal;
        countdown[cand] = 5;
        sumMaxM += static_cast<double>(maxM);
        progressValue = static_cast<int>(static_cast<double>(nrCal) / std::max(1, nrRemaining) * 100.0);
        progress->setProgress(progressValue, progressText);

        if (err >= errorThreshold || nrCal <= 5) {
            // Local refinement after adding an image: the images that share
            // enough of the new image's tracks move, the others stay.
            const int added = perImageAdded[cand];
            int strong = 0;
            for (std::size_t i = 0; i < nImages; ++i)
                if (perImageAdded[i] > 0.3 * added)
                    ++strong;
            const double damping = strong == nrCal ? 100.0 : 1.0;
            const int minAdded = nrCal <= 5 ? 1 : strong == nrCal ? 25 : static_cast<int>(0.3 * added);
            if (rigAdjusted(param, cameras, gpsScaled))
                bundle::bundleGPSGCPRig(param, workTracks, cameras, converter, perImageAdded, minAdded, OptimIntNone,
                                        OptimExtSix, bundle::RigProcOverrideStatic, errorThreshold, theta, theta, damping,
                                        0.0, 1e-4, 0.0, 0.0, 0.0, progressValue, progressText,
                                        param.initial().optimizerType);
            else
                BundleMotStr::bundleMotStrLattice(workTracks, cameras, perImageAdded, minAdded, errorThreshold, theta,
                                                  1e-5, damping, OptimExtSix, progressValue, progressText,
                                                  param.initial().optimizerType);
            InitialProcessing::removeTracksWeight(workTracks);
            InitialProcessing::removeTracksProject(cameras, workTracks);
        }
        const double e2 = InitialProcessing::printProjectionStatistics(cameras, workTracks, QStringLiteral("Add"));
        if (e2 >= 2.5) {
            if (rigAdjusted(param, cameras, gpsScaled))
                adjustRigBlock(param, converter, workTracks, raws, cameras, OptimIntNone, bundle::RigProcOverrideStatic,
                               gridDivisor, errorThreshold / 10.0, progressValue, progressText);
            else
                BundleMotStr::bundleMotStrLattice(workTracks, cameras, gridDivisor, errorThreshold / 10.0, 0.01, 1e-5,
                                                  100.0, OptimExtSix, progressValue, progressText,
                                                  param.initial().optimizerType);
            InitialProcessing::removeTracksWeight(workTracks);
            InitialProcessing::removeTracksProject(cameras, workTracks);
            InitialProcessing::removeTracksError(workTracks, errorThreshold);
            InitialProcessing::printProjectionStatistics(cameras, workTracks, QStringLiteral("remerror"));
        }
        ++nrAddedSinceGlob;
        for (int& c : cooldown)
            if (c > 0)
                --c;
        if (nrCal % updateEvery == 10) {
            ZOMRA_LOG(log::debug) << "optimize every updatevery ";
            std::fill(cooldown.begin(), cooldown.end(), 0);
            nrAddedSinceGlob = -1;
            growth(errorThreshold / 10.0);
        }
        ZOMRA_LOG(log::info) << "Updated " << nrCal << "/" << nrRemaining << " ("
                             << static_cast<unsigned long long>(nImages) << ") "
                             << " trackSize: " << static_cast<unsigned long long>(workTracks.tracks.size())
                             << " nrAdd: " << static_cast<unsigned long long>(nrAdd);
        ZOMRA_LOG(log::info) << "***********************";
        std::vector<int> members;
        for (std::size_t i = 0; i < nImages; ++i)
            if (calOrder[i] >= 0)
                members.push_back(static_cast<int>(i));
        InitialProcessing::fixScaleCov(cameras, members, workTracks, 10.0, 0.2, false, false);
    }

    ZOMRA_LOG(log::info) << "***********************";
    ZOMRA_LOG(log::info) << "****Cluster done*******";
    ZOMRA_LOG(log::info) << "***********************";
    const auto uncalibrateCluster = [&]() {
        for (std::size_t i = 0; i < nImages; ++i)
            if (calOrder[i] != -1)
                cameras[i].isCal = false;
        remainingStructs = raws;
        return static_cast<int>(remainingStructs.size());
    };
    if (nrCal <= 2) {
        ZOMRA_LOG(log::info) << "Less than 3 cameras in cluster, ignored";
        return uncalibrateCluster();
    }
    for (std::size_t i = 0; i < nImages; ++i)
        countdown[i] = calOrder[i] >= 0 ? 1 : -1;
    nrAddedSinceGlob = 1;
    growth(errorThreshold);

    // Final adjustment of the whole cluster, with the internals when the
    // block is large enough.
    {
        const QString optimizeText = QStringLiteral("Optimize");
        const OptimizerType optimizer = param.initial().optimizerType;
        if (rigAdjusted(param, cameras, gpsScaled))
            adjustRigBlock(param, converter, workTracks, raws, cameras,
                           param.initial().internalParamOptimization > OptimIntNone &&
                                   cameras.nrCalibratedAndEnabled() > 49
                               ? OptimIntLeading
                               : OptimIntNone,
                           bundle::RigProcOverrideNone, gridDivisor, errorThreshold / 10.0, -1, optimizeText);
        else if (internalsAdjustable(param, cameras))
            bundle::bundleLattice(workTracks, raws, cameras, gridDivisor, errorThreshold / 10.0, 0.01,
                                  OptimIntLeading, OptimExtSix, -1, optimizeText, optimizer);
        else if (param.initial().externalParamOptimization != OptimExtNone)
            // The lattice adjustment with the internals held, not the
            // motion-and-structure one: on a block whose focal length is far
            // off, the latter leaves the final tracks with about a third more
            // reprojection error.
            bundle::bundleLattice(workTracks, raws, cameras, gridDivisor, errorThreshold / 10.0, 0.01, OptimIntNone,
                                  OptimExtSix, -1, optimizeText, optimizer);
    }
    weighObservations(workTracks, cameras, maxPixelDist / 2.0);
    InitialProcessing::removeTracksWeight(workTracks);
    InitialProcessing::removeTracksProject(cameras, workTracks);
    if (cameras[bestExist].calibCamera->model()->type() == CameraPerspective)
        InitialProcessing::removeTracksVariance(cameras, workTracks);
    InitialProcessing::removeTracksErrEllipse(workTracks, cameras, 50.0);
    InitialProcessing::removeTracksSize(workTracks, 1);
    InitialProcessing::printProjectionStatistics(cameras, workTracks, QStringLiteral("final"));
    std::vector<int> visible(nImages, 0);
    workTracks.computeNrVisible(visible);
    InitialProcessing::filterCameraTracks(param, cameras, workTracks, 20, calOrder, visible);
    InitialProcessing::printProjectionStatistics(cameras, workTracks, QStringLiteral("final filtered"));

    bool relaxed = false;
    for (std::size_t i = 0; i < nImages; ++i)
        if (calOrder[i] >= 0 && (clusterState[i] == 3 || clusterState[i] < 0))
            relaxed = true;
    bool reject = false;
    if (nrRemaining / 4 >= nrCal && nrCal <= 50 && !relaxed) {
        ZOMRA_LOG(log::info) << "Cluster too small: " << nrCal << "/" << nrRemaining;
        reject = true;
    } else if (workTracks.tracks.size() < 20) {
        ZOMRA_LOG(log::info) << "Not enough tracks (" << static_cast<unsigned long long>(workTracks.tracks.size())
                             << ")";
        reject = true;
    }
    if (reject) {
        const int r = uncalibrateCluster();
        for (unsigned c : {pair.cam1, pair.cam2})
            if (clusterState[c] < 2)
                clusterState[c] = 2;
        return r;
    }
    InitialProcessing::writeCameraTracks(blockPath, cameras, workTracks, controls, false, calOrder);
    remainingStructs.clear();
    for (const PointTrackStruct& s : raws) {
        PointTrackStruct kept;
        kept.selected = s.selected;
        kept.weight = s.weight;
        for (const RawImagePoint& p : s.points)
            if (p.cam >= 0 && static_cast<std::size_t>(p.cam) < visible.size() &&
                visible[static_cast<std::size_t>(p.cam)] == 0)
                kept.points.push_back(p);
        if (kept.points.size() >= 2)
            remainingStructs.push_back(std::move(kept));
    }
    remainingStructs.shrink_to_fit();
    tracks = std::move(workTracks);
    ZOMRA_LOG(log::debug) << "Calibrated images in this cluster: ";
    int count = 0, enabled = 0;
    for (std::size_t i = 0; i < nImages; ++i) {
        if (cameras[i].enabled == 2)
            ++enabled;
        if (cameras[i].isCal && cameras[i].enabled == 2 && calOrder[i] >= 0) {
            ZOMRA_LOG(log::debug) << cameras[i].fileName << " [updated " << calOrder[i] << "]";
            ++count;
        }
    }
    ZOMRA_LOG(log::info) << count << "/" << enabled << " images in this cluster";
    return static_cast<int>(remainingStructs.size());
}

bool CalibrateProcessingEssMatrix::calibrateSeq()
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> clusterState(cameras.size(), 0);
    removeReconstructionClusterPaths(param);
    PointTrackStructVector remainingStructs;
    std::vector<std::map<int, int>> pairCounts(cameras.size());
    trackStructs.computeNrMatchesTrackSize(pairCounts);
    bool updateInternals = false;
    for (std::size_t i = 0; i < cameras.size() && !updateInternals; ++i)
        if (cameras[i].calibCamera && cameras[i].calibCamera->model() &&
            cameras[i].calibCamera->model()->unknownDistortionParams())
            updateInternals = true;
    int tryCount = 0;
    for (;;) {
        if (serviceProgress()->shouldStop())
            break;
        const QString blockPath =
            QStringLiteral("%1_%2.zrdrec").arg(resultsClustersPath(param)).arg(tryCount, 3, 10, QLatin1Char('0'));
        const double errorThreshold = std::sqrt(2.0 / (meanFeatureScale * meanFeatureScale));
        const int r = calibrateSeq(updateInternals, trackStructs, pairCounts, clusterState, remainingStructs,
                                   blockPath, param.initial().threshAdd, 64.0, errorThreshold, 0);
        bool end = false;
        if (r > 2) {
            trackStructs.swap(remainingStructs);
            remainingStructs.clear();
        } else if (r >= 0) {
            end = true;
        }
        ++tryCount;
        ZOMRA_LOG(log::debug) << "succ " << r << " trycount: " << tryCount
                              << " nrTracks: " << static_cast<unsigned long long>(trackStructs.size());
        if (end)
            break;
    }
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0;
    ZOMRA_LOG(log::info) << "RESULT for time Calibrate processing " << minutes * 60.0 << " s / " << minutes
                         << " min.";
    return !serviceProgress()->shouldStop();
}

QString CalibrateProcessingEssMatrix::trackDrawingPath(const Param& param, const CameraImageVector& cams,
                                                      unsigned long i)
{
    const QString dir = tempDir(param);
    if (dir.isEmpty() || i >= cams.size())
        return QString();
    const Inputs& inputs = param.inputs();
    const QString name =
        i < inputs.images.size() && file::samepath(inputs.image(i).path, cams[i].path) ? inputs.imageUniqueName(i)
                                                                                       : cams[i].fileName;
    return dir + QStringLiteral("tracks/") + name + QStringLiteral(".tracks.out.png");
}

void CalibrateProcessingEssMatrix::showTracks(const PointTrackVector& trks, CameraImageVector& cams) const
{
    ImageGraphics<unsigned int> pen;
    pen.colour = 16711680u;
    pen.pointSize = 1;
    for (std::size_t i = 0; i < cams.size(); ++i) {
        ColourImage picture;
        GDALStreamer in;
        const bool read = in.openRead(cams[i].path) &&
                          in.readRGB(picture, ibox_t(ipoint_t(0, 0), ipoint_t(0, 0)), 1.0, true, 0u);
        in.close();
        if (!read || picture.size() == 0) {
            // Another image's picture must not stand in for this one.
            ZOMRA_LOG(log::debug) << "showTracks: cannot read " << cams[i].path;
            continue;
        }
        for (const PointTrack& t : trks.tracks)
            for (const CalibratedImagePoint& o : t.points)
                if (o.cam == static_cast<int>(i))
                    pen.drawCircle(picture, static_cast<int>(o.p2.x() + 0.5), static_cast<int>(o.p2.y() + 0.5),
                                   static_cast<int>(5.0 * o.scale));
        const QString out = trackDrawingPath(param, cams, i);
        if (out.isEmpty())
            continue;
        file::mkdir(file::dirname(out));
        GDALStreamer writer;
        const int w = static_cast<int>(picture.cols()), h = static_cast<int>(picture.rows());
        if (!writer.openWrite(out, 3, DRGB, w, h))
            continue;
        writer.writeRGB(picture, ibox_t(ipoint_t(0, 0), ipoint_t(w, h)));
        writer.close();
    }
}

} // namespace zomra
