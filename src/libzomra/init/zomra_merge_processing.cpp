#include "libzomra/init/zomra_merge_processing.h"

#include "libzomra/coord/zomra_coord_conversion.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_camera_tracks.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/geo/GeoRecords.h>
#include <zomra/log/Log.h>
#include <zomra/math/GaussNoise.h>
#include <zomra/math/OptimiseRigidTransform3D.h>
#include <zomra/math/RigidTransform3D.h>
#include <zomra/model/UserObject.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zomra {

namespace {

// "x y z" of a position.
QString xyzText(const Eigen::Vector3d& p)
{
    return QStringLiteral("%1 %2 %3").arg(p.x(), 0, 'g', 10).arg(p.y(), 0, 'g', 10).arg(p.z(), 0, 'g', 10);
}

int projectIndex(const Param& param, const QString& path)
{
    const std::uint64_t h = param.inputs().indexOfImage(path);
    if (h == static_cast<std::uint64_t>(-1) || h >= param.inputs().images.size())
        return -1;
    return static_cast<int>(h);
}

// The image-noise model of the re-triangulation: 0.05 px^2 per axis, its
// density normalised at the lower determinant bound 0.01.
GaussNoise<double, 2> mergeNoise()
{
    GaussNoise<double, 2> noise;
    noise.covariance = Eigen::Matrix2d::Identity() * 0.05;
    noise.minVariance = 0.01;
    noise.maxVariance = 1e20;
    noise.inverseCovariance = noise.covariance.inverse();
    noise.normaliser = 1.0 / std::sqrt(39.47841760435743 * noise.minVariance);
    return noise;
}

// Drops the observations whose camera the table does not map, then
// renumbers the others. Returns the number dropped.
std::size_t renumber(PointTrack& t, const std::vector<int>& table)
{
    const std::size_t before = t.points.size();
    t.points.erase(std::remove_if(t.points.begin(), t.points.end(),
                                  [&](const CalibratedImagePoint& o) {
                                      return o.cam < 0 || static_cast<std::size_t>(o.cam) >= table.size() ||
                                             table[static_cast<std::size_t>(o.cam)] == -1;
                                  }),
                   t.points.end());
    t.changeCamIndex(table);
    return before - t.points.size();
}

} // namespace

MergeProcessing::MergeProcessing(Param& param, CameraImageVector& cameras, PointTrackVector& tracks,
                                 const ProcCoordConverter& converter)
    : m_param(param), m_cameras(cameras), m_tracks(tracks), m_converter(converter)
{
    log_info() << "*******************************";
    log_info() << "*******MergeProcessing*********";
    log_info() << "*******************************";
}

MergeProcessing::~MergeProcessing() = default;

