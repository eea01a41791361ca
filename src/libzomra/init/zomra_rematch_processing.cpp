#include "libzomra/init/zomra_rematch_processing.h"
#include "libzomra/init/zomra_bundle_rig.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_match_processing.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_overlap_estimator.h"
#include "libzomra/init/zomra_pair_generator.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_track_generator.h"
#include "libzomra/init/zomra_two_image_relation.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/camera/Projection.h>
#include <zomra/features/DMatch.h>
#include <zomra/features/IDescriptorMatcher.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/System.h>
#include <zomra/framework/Worker.h>
#include <zomra/geom/Delaunay.h>
#include <zomra/log/Log.h>

#include <omp.h>

#include <algorithm>
#include <cmath>

namespace zomra {

namespace {

bool stopRequested()
{
    return serviceProgress()->shouldStop();
}

int maxCPUs()
{
    return getProcessingResources()->maxCPUs();
}

// Reads the matches file at `path`; an empty set when it cannot be read.
MatchSet readMatches(const QString& path)
{
    MatchSet set;
    if (!io::ZrbMatchSet::read(path, set))
        set = MatchSet();
    return set;
}

// The standard-matches file follows the pair list of the matches file.
void alignStandardMatches(const Param& param, const MatchSet& matches)
{
    MatchSet standard = readMatches(matchesStdPath(param));
    standard.addPairsAndSort(param.inputs().images, matches.pairs);
    io::ZrbMatchSet::write(matchesStdPath(param), standard);
}

QStringList cameraPaths(const CameraImageVector& cameras)
{
    QStringList paths;
    paths.reserve(static_cast<int>(cameras.size()));
    for (const CameraImage& c : cameras.cameras)
        paths << c.path;
    return paths;
}

bool hasModel(const CameraImage& camera)
{
    return camera.calibCamera && camera.calibCamera->model();
}

} // namespace

ReMatchProcessing::ReMatchProcessing(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                                     PointTrackVector& tracks, PointTrackControlVector& controlPoints,
                                     PointTrackStructVector& rawTracks)
    : m_param(param)
    , m_converter(converter)
    , m_cameras(cameras)
    , m_tracks(tracks)
    , m_controlPoints(controlPoints)
    , m_rawTracks(rawTracks)
    , m_gpsWeight(1.0)
{
    log_info() << "*******************************";
    log_info() << "******* ReMatchProcessing *****";
    log_info() << "*******************************";
}

bool ReMatchProcessing::rematch(bool reoptimize)
{
    log_info() << "Rematch " << (reoptimize ? QStringLiteral("reoptimize") : QString());
    FeatureManager manager(m_param);
    if (!manager.read() || !manager.getSet())
        return false;
    const FeatureSet& features = *manager.getSet();
    if (!rematchCameraPositions(features))
        return false;
    if (!rematchAllCalibratedCameras(features))
        return false;
    if (!optimize(reoptimize ? OptimiseReoptimize : OptimiseRematch))
        return false;
    const QString text = QStringLiteral("Filter automatic tie points");
    serviceProgress()->setProgress(0, text);
    log_processing() << text;
    const PointTrackControlVector noControls;
    InitialProcessing::filterCameraTracks(m_param, m_cameras, m_tracks, 20, reoptimize ? m_controlPoints : noControls,
                                          4);
    return true;
}

bool ReMatchProcessing::rematchCameraPositions(const FeatureSet& features)
{
    log_info() << "Rematch camera positions";
    MatchSet set = readMatches(matchesPath(m_param));
    log_info() << "Number of existing pairs: " << static_cast<unsigned long>(set.pairs.size());
    if (stopRequested())
        return false;

    PairGenerator generator(m_param, m_converter, m_cameras, m_tracks, m_controlPoints);
    generator.initMap(set.pairs);
    generator.print();
    if (stopRequested())
        return false;
    generator.generateRematch();
    set.addPairsAndSort(m_param.inputs().images, generator.pairs());

    if (set.needsProcessing()) {
        log_info() << "Need to rematch based on camera positions: " << static_cast<unsigned long>(set.pairs.size())
                   << " nr pairs";
        const int physical = std::max(1, system::noPhysicalCPUs());
        MatchProcessing worker(maxCPUs() / (2 * physical), m_cameras, features, set);
        if (!Worker::manage(worker, QStringLiteral("Computing rematches"), static_cast<unsigned long>(2 * physical)))
            return false;
        io::ZrbMatchSet::write(matchesPath(m_param), set);
        alignStandardMatches(m_param, set);
    } else {
        log_info() << "No need to rematch based on camera positions: " << static_cast<unsigned long>(set.pairs.size())
                   << " nr pairs";
    }
    if (stopRequested())
        return false;
    TrackGenerator::addTracks(m_cameras, set.pairs, set.matches, features.points2(), 2.5, m_tracks);
    return true;
}

bool ReMatchProcessing::rematchAllCalibratedCameras(const FeatureSet& features)
{
    log_info() << "Rematch all calibrated cameras";
    std::vector<std::vector<DMatch>> matches;
    ImagePairs pairs;
    if (!newMatches(features, matches, pairs) || stopRequested())
        return false;
    TrackGenerator::addTracks(m_cameras, pairs, matches, features.points2(), 2.5, m_tracks);
    return true;
}

bool ReMatchProcessing::featuresNearTrackPoints(const FeatureSet& features, NearKeypoints& nearKeypoints)
{
    log_info() << "Compute matches near track";
    const std::vector<PointTrack>& tracks = m_tracks.tracks;
    nearKeypoints.assign(tracks.size(), {});
    const QString text = QStringLiteral("Rematch init.");
    log_processing() << text;

    const std::size_t nCameras = m_cameras.size();
    for (std::size_t i = 0; i < nCameras; ++i) {
        if (stopRequested())
            return false;
        const CameraImage& camera = m_cameras[i];
        if (!camera.isCal || camera.isFeatureless || !hasModel(camera))
            continue;
        serviceProgress()->setProgress(static_cast<unsigned long>(i), static_cast<unsigned long>(nCameras + 1), text);

        std::vector<Eigen::Vector2d> points;
        std::vector<int> trackOf;
        CalibratedImagePoint observation;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            if (!tracks[t].hasCamIndex(static_cast<int>(i), observation))
                continue;
            if (!observation.p2.allFinite())
                continue;
            points.push_back(observation.p2);
            trackOf.push_back(static_cast<int>(t));
        }
        if (points.size() < 3)
            continue;

        // A jittered ring around the image, so that keypoints near the image
        // border fall into a triangle too; ring points stand for no track.
        const long W = static_cast<long>(camera.calibCamera->model()->width());
        const long H = static_cast<long>(camera.calibCamera->model()->height());
        auto addRingPoint = [&](double x, double y) {
            const double jy = m_random.normal(y, 1.0);
            const double jx = m_random.normal(x, 1.0);
            points.emplace_back(jx, jy);
            trackOf.push_back(-1);
        };
        const long sx = std::max((W + 20) / 100, 1L);
        for (long x = -10; x <= W + 10; x += sx) {
            addRingPoint(double(x), -10.0);
            addRingPoint(double(x), double(H + 10));
        }
        const long sy = std::max((H + 20) / 100, 1L);
        for (long y = -10; y <= H + 10; y += sy) {
            addRingPoint(-10.0, double(y));
            addRingPoint(double(W + 10), double(y));
        }

        Delaunay delaunay;
        delaunay.insert(points);
        log_info() << "Add pairs triangle points " << delaunay.noVertices() << " triangles " << delaunay.noFaces()
                   << " for: " << camera.path;
        const std::vector<geom3d::TTriangle<int>> triangles = delaunay.triangles();
        const int nPoints = static_cast<int>(points.size());

        if (i >= features.points2().size())
            continue;
        const std::vector<Eigen::Vector3f>& keypoints = features.points2()[i];
        for (std::size_t k = 0; k < keypoints.size(); ++k) {
            const Eigen::Vector2d p(keypoints[k].x(), keypoints[k].y());
            if (!p.allFinite())
                continue;
            const int face = delaunay.search(p);
            if (face < 0 || face >= static_cast<int>(triangles.size()))
                continue;
            const geom3d::TTriangle<int>& tri = triangles[std::size_t(face)];
            if (tri[0] < 0 || tri[1] < 0 || tri[2] < 0 || tri[0] >= nPoints || tri[1] >= nPoints || tri[2] >= nPoints)
                continue;
            for (int v = 0; v < 3; ++v) {
                const int t = trackOf[std::size_t(tri[std::size_t(v)])];
                if (t >= 0)
                    nearKeypoints[std::size_t(t)][static_cast<unsigned>(i)].push_back(static_cast<unsigned>(k));
            }
        }
    }
    return true;
}

