#include "libzomra/init/zomra_georeference_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_calc_rigid_transfroms.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_camera_tracks.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"

#include <zomra/framework/KeyThreadPool.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/log/Log.h>
#include <zomra/math/Random.h>
#include <zomra/math/RigidTransform3D.h>

#include <omp.h>

#include <algorithm>
#include <cmath>

namespace zomra {

GeoreferenceProcessing::GeoreferenceProcessing(const Param& param, const ProcCoordConverter& converter)
    : m_param(param), m_converter(converter)
{
    log_info() << "*******************************";
    log_info() << "*******GeoreferenceProcessing**";
    log_info() << "*******************************";
}

int GeoreferenceProcessing::bundleIterations(unsigned long n)
{
    const unsigned long k = 4000 / (n + 1);
    return k <= 9 ? 10 : static_cast<int>(std::min<unsigned long>(k, 40));
}

bool GeoreferenceProcessing::transformGeoReference(CameraImageVector& cameras, PointTrackVector& tracks,
                                                   PointTrackControlVector& controls, Random& random)
{
    cameras.georeferenced = 0;
    auto normalise = [&]() {
        log_info() << "less than 3 good geotagges images ";
        InitialProcessing::fixScaleCov(cameras, {}, tracks, 10.0, -1.0, true, !m_param.initial().generateOrthoInReport);
        Eigen::Vector3d mean;
        Eigen::Matrix3d cov;
        InitialProcessing::computeMeanCovTracks(tracks, mean, cov);
        log_info() << "Tracks mean " << mean.x() << " " << mean.y() << " " << mean.z() << " cov diagonal "
                   << cov(0, 0) << " " << cov(1, 1) << " " << cov(2, 2);
        InitialProcessing::computeMeanCovCameras(cameras, {}, mean, cov);
        log_info() << "Cameras mean " << mean.x() << " " << mean.y() << " " << mean.z() << " cov diagonal "
                   << cov(0, 0) << " " << cov(1, 1) << " " << cov(2, 2);
        return false;
    };
    if (cameras.nrCalibratedWithInlierGeo() < 3)
        return normalise();

    RigidTransform3D transform;
    bool georeferenced = false;
    // A transform that could not be estimated (the positions of the geotagged
    // cameras coincide, say) is never applied: the block is treated as one
    // without enough geotags.
    if (!optimizedRigidTransform::calculate(m_converter, cameras, random, transform, georeferenced) ||
        !(transform.s > 0.0) || !std::isfinite(transform.s) || !transform.t.allFinite() ||
        !transform.R.matrix().allFinite())
        return normalise();
    cameras.georeferenced = georeferenced ? 1 : 0;
    InitialProcessing::transform(tracks, controls, cameras, transform);

    const int iterations = bundleIterations(cameras.size());
    cameras.computeNoiseDistribution(m_converter, static_cast<BiasTransform3D::Type>(0));
    // Only the tracks and the cameras' geotags take part.
    PointTrackStructVector structure;
    PointTrackControlVector noControls;
    ScaleConstraintVector noScales;
    OrientationConstraintVector noOrientations;
    bundle::bundleLatticeGPSGCP(m_param, tracks, structure, noControls, noScales, noOrientations, cameras, m_converter,
                                m_param.initial().internalParamOptimization, OptimExtType(3), iterations, 0.1, 0.01,
                                0.1, 100.0, 10.0, 1e-6, 0.0, 1e-10, -1, QStringLiteral("Optimize with geoinformation"),
                                m_param.initial().optimizerType);

    InitialProcessing::removeTracksWeight(tracks);
    InitialProcessing::removeTracksProject(cameras, tracks);
    InitialProcessing::removeTracksSize(tracks, 1);
    InitialProcessing::filterCameraTracks(m_param, cameras, tracks, 20, {}, {});
    log_info() << "Final geo-referenced & filtered: " << static_cast<unsigned long>(tracks.tracks.size())
               << " tracks, " << cameras.nrCalibrated() << " calibrated cameras";
    return true;
}

void GeoreferenceProcessing::transformGeoReferenceClusters()
{
    transformGeoReferenceClusters(reconstructionClusterPaths(m_param));
}

void GeoreferenceProcessing::transformGeoReferenceClusters(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    const int cpus = std::max(1, getProcessingResources()->maxCPUs());
    const int perJob = std::max(1, cpus / static_cast<int>(paths.size()));
    key_thread_pool<int> pool(cpus);
    for (int i = 0; i < paths.size(); ++i)
        pool.enqueue(i, [this, &paths, i, perJob] {
            omp_set_num_threads(perJob);
            const QString& path = paths[i];
            Random random;
            CameraImageVector cameras;
            PointTrackVector tracks;
            PointTrackControlVector controls;
            cluster_info_t header;
            if (!InitialProcessing::readCameraTracks(path, cameras, tracks, controls, header))
                return;
            if (tracks.tracks.size() <= 19) {
                log_info() << "Block " << path << " has only " << static_cast<unsigned long>(tracks.tracks.size())
                           << " tracks.";
                return;
            }
            log_info() << "transformGeoReference " << path << ": " << static_cast<unsigned long>(cameras.size())
                       << " cams " << static_cast<unsigned long>(tracks.tracks.size()) << " tracks";
            if (!transformGeoReference(cameras, tracks, controls, random))
                return;
            Eigen::Vector3d geo;
            for (const CameraImage& c : cameras.cameras) {
                if (!c.hasGeo || !c.isCal)
                    continue;
                m_converter.out2proc(c.xyzPos, geo);
                const Eigen::Vector3d pos = c.xyzOutputPos();
                ZOMRA_LOG(log::info) << c.fileName << " XYZ: " << geo.x() << " " << geo.y() << " " << geo.z()
                                     << " <-> " << pos.x() << " " << pos.y() << " " << pos.z();
            }
            // The block file is replaced only by a complete new one.
            InitialProcessing::writeCameraTracks(path, cameras, tracks, controls, header.georeferenced, {});
            if (m_param.initial().saveBlocks &&
                !InitialProcessing::saveBlockAsProject(path + QStringLiteral("_geo"), m_param, cameras, tracks))
                ZOMRA_LOG(log::debug) << "Unable to save block as project";
        });
    pool.wait();
}

} // namespace zomra
