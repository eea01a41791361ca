#include "libzomra/init/zomra_gcp_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_calc_rigid_transfroms.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_gcp_processing_log.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_camera_tracks.h"
#include "libzomra/init/zomra_initial_processing_core.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"

#include <zomra/framework/KeyThreadPool.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>
#include <zomra/math/RigidTransform3D.h>

#include <omp.h>

#include <algorithm>
#include <sstream>

namespace zomra {

GCPProcessing::GCPProcessing(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                             PointTrackVector& tracks, PointTrackControlVector& controls, ScaleConstraintVector& scales,
                             OrientationConstraintVector& orientations)
    : m_param(param), m_converter(converter), m_cameras(cameras), m_tracks(tracks), m_controls(controls),
      m_scales(scales), m_orientations(orientations)
{
    ZOMRA_LOG(log::info) << "*******************************";
    ZOMRA_LOG(log::info) << "******* GCPProcessing *********";
    ZOMRA_LOG(log::info) << "*******************************";
    for (const ScaleConstraint& c : scales.constraints)
        log_debug() << "Scale object\n\tgcpId[0] = " << static_cast<unsigned long long>(c.gcpIds[0])
                    << "\tgcpId[1] = " << static_cast<unsigned long long>(c.gcpIds[1]) << "\tlength = " << c.length;
    for (const OrientationConstraint& c : orientations.constraints)
        log_debug() << "Orientation object\n\tgcpId[0] = " << static_cast<unsigned long long>(c.gcpIds[0])
                    << "\tgcpId[1] = " << static_cast<unsigned long long>(c.gcpIds[1])
                    << "\taxis = " << static_cast<int>(c.axis);
}

int GCPProcessing::bundleIterations(unsigned long n)
{
    const unsigned long k = 4000 / (n + 1);
    return k <= 9 ? 10 : static_cast<int>(std::min<unsigned long>(k, 40));
}

void GCPProcessing::bundleMTPs(const CameraImageVector& cameras, PointTrackControlVector& controls)
{
    ZOMRA_LOG(log::info) << "Triangulate MTPs";
    Bundle bundler(cameras);
    for (PointTrackControl& p : controls.controlPoints) {
        p.projected3dPosition = false;
        if (!bundle::compute3DPointLinearRobust(p, cameras)) {
            ZOMRA_LOG(log::info) << "MTP <" << p.label << "> not visible";
            continue;
        }
        if (bundler.bundleStrEM(p, 625.0, false))
            ZOMRA_LOG(log::info) << "MTP <" << p.label << "> err reproj " << p.error;
        else
            ZOMRA_LOG(log::info) << "MTP <" << p.label << "> no valid p3";
    }
    ZOMRA_LOG(log::info) << "Triangulate MTPs done.";
}

bool GCPProcessing::transformGeoReference(ProcType mode)
{
    omp_set_num_threads(std::max(1, getProcessingResources()->maxCPUs()));
    return transformGeoReference(m_cameras, m_tracks, m_controls, m_scales, m_orientations, mode);
}

bool GCPProcessing::transformGeoReferenceClusters()
{
    return transformGeoReferenceClusters(reconstructionClusterPaths(m_param));
}

bool GCPProcessing::transformGeoReferenceClusters(const QStringList& paths)
{
    const Inputs& inputs = m_param.inputs();
    bool rigStd = false;
    for (std::uint64_t i = 0; i < inputs.images.size() && !rigStd; ++i)
        rigStd = inputs.isRigStd(i);
    if (paths.size() == 1 && !rigStd)
        return false;
    if (paths.isEmpty())
        return true;
    const int cpus = std::max(1, getProcessingResources()->maxCPUs());
    const int perJob = std::max(1, cpus / static_cast<int>(paths.size()));
    key_thread_pool<int> pool(cpus);
    for (int i = 0; i < paths.size(); ++i)
        pool.enqueue(i, [this, &paths, i, perJob] {
            omp_set_num_threads(perJob);
            const QString& path = paths[i];
            CameraImageVector cameras;
            PointTrackVector tracks;
            PointTrackControlVector controls;
            cluster_info_t header;
            // A block that cannot be read has no tracks and ends below.
            InitialProcessing::readCameraTracks(path, cameras, tracks, controls, header);
            if (tracks.tracks.size() <= 19) {
                ZOMRA_LOG(log::info) << "Block " << path << " has: " << static_cast<unsigned long>(tracks.tracks.size())
                                     << " tracks.";
                return;
            }
            ScaleConstraintVector scales = m_scales;
            OrientationConstraintVector orientations = m_orientations;
            const bool georeferenced = transformGeoReference(cameras, tracks, controls, scales, orientations, Block);
            // The block file is replaced only by a complete new one.
            InitialProcessing::writeCameraTracks(path, cameras, tracks, controls, georeferenced, {});
        });
    pool.wait();
    return true;
}

bool GCPProcessing::transformGeoReference(CameraImageVector& cameras, PointTrackVector& tracks,
                                          PointTrackControlVector& controls, ScaleConstraintVector& scales,
                                          OrientationConstraintVector& orientations, ProcType mode)
{
    Eigen::Vector3d offset;
    m_converter.proc2out(Eigen::Vector3d::Zero(), offset);
    ZOMRA_LOG(log::debug) << "xyzCenter output: " << offset.x() << " " << offset.y() << " " << offset.z();
    if (mode != Reoptimize)
        bundleMTPs(cameras, controls);
    {
        std::ostringstream bias;
        bias.precision(15);
        bias << cameras.gpsBias;
        ZOMRA_LOG(log::debug) << "GPS bias before bundle " << bias.str()
                              << "\nCamera position before apply rigid transform";
    }
    gcpProcessingLog::cameraLogOutput(cameras, m_converter);

    // Block-mode calls run concurrently on one object: each draws from a
    // generator of its own.
    Random blockRandom;
    Random& random = mode == Block ? blockRandom : m_random;
    RigidTransform3D transform;
    std::vector<double> w;
    bool georef = false;
    bool found = optimizedRigidTransform::calculate(m_converter, cameras, controls, scales, orientations, random,
                                                    transform, w, georef);
    if (!found && mode == Reoptimize)
        found = optimizedRigidTransform::calculate(m_converter, cameras, random, transform, georef);
    if (found) {
        if (w.size() == orientations.constraints.size())
            for (std::size_t i = 0; i < w.size(); ++i)
                if (std::isfinite(w[i]))
                    orientations.constraints[i].weight = w[i];
        ZOMRA_LOG(log::debug) << "apply rigid transform in reoptimize";
        if (cameras.georeferenced != 1)
            cameras.georeferenced = georef ? 1 : 0;
        InitialProcessing::transform(tracks, controls, cameras, transform);
        gcpProcessingLog::gcpLogOutput1(controls, m_converter);
    }
    ZOMRA_LOG(log::debug) << "Camera position before bundle";
    gcpProcessingLog::cameraLogOutput(cameras, m_converter);

    controls.computeNoiseDistribution(m_converter, 1e-10);
    const auto biasType = !found ? BiasTransform3D::None
                                 : (m_converter.validDirectImg2Out() ? BiasTransform3D::Shift
                                                                     : BiasTransform3D::Similarity);
    cameras.computeNoiseDistribution(m_converter, biasType);

    const InitialParams& options = m_param.initial();
    if (options.internalParamOptimization != 0 || options.externalParamOptimization != 0) {
        const QString text = QStringLiteral("Optimizing with geoinformation");
        ZOMRA_LOG(log::processing) << text;
        // Mode 0 adjusts orientation and position; the others what the
        // options ask for. Geotags and control points both weigh 1.
        const OptimExtType external = mode == Block ? OptimExtType(3) : options.externalParamOptimization;
        PointTrackStructVector structure;
        const bool ok = bundle::bundleLatticeGPSGCP(
            m_param, tracks, structure, controls, scales, orientations, cameras, m_converter,
            options.internalParamOptimization, external, bundleIterations(cameras.nrCalibratedAndEnabled()), 0.1, 0.01,
            0.1, 100.0, 1.0, 1e-8, 1.0, 1e-8, -1, text, options.optimizerType);
        serviceProgress()->setProgress(100, text);
        if (!ok) {
            log_info() << "bundle failed";
            return false;
        }
        const QString analysing = QStringLiteral("Analyzing geoinformation");
        ZOMRA_LOG(log::processing) << analysing;
        InitialProcessing::removeTracksWeight(tracks);
        serviceProgress()->setProgress(10, analysing);
        InitialProcessing::removeTracksProject(cameras, tracks);
        serviceProgress()->setProgress(20, analysing);
        InitialProcessing::computeProjectionError(cameras, tracks);
        InitialProcessing::removeTracksError(tracks, 2.5);
        InitialProcessing::removeTracksSize(tracks, 1);
        InitialProcessing::removeTracksMedDist(tracks, cameras, 100.0);
        InitialProcessing::computeConsistentTracks(tracks, cameras, 2.5);
        InitialProcessing::filterCameraTracks(m_param, cameras, tracks, 20, controls, 4);
        if (!cameras.rigs.empty())
            InitialProcessing::removeTracksRig(tracks, cameras);
        serviceProgress()->setProgress(40, analysing);
        InitialProcessing::removeTracksSize(tracks, 1);
        std::ostringstream bias;
        bias.precision(15);
        bias << cameras.gpsBias;
        ZOMRA_LOG(log::info) << "GPS bias after bundle " << bias.str() << "\nCamera position after bundle";
    }
    gcpProcessingLog::cameraLogOutput(cameras, m_converter);
    gcpProcessingLog::gcpLogOutput2(cameras, controls, m_converter);
    InitialProcessing::assignCameraBlocks(tracks, controls, cameras);
    return found;
}

} // namespace zomra