bool MergeProcessing::computeRigidTransform3D(const CameraImageVector& blockCameras,
                                              const PointTrackControlVector& blockControls,
                                              const ProcCoordConverter& blockConverter, const KnownPoints& known,
                                              const std::vector<int>& marks, RigidTransform3D& transform)
{
    const Eigen::Vector3d blockOffset = blockConverter.outCS.offset;
    const Eigen::Vector3d mergerOffset = m_converter.outCS.offset;
    std::vector<Eigen::Vector3d> reference, block;
    for (const PointTrackControl& p : blockControls.controlPoints) {
        if (!p.projected3dPosition)
            continue;
        const auto it = known.find(p.label);
        if (it != known.end()) {
            reference.push_back(it->second);
            block.push_back(p.p3);
            log_info() << "Transform " << p.label << " from: " << xyzText(p.p3 + blockOffset)
                       << " to: " << xyzText(it->second + mergerOffset);
        } else {
            log_debug() << "GCP to add " << p.label << " " << xyzText(p.p3 + blockOffset);
        }
    }
    log_info() << reference.size() << " common tie points";

    for (const CameraImage& c : blockCameras.cameras) {
        if (!c.isCal || c.enabled != 2 || !c.calibCamera)
            continue;
        const int h = projectIndex(m_param, c.path);
        if (h < 0 || static_cast<std::size_t>(h) >= marks.size() || marks[static_cast<std::size_t>(h)] == -1 ||
            static_cast<std::size_t>(h) >= m_cameras.size() || !m_cameras[static_cast<std::size_t>(h)].calibCamera)
            continue;
        const Eigen::Vector3d merged = m_cameras[static_cast<std::size_t>(h)].calibCamera->ext().c;
        const Eigen::Vector3d own = c.calibCamera->ext().c;
        reference.push_back(merged);
        block.push_back(own);
        log_info() << "Camera transform " << c.fileName << " from: " << xyzText(own + blockOffset)
                   << " to: " << xyzText(merged + mergerOffset);
    }

    const std::size_t n = reference.size();
    if (n < 3) {
        RigidTransform3D A, B;
        A.addTranslation(blockOffset);
        B.addTranslation(mergerOffset);
        const RigidTransform3D C = rigidProc2rigidOut(blockCameras.gpsBias.bias.getBiasTransform(), blockOffset);
        const RigidTransform3D D = rigidProc2rigidOut(m_cameras.gpsBias.bias.getBiasTransform(), mergerOffset);
        transform = (B * D).inverse() * (A * C);
        log_warning() << "No common tie points or cameras: effective GPS bias " << transform;
        return false;
    }
    log_info() << n << " common MTPs and cameras";
    OptimiseRigidTransform3D fit(reference, block, nullptr);
    fit.threshold = 0.1;
    fit.sampleSize = 3;
    fit.random = &m_random;
    fit.init();
    fit.compute();
    fit.print(false);
    transform = fit.getTransform();
    log_info() << "Use transform: " << transform;
    return true;
}

bool MergeProcessing::mergeMTPCam(CameraImageVector& blockCameras, PointTrackVector& blockTracks,
                                  PointTrackControlVector& blockControls, const std::shared_ptr<RegionOfInterest>& roi,
                                  const ProcCoordConverter& blockConverter, KnownPoints& known,
                                  std::vector<int>& marks, bool force)
{
    RigidTransform3D T;
    if (!computeRigidTransform3D(blockCameras, blockControls, blockConverter, known, marks, T) && !force)
        return false;

    InitialProcessing::transform(blockTracks, blockControls, blockCameras, T);
    if (roi) {
        geo::OutCoordSystemConverter conv;
        conv.setLocalTransf(T);
        convertRoiCoords(roi, conv);
    }

    std::vector<int> table(blockCameras.size(), -1);
    for (std::size_t j = 0; j < blockCameras.size(); ++j) {
        const int h = projectIndex(m_param, blockCameras[j].path);
        if (h < 0 || static_cast<std::size_t>(h) >= m_cameras.size())
            continue;
        table[j] = h;
        blockCameras[j].setCameraIndex(m_cameras[static_cast<std::size_t>(h)].cameraIndex());
    }
    if (marks.size() < m_cameras.size())
        marks.resize(m_cameras.size(), -1);

    int newCameras = 0, existing = 0;
    bool addedCalibrated = false;
    for (std::size_t j = 0; j < blockCameras.size(); ++j) {
        const int h = table[j];
        if (h == -1)
            continue;
        CameraImage& merged = m_cameras[static_cast<std::size_t>(h)];
        if (marks[static_cast<std::size_t>(h)] != -1) {
            ++existing;
        } else {
            const int rigIndex = merged.rigIndex, rigCamera = merged.rigCameraIndex;
            const std::uint64_t rigInstance = merged.rigInstance;
            merged = blockCameras[j];
            merged.setRig(rigIndex, rigCamera, rigInstance);
            ++newCameras;
        }
        if (merged.isCal) {
            marks[static_cast<std::size_t>(h)] = 1;
            addedCalibrated = true;
        }
    }
    if (addedCalibrated && blockCameras.georeferenced == 1)
        m_cameras.georeferenced = 1;
    log_info() << "NrNewCameras: " << newCameras << " nrExistingCameras: " << existing;

    const GaussNoise<double, 2> noise = mergeNoise();
    std::size_t dropped = 0;
    for (PointTrack& t : blockTracks.tracks) {
        dropped += renumber(t, table);
        if (existing > 0)
            bundle::bundleStructure(t, m_cameras, noise, 0.01);
        m_tracks.tracks.push_back(t);
    }
    for (PointTrackControl& p : blockControls.controlPoints) {
        if (!p.projected3dPosition)
            continue;
        dropped += renumber(p, table);
        if (!bundle::bundleStructure(p, m_cameras, noise, 0.01)) {
            log_info() << "GCP <" << p.label << "> not enough cameras";
            continue;
        }
        const Eigen::Vector3d mergerOffset = m_converter.outCS.offset;
        const auto it = known.find(p.label);
        if (it != known.end()) {
            log_info() << "GCP after transform " << p.label << " from: " << xyzText(p.p3 + mergerOffset)
                       << " to: " << xyzText(it->second + mergerOffset);
        } else {
            log_info() << "Add GCP " << p.label << " " << xyzText(p.p3 + mergerOffset);
            known[p.label] = p.p3;
        }
    }
    if (dropped > 0)
        log_warning() << "Merge: " << dropped << " observations of cameras outside the project dropped";

    if (roi && m_param.roi())
        mergeROIs(*m_param.roi(), *roi);
    else if (roi)
        m_param.roi() = roi->clone();
    return true;
}