bool ReMatchProcessing::newMatches(const FeatureSet& features, std::vector<std::vector<DMatch>>& matches,
                                   ImagePairs& pairs)
{
    log_debug() << "ReMatchProcessing::newMatches()";
    matches.clear();
    pairs.clear();
    NearKeypoints near;
    if (!featuresNearTrackPoints(features, near))
        return false;

    const std::unique_ptr<IDescriptorMatcher> matcher = MatchProcessingCommon::createMatcher(features.type());
    const QString text = QStringLiteral("Rematch images.");
    log_processing() << text;

    const std::uint64_t nCameras = m_cameras.size();
    const FeatureSet::Descriptors& descriptors = features.descriptors();
    // Key: larger camera * nCameras + smaller camera.
    std::map<std::uint64_t, std::vector<DMatch>> found;
    const std::size_t n = near.size();
    for (std::size_t t = 0; t < n; ++t) {
        serviceProgress()->setProgress(static_cast<unsigned long>(t), static_cast<unsigned long>(n + 1), text);
        std::map<unsigned, std::vector<unsigned>>& lists = near[t];
        for (auto a = lists.begin(); a != lists.end(); ++a) {
            if (a->first >= nCameras || a->first >= descriptors.size()) {
                log_debug() << "error iter1->first " << a->first << " " << static_cast<unsigned long>(nCameras);
                continue;
            }
            for (auto b = lists.begin(); b != a; ++b) {
                if (b->first >= nCameras || b->first >= descriptors.size()) {
                    log_debug() << "error iter2->first " << b->first << " " << static_cast<unsigned long>(nCameras);
                    continue;
                }
                if (b->second.size() < 2)
                    continue;
                std::vector<DMatch> result =
                    matcher->matchSubset(descriptors[a->first], descriptors[b->first], a->second, b->second);
                updateWrappedIndices(result, a->second, b->second);
                if (result.empty())
                    continue;
                std::vector<DMatch>& list = found[std::uint64_t(a->first) * nCameras + b->first];
                list.insert(list.end(), result.begin(), result.end());
            }
        }
        std::map<unsigned, std::vector<unsigned>>().swap(lists);
    }

    matches.reserve(found.size());
    pairs.reserve(found.size());
    for (auto& entry : found) {
        pairs.emplace_back(static_cast<unsigned>(entry.first / nCameras), static_cast<unsigned>(entry.first % nCameras));
        matches.push_back(std::move(entry.second));
    }
    return true;
}

