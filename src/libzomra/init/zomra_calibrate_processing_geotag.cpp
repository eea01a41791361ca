#include "libzomra/init/zomra_calibrate_processing_geotag.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_bundle_motion_structure.h"
#include "libzomra/init/zomra_bundle_rig.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_matching.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_track_generator.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/math/RotationMatrix.h>

#include <omp.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace zomra {

namespace {

// A vector written as a row, for the log.
template <class D>
std::string row(const Eigen::MatrixBase<D>& v)
{
    std::ostringstream os;
    os << v.transpose();
    return os.str();
}

} // namespace

CalibrateProcessingGeoTag::CalibrateProcessingGeoTag(Param& param, const ProcCoordConverter& converter,
                                                     CameraImageVector& cameras,
                                                     const PointTrackControlVector& controls,
                                                     PointTrackStructVector& trackStructs, const FeatureSet& features,
                                                     MatchSet& matches)
    : CalibrateProcessingBase(param, converter, cameras, controls, trackStructs, features, matches)
{
}

void CalibrateProcessingGeoTag::init()
{
    time::Debugger scope(QStringLiteral("INSTRUMENTATION: calibration init"));
    CalibrateProcessingBase::init();
    filterTracksDistributed(100);
}

bool CalibrateProcessingGeoTag::calibrate()
{
    if (!calibrateFromGeotags())
        return false;
    omp_set_num_threads(getProcessingResources()->maxCPUs());
    const QString title = QStringLiteral("Optimize");
    const InitialParams& o = param.initial();
    const OptimExtType e = o.externalParamOptimization;

    double t = e != 0 ? 150.0 : 5.0;
    const double lowest = e != 0 ? 50.0 : 5.0;
    while (t >= lowest) {
        time::Debugger scope(QStringLiteral("INSTRUMENTATION: add tracks"));
        TrackGenerator::addTracks(cameras, matches.pairs, matches.matches, features.points2(), t, tracks);
        ZOMRA_LOG(log::debug) << "thres " << t << ": " << static_cast<unsigned long long>(tracks.tracks.size())
                              << " tracks.";
        if (e > 0) {
            std::vector<RotationMatrix> before;
            before.reserve(cameras.size());
            for (std::size_t i = 0; i < cameras.size(); ++i)
                before.push_back(cameras[i].calibCamera ? cameras[i].calibCamera->ext().R : RotationMatrix());

            scope.reset(QStringLiteral("INSTRUMENTATION: bundleMotStrLattice"));
            BundleMotStr::bundleMotStrLattice(tracks, cameras, 100, 0.4, 7.0, 1e-12, 100.0, OptimExtThree, 0, title,
                                              OptimizerStandard);

            scope.reset(QStringLiteral("INSTRUMENTATION: bundleMotStrLattice cleanup"));
            InitialProcessing::removeTracksWeight(tracks);
            InitialProcessing::removeTracksError(tracks, t);
            InitialProcessing::removeTracksVariance(cameras, tracks);
            InitialProcessing::computeProjectionError(cameras, tracks);

            double sum = 0.0, sumSq = 0.0;
            double lo = std::numeric_limits<double>::max(), hi = -std::numeric_limits<double>::max();
            unsigned long n = 0;
            for (std::size_t i = 0; i < cameras.size(); ++i) {
                if (!cameras[i].calibCamera)
                    continue;
                const Eigen::Matrix3d D = cameras[i].calibCamera->ext().R.matrix() * before[i].matrix().transpose();
                const Eigen::RowVector3d euler = RotationMatrix(D).eulerAnglesAsDegree();
                double angle = 0.0;
                Eigen::Vector3d axis;
                if (math::angleAxisFromRotationMatrix(D, angle, axis)) {
                    const double a = angle * 180.0 / 3.141592653589793;
                    ZOMRA_LOG(log::debug) << cameras[i].fileName << ": rot diff angle " << a << " axis "
                                          << row(axis);
                    sum += a;
                    sumSq += a * a;
                    lo = std::min(lo, a);
                    hi = std::max(hi, a);
                    ++n;
                }
                ZOMRA_LOG(log::debug) << cameras[i].fileName << ": rot diff " << row(euler.transpose()) << " norm " << euler.norm();
            }
            const double count = static_cast<double>(n);
            const double avg = sum / count;
            const double sd = std::sqrt((sumSq - sum * sum / count) / count);
            ZOMRA_LOG(log::info) << "Change in rotation: avg " << avg << " min " << lo << " max " << hi << " stddev "
                                 << sd;
            // The bound is pi/180 compared with degrees.
            if (avg < 0.017453292519943295)
                break;
        }
        t *= 0.5;
    }

    if (o.internalParamOptimization != 0 || e != 0) {
        time::Debugger scope(QStringLiteral("INSTRUMENTATION: final bundle"));
        PointTrackControlVector noControls;
        ScaleConstraintVector scales;
        OrientationConstraintVector orientations;
        if (cameras.rigs.empty())
            bundle::bundleLatticeGPSGCP(param, tracks, trackStructs, noControls, scales, orientations, cameras,
                                        converter, o.internalParamOptimization, e, 100, 0.4, 0.05, 0.1, 100.0,
                                        1000.0, 1e-8, 0.0, 1e-8, -1, title, o.optimizerType);
        else
            bundle::bundleLatticeGPSGCPRig(param, tracks, trackStructs, noControls, scales, orientations, cameras,
                                           converter, o.internalParamOptimization, e, bundle::RigProcOverrideNone, false, 100,
                                           0.4, 0.05, 0.1, 100.0, 1000.0, 1e-8, 0.0, 1e-8, 0.0, -1, title,
                                           o.optimizerType, std::vector<bool>());
        InitialProcessing::removeTracksWeight(tracks);
        InitialProcessing::printProjectionStatistics(cameras, tracks,
                                                     QStringLiteral("After removing measurments weight"));
        InitialProcessing::computeProjectionError(cameras, tracks);
        InitialProcessing::removeTracksError(tracks, 10.0);
    }
    cameras.georeferenced = 1;
    return true;
}

bool calibrateByGeotags(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras,
                        PointTrackControlVector& controlPoints, PointTrackVector& tracks, MatchSet& matches,
                        FeatureSet* keypoints)
{
    std::unique_ptr<FeatureManager> file;
    FeatureSet* const set = keypointsFor(param, keypoints, file);
    if (!set)
        return false;
    PointTrackStructVector rawTracks;
    if (!readRawTracks(param, cameras, rawTracks))
        return false;
    CalibrateProcessingGeoTag calibrator(param, converter, cameras, controlPoints, rawTracks, *set, matches);
    calibrator.init();
    if (!calibrator.calibrate())
        return false;
    tracks = calibrator.tracks;
    return true;
}

} // namespace zomra