namespace {

QString orderText(const std::vector<std::uint64_t>& order)
{
    QString s = QStringLiteral("[");
    for (std::uint64_t b : order)
        s += QStringLiteral(" ") + QString::number(b);
    return s + QStringLiteral(" ]");
}

// Blocks by falling key, the higher block number first among equal keys.
void takeByFallingKey(const std::multimap<std::uint64_t, std::uint64_t>& group, std::vector<std::uint64_t>& order)
{
    for (auto it = group.rbegin(); it != group.rend(); ++it)
        order.push_back(it->second);
}

} // namespace

bool MergeProcessing::mergeClusters()
{
    const QStringList paths = reconstructionClusterPaths(m_param);
    if (paths.isEmpty()) {
        log_error() << "no blocks computed";
        return false;
    }
    m_tracks.tracks.clear();
    const QString progressText = QStringLiteral("Merging blocks");
    serviceProgress()->setProgress(0, progressText);
    log_processing() << "Merging blocks";

    std::vector<std::uint64_t> order;
    if (paths.size() == 1) {
        log_info() << "One block " << orderText(order);
        order.push_back(0);
    } else {
        log_info() << "Merge " << paths.size() << " blocks";
        std::multimap<std::uint64_t, std::uint64_t> A, B, C, D, E;
        std::uint64_t sum = 0;
        for (int i = 0; i < paths.size(); ++i) {
            cluster_info_t h;
            InitialProcessing::readCameraTracksHeader(paths[i], h);
            if (h.nrTracks < 10) {
                log_info() << "Block " << i << ": has less than 10 tracks, ignored";
                continue;
            }
            const bool geo = h.nrCamerasWithGeo >= 4 || h.georeferenced;
            log_info() << "Block " << i << " " << paths[i] << " cams: " << h.nrCameras << " GCPs: " << h.nrGcps3D
                       << " MTPs: " << h.nrMtps << " tracks: " << h.nrTracks << (geo ? " georeferenced" : "");
            const std::uint64_t n = static_cast<std::uint64_t>(i);
            if (h.georeferenced && h.nrCamerasWithGeo > 0)
                A.emplace(h.nrMtps, n);
            else if (geo && h.nrMtps > 0)
                B.emplace(h.nrMtps, n);
            else if (geo)
                C.emplace(h.nrCameras, n);
            else if (h.nrMtps > 0)
                D.emplace(h.nrMtps * h.nrCameras, n);
            else {
                E.emplace(h.nrCameras, n);
                continue;
            }
            sum += h.nrCameras;
        }
        takeByFallingKey(A, order);
        takeByFallingKey(B, order);
        takeByFallingKey(D, order);
        takeByFallingKey(C, order);
        if (!E.empty()) {
            const auto e = *E.rbegin();
            if (e.first > sum || order.empty())
                order = {e.second};
        }
        log_info() << "Blocks order " << orderText(order);
    }

    std::size_t mergedCount = 0;
    if (order.size() >= 2) {
        KnownPoints known;
        std::vector<int> marks(m_param.inputs().images.size(), -1);
        for (std::size_t p = 0; p < order.size(); ++p) {
            serviceProgress()->setProgress(p, order.size(), progressText);
            const QString& path = paths[static_cast<int>(order[p])];
            CameraImageVector cams;
            PointTrackVector tracks;
            PointTrackControlVector controls;
            cluster_info_t info;
            // A block that cannot be read is left out; its reader logged why.
            if (!InitialProcessing::readCameraTracks(path, cams, tracks, controls, info)) {
                log_warning() << "Block " << path << " could not be read, skipped";
                continue;
            }
            const bool geo = cams.nrCalibratedWithInlierGeo() >= 4 || info.georeferenced;
            if (p == 0)
                log_info() << "Initialise with first block, " << cams.nrCalibrated() << " cams, "
                           << tracks.tracks.size() << " tracks";
            else
                log_info() << "Block " << path << " with " << cams.nrCalibrated() << " cams "
                           << tracks.tracks.size() << " tracks" << (geo ? " georeferenced" : "");
            if (mergeMTPCam(cams, tracks, controls, nullptr, m_converter, known, marks, p == 0 || geo)) {
                ++mergedCount;
                log_info() << m_tracks.tracks.size() << " tracks";
            }
        }
    } else if (order.size() == 1) {
        PointTrackControlVector controls;
        cluster_info_t info;
        if (InitialProcessing::readCameraTracks(paths[static_cast<int>(order[0])], m_cameras, m_tracks, controls,
                                                info))
            mergedCount = 1;
        else
            log_warning() << "Block " << paths[static_cast<int>(order[0])] << " could not be read, skipped";
    }

    log_info() << "Final merge with " << mergedCount << " blocks " << m_cameras.nrCalibrated() << " cal. cams "
               << m_tracks.tracks.size() << " tracks";
    InitialProcessing::computeConsistentTracks(m_tracks, m_cameras, 2.5);
    InitialProcessing::printProjectionStatistics(m_cameras, m_tracks, QStringLiteral("Final merge"));
    InitialProcessing::filterCameraTracks(m_param, m_cameras, m_tracks, 20, {}, {});
    InitialProcessing::printProjectionStatistics(m_cameras, m_tracks, QStringLiteral("Final merge filtered"));

    const bool camerasWritten = m_cameras.write(resultsCamerasPath(m_param));
    const bool tracksWritten = camerasWritten && m_tracks.write(resultsTracksPath(m_param));
    serviceProgress()->setProgress(100, progressText);
    if (!camerasWritten || !tracksWritten) {
        log_error() << "Unable to write the merged cameras and tracks";
        return false;
    }
    return true;
}

void MergeProcessing::mergeSame(const CameraImageVector& cameras, const PointTrackVector& tracks)
{
    for (const PointTrack& t : tracks.tracks)
        m_tracks.tracks.push_back(t);
    for (std::size_t i = 0; i < cameras.size() && i < m_cameras.size(); ++i)
        if (cameras[i].isCal && cameras[i].enabled == 2)
            m_cameras[i] = cameras[i];
}

} // namespace zomra