int ReMatchProcessing::iterationLimit(std::size_t cameraCount)
{
    const long long limit = 4000LL / static_cast<long long>(cameraCount + 1);
    return static_cast<int>(std::clamp(limit, 10LL, 40LL));
}

bool ReMatchProcessing::optimize(OptimiseType type)
{
    const int iterations = iterationLimit(m_cameras.size());
    const QString title = QStringLiteral("Optimize with geoinformation.");
    if (stopRequested())
        return false;

    m_cameras.computeNoiseDistribution(m_converter, static_cast<BiasTransform3D::Type>(0));
    ScaleConstraintVector scales;
    OrientationConstraintVector orientations;
    PointTrackControlVector noControls;
    PointTrackControlVector& controls = type != OptimiseRematch ? m_controlPoints : noControls;
    const bool hasRigs = !m_cameras.rigs.empty();

    const InitialParams& initial = m_param.initial();
    if (initial.internalParamOptimization != 0 || initial.externalParamOptimization != 0) {
        omp_set_num_threads(maxCPUs());
        controls.computeNoiseDistribution(m_converter, 1e-10);
        bool adjusted = false;
        if (!hasRigs) {
            adjusted = bundle::bundleLatticeGPSGCP(m_param, m_tracks, m_rawTracks, controls, scales, orientations,
                                                   m_cameras, m_converter, initial.internalParamOptimization,
                                                   initial.externalParamOptimization, iterations, 0.1, 0.05, 0.1,
                                                   100.0, m_gpsWeight, 1e-6, 1.0, 1e-6, -1, title,
                                                   initial.optimizerType);
        } else {
            const bundle::RigProcOverride rigOverride =
                type == OptimiseCalibRigIgnore ? bundle::RigProcOverrideIgnore : bundle::RigProcOverrideNone;
            adjusted = bundle::bundleLatticeGPSGCPRig(m_param, m_tracks, m_rawTracks, controls, scales, orientations,
                                                      m_cameras, m_converter, initial.internalParamOptimization,
                                                      initial.externalParamOptimization, rigOverride, false,
                                                      iterations, 0.1, 0.05, 0.1, 100.0, m_gpsWeight, 1e-6, 1.0, 1e-6,
                                                      1.0, -1, title, initial.optimizerType, std::vector<bool>());
        }
        if (!adjusted)
            log_error() << "Rematch: the bundle adjustment with geoinformation failed; the cameras keep their last "
                           "accepted state";
    }

    if (stopRequested())
        return false;
    InitialProcessing::removeTracksWeight(m_tracks);
    InitialProcessing::removeTracksProject(m_cameras, m_tracks);
    InitialProcessing::computeProjectionError(m_cameras, m_tracks);
    InitialProcessing::removeTracksError(m_tracks, 2.5);
    InitialProcessing::removeTracksSize(m_tracks, 1);
    InitialProcessing::computeConsistentTracks(m_tracks, m_cameras, 2.5);
    if (hasRigs)
        InitialProcessing::removeTracksRig(m_tracks, m_cameras);

    if (stopRequested())
        return false;
    if (m_cameras.nrWithGeo < 3 && type == OptimiseRematch) {
        log_info() << "less that 3 geotagges images ";
        InitialProcessing::fixScaleCov(m_cameras, std::vector<int>(), m_tracks, 10.0, -1.0, true,
                                       !initial.generateOrthoInReport);
    }
    return true;
}

