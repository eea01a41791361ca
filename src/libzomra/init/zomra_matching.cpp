#include "libzomra/init/zomra_matching.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_filter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_hom_points_calculator.h"
#include "libzomra/init/zomra_match_processing.h"
#include "libzomra/init/zomra_match_processing_geom.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_pair_generator.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_rematch_processing.h"
#include "libzomra/init/zomra_track_generator.h"
#include "libzomra/init/zomra_two_image_relation.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_stage_failure.h"

#include <zomra/framework/ProcessingResources.h>
#include <zomra/log/Log.h>

#include <stdexcept>

namespace zomra {

namespace {

bool geometricMatchingRequested(const Param& param)
{
    const InitialParams& o = param.initial();
    return o.geometricallyVerifiedMatching == 1 && o.calibrationMethod != CalibrationType(2);
}

} // namespace

FeatureSet* keypointsFor(const Param& param, FeatureSet* held, std::unique_ptr<FeatureManager>& read)
{
    if (held)
        return held;
    read = std::make_unique<FeatureManager>(param);
    if (!read->read() || !read->getSet()) {
        failStage(QStringLiteral("Cannot read the keypoints of the images."));
        return nullptr;
    }
    return read->getSet();
}

bool generateImagePairs(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                        const PointTrackControlVector& controlPoints, MatchSet& matches, FeatureSet* keypoints)
{
    std::unique_ptr<FeatureManager> file;
    FeatureSet* const set = keypointsFor(param, keypoints, file);
    if (!set)
        return false;
    if (param.initial().minImageDist == 0.0)
        param.initial().minImageDist = medianGPSCameraDistance(param.inputs(), cameras) / 4.0;

    const PointTrackVector noTracks;
    PairGeneratorHist generator(param, converter, *set, cameras, noTracks, controlPoints);
    generator.generate();

    if (!io::ZrbMatchSet::read(matchesPath(param), matches))
        matches = MatchSet();
    matches.addPairsAndSort(param.inputs().images, generator.pairs());
    return true;
}

bool matchImagePairs(Param& param, CameraImageVector& cameras, MatchSet& matches, TwoImageRelationMatrix* relations,
                     FeatureSet* keypoints)
{
    std::unique_ptr<FeatureManager> file;
    FeatureSet* const held = keypointsFor(param, keypoints, file);
    if (!held)
        return false;
    const int threads = getProcessingResources()->maxCPUs();
    if (matches.needsProcessing()) {
        MatchProcessing worker(threads, cameras, *held, matches);
        if (!Worker::manage(worker, QStringLiteral("Computing matches"), static_cast<unsigned long>(threads))) {
            // A stop request ends the run through the driver's stop poll; the
            // unfinished matches are not written, since a matches file marks
            // every pair it holds as matched.
            if (worker.state() != Worker::Failed)
                return true;
            return failStage(QStringLiteral("Keypoint matching failed: ") + worker.message());
        }
        io::ZrbMatchSet::write(matchesStdPath(param), matches);
    }
    if (geometricMatchingRequested(param)) {
        TwoImageRelationMatrix local;
        TwoImageRelationMatrix& rel = relations ? *relations : local;
        rel.setPairs(matches.pairs, matches.paths);
        FeatureSet& set = *held;
        HomPointsCalculator rays(set, cameras);
        if (!Worker::manage(rays, QStringLiteral("Calculate homogeneous points"), static_cast<unsigned long>(threads))) {
            if (rays.state() != Worker::Failed)
                return true;
            return failStage(QStringLiteral("Keypoint rays failed: ") + rays.message());
        }
        MatchProcessingGeom worker(param, cameras, set, matches, rel);
        if (!Worker::manage(worker, QStringLiteral("Computing matches"), static_cast<unsigned long>(threads))) {
            if (worker.state() != Worker::Failed)
                return true;
            return failStage(QStringLiteral("Geometric verification failed: ") + worker.message());
        }
    }
    if (!io::ZrbMatchSet::write(matchesPath(param), matches))
        return failStage(QStringLiteral("Cannot write the matches to ") + matchesPath(param) + ".");
    return true;
}

bool buildRawTracks(Param& param, CameraImageVector& cameras, const MatchSet& matches, FeatureSet* keypoints)
{
    std::unique_ptr<FeatureManager> file;
    FeatureSet* const set = keypointsFor(param, keypoints, file);
    if (!set)
        return false;
    const double useFactor = geometricMatchingRequested(param) ? 1.0 : 0.9;
    const PointTrackStructVector tracks = TrackGenerator::buildTracks(cameras, matches.pairs, matches.matches,
                                                                      set->points2(), useFactor);
    if (!tracks.write(initTracksPath(param)))
        return failStage(QStringLiteral("Cannot write the tracks to ") + initTracksPath(param) + ".");
    // The cameras before calibration: the report compares the calibrated
    // camera models with them.
    if (!cameras.write(initCamerasPath(param)))
        return failStage(QStringLiteral("Cannot write the cameras to ") + initCamerasPath(param) + ".");
    return true;
}

bool readRawTracks(const Param& param, const CameraImageVector& cameras, PointTrackStructVector& rawTracks)
{
    if (rawTracks.read(initTracksPath(param), cameras.size()))
        return true;
    return failStage(QStringLiteral("Cannot read the tracks from ") + initTracksPath(param) + ".");
}

bool rematchTracks(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                   PointTrackVector& tracks, PointTrackControlVector& controlPoints)
{
    PointTrackStructVector rawTracks;
    if (!rawTracks.read(initTracksPath(param), cameras.size()))
        rawTracks.clear();
    ReMatchProcessing rematch(param, converter, cameras, tracks, controlPoints, rawTracks);
    if (param.initial().calibrationMethod == CalibrationType(1))
        rematch.setGpsWeight(1000.0);
    return rematch.rematch(false);
}

} // namespace zomra