bool ReMatchProcessing::addCamerasToTracks3d2d(const FeatureSet& features, double maxDistance)
{
    log_info() << "Rematch add cameras to tracks 3D2D";
    const QString text = QStringLiteral("Add tracks");
    serviceProgress()->setProgress(0, text);
    log_processing() << text;

    const std::unique_ptr<IDescriptorMatcher> matcher = extensibleFactoryInstance<IDescriptorMatcher>().create("DistFrac");
    if (features.type() == 0)
        setDescriptorMatcherDistFracParams(*matcher, 100u, 0.8f);
    else
        setDescriptorMatcherDistFracParams(*matcher, 1000000.0f, 0.66f);

    const FeatureSet::Points2& keypoints = features.points2();
    const FeatureSet::Descriptors& descriptors = features.descriptors();
    const std::size_t nCameras = m_cameras.size();
    std::vector<PointTrack>& tracks = m_tracks.tracks;
    const long nTracks = static_cast<long>(tracks.size());
    const double maxDistance2 = maxDistance * maxDistance;

#pragma omp parallel for schedule(dynamic, 32)
    for (long t = 0; t < nTracks; ++t) {
        if (t % 100 == 0) {
            serviceProgress()->setProgress(static_cast<unsigned long>(t), static_cast<unsigned long>(nTracks), text);
            log_debug() << "addCameras3D2D " << t << "/" << nTracks;
        }
        PointTrack& track = tracks[std::size_t(t)];
        const std::vector<CalibratedImagePoint> observed = track.points;
        for (std::size_t c = 0; c < nCameras; ++c) {
            const CameraImage& camera = m_cameras[c];
            if (!hasModel(camera) || c >= keypoints.size() || c >= descriptors.size())
                continue;
            if (track.hasCamIndex(static_cast<int>(c)))
                continue;
            Eigen::Vector2d projected;
            if (!projection::projectCheck(*camera.calibCamera, track.p3, projected))
                continue;
            std::vector<std::uint32_t> candidates;
            for (std::size_t k = 0; k < keypoints[c].size(); ++k) {
                const Eigen::Vector2d d(keypoints[c][k].x() - projected.x(), keypoints[c][k].y() - projected.y());
                if (d.squaredNorm() < maxDistance2)
                    candidates.push_back(static_cast<std::uint32_t>(k));
            }
            if (candidates.empty())
                continue;
            for (const CalibratedImagePoint& o : observed) {
                if (o.cam < 0 || std::size_t(o.cam) >= descriptors.size() || o.feat < 0 ||
                    static_cast<std::int64_t>(o.feat) >= static_cast<std::int64_t>(keypoints[std::size_t(o.cam)].size()))
                    continue;
                const std::vector<std::uint32_t> query{static_cast<std::uint32_t>(o.feat)};
                std::vector<DMatch> result =
                    matcher->matchSubset(descriptors[std::size_t(o.cam)], descriptors[c], query, candidates);
                if (result.empty())
                    continue;
                const std::uint32_t k = candidates[result.front().trainIdx];
                CalibratedImagePoint added;
                added.p2 = Eigen::Vector2d(keypoints[c][k].x(), keypoints[c][k].y());
                added.scale = keypoints[c][k].z();
                added.cam = static_cast<int>(c);
                added.feat = static_cast<int>(k);
                added.weight = 1.0;
                Eigen::Vector3d ray;
                if (inverseTransform(*camera.calibCamera, added.p2, ray))
                    track.addPoint(added);
            }
        }
    }
    return true;
}

void ReMatchProcessing::rematchInit(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                                    OverlapEstimator& overlap, PointTrackStructVector& rawTracks,
                                    const PointTrackVector& tracks, const FeatureSet& features, MatchSet& matches)
{
    const PointTrackControlVector noControls;
    PairGenerator generator(param, converter, cameras, tracks, noControls);
    generator.initMap(matches.pairs);
    if (generator.generateRig(overlap) == 0)
        return;
    matches.addPairsAndSort(param.inputs().images, generator.pairs());
    if (!matches.needsProcessing())
        return;
    MatchProcessing worker(1, cameras, features, matches);
    if (Worker::manage(worker, QString(), static_cast<unsigned long>(maxCPUs())) && !worker.matchedPairs().empty())
        TrackGenerator::addTracks(cameras, matches.pairs, matches.matches, features.points2(), worker.matchedPairs(),
                                  rawTracks, 0.9);
}

void ReMatchProcessing::rematchRig(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                                   PointTrackVector& tracks, const FeatureSet& features, MatchSet& matches,
                                   TwoImageRelationMatrix* relations, GeometryEstimate geometryEstimate,
                                   SkipRigRematch skip)
{
    const PointTrackControlVector noControls;
    PairGenerator generator(param, converter, cameras, tracks, noControls);
    generator.initMap(matches.pairs);
    const unsigned long found = generator.generateRig(false);
    if (found == 0 && skip != 0)
        return;
    matches.addPairsAndSort(param.inputs().images, generator.pairs());
    if (relations)
        relations->setPairs(generator.pairs(), cameraPaths(cameras));
    if (matches.needsProcessing()) {
        MatchProcessing worker(1, cameras, features, matches);
        if (!Worker::manage(worker, QStringLiteral("Matching rig cameras"), static_cast<unsigned long>(maxCPUs())))
            return;
    }
    const TwoImageRelationMatrix none;
    const double rigTolerance = geometryEstimate == GeometryEstimateRig ? 100.0 : 10.0;
    TrackGenerator::addTracksRig(cameras, matches.pairs, matches.matches, features.points2(), 2.5, rigTolerance,
                                 relations ? *relations : none, tracks);
    InitialProcessing::removeTracksRig(tracks, cameras);
    InitialProcessing::removeTracksProject(cameras, tracks);
}

void ReMatchProcessing::rematchRig(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                                   PointTrackVector& tracks, GeometryEstimate geometryEstimate, SkipRigRematch skip)
{
    FeatureManager manager(param);
    if (!manager.read() || !manager.getSet()) {
        // Matching without keypoints would only empty the new pairs' match
        // lists in the files.
        log_error() << "Rematch rig: cannot read the keypoints; the matches are left as they are";
        return;
    }
    MatchSet matches = readMatches(matchesPath(param));
    rematchRig(param, converter, cameras, tracks, *manager.getSet(), matches, nullptr, geometryEstimate, skip);
    io::ZrbMatchSet::write(matchesPath(param), matches);
    alignStandardMatches(param, matches);
}

bool ReMatchProcessing::rematchCalibApp(const Param& param, CameraImageVector& cameras, PointTrackVector& tracks,
                                        PointTrackControlVector& controlPoints, const FeatureSet& features,
                                        bool rigIgnore)
{
    PointTrackStructVector noRawTracks;
    ReMatchProcessing rematch(param, param.inputs(), cameras, tracks, controlPoints, noRawTracks);
    rematch.rematchAllCalibratedCameras(features);
    const bool ok = rematch.optimize(rigIgnore ? OptimiseCalibRigIgnore : OptimiseCalib);
    if (ok)
        InitialProcessing::filterCameraTracks(param, cameras, tracks, 20, controlPoints, 4);
    return ok;
}

} // namespace zomra
