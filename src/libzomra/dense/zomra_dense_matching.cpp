#include "libzomra/dense/zomra_dense_matching.h"

#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_proc_params.h"
#include "libdense/zomra_dense_processing.h"
#include "libdense/zomra_dense_tracks.h"
#include "libzomra/common/zomra_pcl_streamer.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/dense/zomra_sgm_processing.h"
#include "libzomra/init/zomra_camera_image.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/io/zomra_gdal_image_loader.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_result_files.h"
#include "libzomra/report/zomra_stage_failure.h"

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Services.h>
#include <zomra/io/ZRBStreamer.h>
#include <zomra/log/Log.h>
#include <zomra/model/UserObject.h>

#include <boost/geometry/algorithms/intersects.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/ring.hpp>

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace zomra {

namespace {

constexpr std::uint64_t kNoPart = std::numeric_limits<std::uint64_t>::max();

bool fileExists(const QString& path) { return QFileInfo(path).isFile(); }

unsigned long resourceCPUs()
{
    const int n = getProcessingResources()->maxCPUs();
    return static_cast<unsigned long>(n > 0 ? n : 1);
}

// Twice the signed area of the closed ring; positive counter-clockwise.
double signedArea2(const std::vector<Eigen::Vector2d>& ring)
{
    double a = 0.0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        a += ring[i].x() * ring[i + 1].y() - ring[i + 1].x() * ring[i].y();
    return a;
}

bool selfIntersects(const std::vector<Eigen::Vector2d>& ring)
{
    namespace bg = boost::geometry;
    bg::model::ring<bg::model::d2::point_xy<double>, true, true> r;
    for (const auto& p : ring)
        r.emplace_back(p.x(), p.y());
    return bg::intersects(r);
}

} // namespace

DenseMatching::DenseMatching(const Param& param, std::shared_ptr<const dense::ClusterStereo> stereo)
    : Worker(resourceCPUs()), m_param(param), m_stereo(std::move(stereo))
{
}

DenseMatching::~DenseMatching() { stopAndWait(); }

bool DenseMatching::do_init(unsigned long& noSteps)
{
    m_steps.clear();
    noSteps = 0;
    const DenseParams& options = m_param.dense();
    if (options.pclImageGroups.isEmpty()) {
        log_error() << "No valid group for generating point cloud.";
        return false;
    }
    m_steps = {LoadCameras, UpdateDenseProcParams};
    if (options.addOnUseSGM)
        m_steps.push_back(DoSGMProcessing);
    else
        m_steps.insert(m_steps.end(), {CreateDenseCameras, CreateDenseTracks, DoDenseProcessing});
    m_steps.insert(m_steps.end(), {AddFlagsAndGroupIds, ConstrainPointCloud});
    if (!options.pclOutputExtensions().isEmpty())
        m_steps.push_back(GenerateDenseOutputs);
    noSteps = static_cast<unsigned long>(m_steps.size());
    return true;
}

bool DenseMatching::do_step(unsigned long index)
{
    if (index >= m_steps.size())
        return false;
    switch (m_steps[index]) {
    case LoadCameras: return loadCameras();
    case UpdateDenseProcParams: return updateDenseProcParams();
    case AddFlagsAndGroupIds: return addFlagsAndGroupIds();
    case ConstrainPointCloud: return constrainPointCloud();
    case GenerateDenseOutputs: return generateDenseOutputs();
    case CreateDenseCameras: return createDenseCameras();
    case CreateDenseTracks: return createDenseTracks();
    case DoDenseProcessing: return doDenseProcessing();
    case DoSGMProcessing: return doSGMProcessing();
    }
    return false;
}

bool DenseMatching::loadCameras()
{
    m_cameras = std::make_shared<CameraImageVector>();
    if (!m_cameras->read(resultsCamerasPath(m_param)))
        return false;
    const Inputs& inputs = m_param.inputs();
    for (std::size_t i = 0; i < m_cameras->size(); ++i)
        (*m_cameras)[i].enabled = i < inputs.images.size() && inputs.image(i).enabled ? 2 : 0;
    return true;
}

bool DenseMatching::updateDenseProcParams()
{
    const DenseParams& options = m_param.dense();
    m_procParams = std::make_shared<dense::DenseProcParams>(options);
    dense::DenseProcParams& p = *m_procParams;
    p.projectName = m_param.name();
    p.dataDir = denseDataDir(m_param);
    p.tempDir = denseTempDir(m_param);
    p.maxCPUs = getProcessingResources()->maxCPUs();
    p.maxRamMB = getProcessingResources()->maxRamMB();

    if (options.pclUseAnnotations) {
        std::uint64_t found = 0;
        const Inputs& inputs = m_param.inputs();
        for (std::size_t i = 0; m_cameras && i < m_cameras->size(); ++i) {
            const CameraImage& image = (*m_cameras)[i];
            if (!image.isCal || image.enabled != 2 || i >= inputs.images.size() || !inputs.image(i).enabled)
                continue;
            found += fileExists(segmentLabelPath(m_param, i)) ? 1 : 0;
            found += fileExists(globalMaskPath(m_param, i)) ? 1 : 0;
        }
        p.pclUseAnnotations = found != 0;
    }

    p.area.clear();
    p.minAltitude = std::numeric_limits<double>::max();
    p.maxAltitude = std::numeric_limits<double>::lowest();
    if (options.pclUseProcessingArea) {
        const auto& roi = m_param.roi();
        ProcCoordConverter conv;
        if (!roi || roi->roi().size() < 3) {
            p.pclUseProcessingArea = false;
        } else if (!conv.read(coordSystemsPath(m_param))) {
            log_error() << "Impossible to read coordinate system";
            p.pclUseProcessingArea = false;
        } else {
            std::vector<Eigen::Vector2d> ring;
            for (const auto& v : roi->roi()) {
                Eigen::Vector3d q;
                conv.out2proc(Eigen::Vector3d(v.x(), v.y(), 0.0), q);
                const Eigen::Vector2d xy = q.head<2>();
                if (!ring.empty() && (xy - ring.back()).squaredNorm() < 1e-12)
                    continue;
                ring.push_back(xy);
            }
            if (ring.size() > 1 && (ring.back() - ring.front()).squaredNorm() < 1e-12)
                ring.pop_back();
            if (ring.size() > 2 && ring.front() != ring.back())
                ring.push_back(ring.front());
            if (ring.size() >= 4 && signedArea2(ring) > 0.0)
                std::reverse(ring.begin(), ring.end());
            const std::size_t n = ring.size();
            if (n < 4 || selfIntersects(ring)) {
                log_warning() << "Self-intersecting area, the area will not be taken into account";
                p.pclUseProcessingArea = false;
                p.area.clear();
            } else {
                p.area = ring;
                if (!(roi->altMin() < roi->altMax())) {
                    p.minAltitude = std::numeric_limits<double>::lowest();
                    p.maxAltitude = std::numeric_limits<double>::max();
                } else {
                    // The limits as heights at the area's mean position.
                    Eigen::Vector2d mean = Eigen::Vector2d::Zero();
                    for (std::size_t i = 0; i + 1 < n; ++i)
                        mean += ring[i];
                    mean /= double(n - 1);
                    Eigen::Vector3d lo, hi;
                    conv.out2proc(Eigen::Vector3d(mean.x(), mean.y(), roi->altMin()), lo);
                    conv.out2proc(Eigen::Vector3d(mean.x(), mean.y(), roi->altMax()), hi);
                    p.minAltitude = lo.z();
                    p.maxAltitude = hi.z();
                }
            }
        }
    }
    if (options.pclUseProcessingArea && !p.pclUseProcessingArea)
        log_info() << "Point Cloud Densification : no area or invalid area, the area will not be used.";
    if (options.pclUseAnnotations && !p.pclUseAnnotations)
        log_info() << "Point Cloud Densification : no annotations or invalid annotations, the annotations will not "
                      "be used.";
    return true;
}

bool DenseMatching::createDenseCameras()
{
    const std::size_t n = m_cameras ? m_cameras->size() : 0;
    m_globalMasks.clear();
    m_maskViews.clear();
    m_denseCameras = std::make_shared<std::vector<dense::DenseCamera>>();
    m_denseCameras->reserve(n);
    const Inputs& inputs = m_param.inputs();
    const bool haveInputs = inputs.images.size() >= n;

    for (std::size_t i = 0; haveInputs && i < n; ++i) {
        const QString name = inputs.camera(i).uniqueName();
        if (m_globalMasks.count(name))
            continue;
        const QString path = globalMaskPath(m_param, i);
        if (!fileExists(path))
            continue;
        GDALImageLoader loader(path, {});
        auto mask = std::make_unique<MaskImage>();
        if (loader.readGray(*mask, 1)) {
            m_maskViews[name] = mask.get();
            m_globalMasks[name] = std::move(mask);
        }
    }

    std::map<QString, bool> featureless;
    for (const QString& g : inputs.groups())
        featureless[g] = inputs.isGroupFeatureless(g);

    for (std::size_t i = 0; i < n; ++i) {
        const CameraImage& image = (*m_cameras)[i];
        const QString group = haveInputs ? inputs.image(i).group : QString();
        const auto f = featureless.find(group);
        const bool valid = image.isCal && image.enabled == 2 && (f == featureless.end() || !f->second);
        const std::vector<double> weights = haveInputs ? inputs.camera(i).bandWeights() : std::vector<double>();
        auto imageLoader = std::make_shared<GDALImageLoader>(imageJPEGPath(m_param, i), weights);
        auto labelLoader = std::make_shared<GDALImageLoader>(segmentLabelPath(m_param, i), std::vector<double>());
        m_denseCameras->emplace_back(m_maskViews, i, image.calibCamera, imageLoader, labelLoader, image.path, group,
                                     valid);
        serviceProgress()->setCurrentImage(image.path, valid ? 8 : 10);
    }
    log_debug() << n << " dense cameras created";
    return true;
}

bool DenseMatching::createDenseTracks()
{
    const std::uint64_t m = m_denseCameras ? m_denseCameras->size() : 0;
    if (dense::cameraIndexBytes(m) == 0)
        return false;
    PointTrackVector tracks;
    if (!tracks.read(resultsTracksPath(m_param), m)) {
        log_error() << "Failed to load track results";
        return false;
    }
    m_denseTracks = dense::createDenseTracks(*m_procParams, tracks, m);
    if (!m_denseTracks)
        return false;
    log_debug() << m_denseTracks->getNoPoints() << " dense tracks created";
    return true;
}

bool DenseMatching::doDenseProcessing()
{
    dense::DenseProcessing worker(*m_procParams, *m_denseCameras, *m_denseTracks, m_stereo);
    const bool ok = Worker::manage(worker, "Dense Processing", 1);
    if (ok)
        m_noClusters = worker.getNoClusters();
    return ok;
}

bool DenseMatching::doSGMProcessing()
{
    SGMProcessing sgm(m_param, *m_cameras);
    const bool ok = sgm.process();
    if (ok)
        m_noClusters = 1;
    return ok;
}

bool DenseMatching::addFlagsAndGroupIds() const
{
    for (const QString& path : resultsDenseRawPaths(m_param)) {
        log_info() << "Reading " << path;
        std::vector<Eigen::Vector3f> points, normals;
        std::vector<color::rgb_t> colors;
        geom3d::TBox<float> box;
        {
            io::ZRBStreamer in;
            const bool ok = in.openRead(path) && !in.pointsAreDouble() && !in.normalsAreDouble() &&
                            in.readPoints(points) && in.readNormals(normals) && in.readColors(colors) &&
                            in.readBox(box);
            in.close();
            if (!ok) {
                log_error() << "Failed to read " << path;
                return false;
            }
        }
        const std::uint64_t n = points.size();
        const std::vector<std::uint8_t> flags(n, 0);
        const std::vector<std::uint16_t> groupIds(n, 0);
        log_info() << "Writing " << path;
        // The streamer writes beside the file and renames the finished file
        // over it, so a failed write leaves the points as they were.
        io::ZRBStreamer out;
        bool ok = out.openWrite(path) && out.makePoints(n) && out.makeNormals(normals.size()) &&
                  out.makeColors(colors.size()) && out.makeFlags(n) && out.makeGroupIds(n) && out.makeBox() &&
                  out.writeHeader() && out.writePoints(points) && out.writeNormals(normals) &&
                  out.writeColors(colors) && out.writeFlags(flags) && out.writeGroupIds(groupIds) &&
                  out.writeBox(box);
        ok = out.close() && ok;
        if (!ok) {
            log_error() << "Failed to write " << path;
            return false;
        }
    }
    return true;
}

bool DenseMatching::constrainPointCloud() const
{
    if (!m_procParams || (!m_procParams->pclUseProcessingArea && !m_procParams->pclUseAnnotations))
        return true;
    return failStageNotBuilt("Point cloud constraining");
}

bool DenseMatching::generateDenseOutputs() const
{
    serviceApplicationState()->setProcessingStep(10);
    ProcCoordConverter conv;
    if (!conv.read(coordSystemsPath(m_param))) {
        log_error() << "Impossible to read coordinate system";
        return false;
    }
    QString wkt = conv.outCS.wkt();
    double ox = conv.outCS.offset.x(), oy = conv.outCS.offset.y(), oz = conv.outCS.offset.z();
    QDir().mkpath(denseOutputDir(m_param));
    const DenseParams& options = m_param.dense();
    const QStringList extensions = options.pclOutputExtensions();
    const bool merge = options.pclExportMergeTiles;

    for (const QString& group : resultsDenseGroups(m_param)) {
        std::vector<std::pair<QString, QString>> jobs; // source, target without extension
        for (std::uint64_t part : resultsDenseClusters(m_param, group)) {
            const QString target = QFileInfo(denseOutputPath(m_param, group, part, ".las")).path() + "/" +
                                   QFileInfo(denseOutputPath(m_param, group, part, ".las")).completeBaseName();
            jobs.emplace_back(denseRawPath(m_param, group, part, ".zrb"), target);
        }
        const QString mergeInfo = denseOutputPath(m_param, group, kNoPart, ".las");
        const QString mergeTarget = QFileInfo(mergeInfo).path() + "/" + QFileInfo(mergeInfo).completeBaseName();
        serviceProgress()->setProgress(0, 1, "Generating outputs [" + group + "]");

        std::vector<Eigen::Vector3f> allPoints, allNormals;
        std::vector<color::rgb_t> allColors;
        auto write = [&](const QString& base, std::vector<Eigen::Vector3f>& pts, std::vector<Eigen::Vector3f>& nrm,
                         std::vector<color::rgb_t>& col) {
            for (const QString& ext : extensions) {
                io::PCLWriter writer;
                writer.setPoints(pts);
                if (ext == ".ply")
                    writer.setNormals(nrm);
                writer.setColors(col);
                writer.setWKT(wkt);
                writer.setOffset(ox, oy, oz);
                writer.setDelimiter(options.pclExportXYZDelim);
                if (!writer.save(base + ext)) {
                    log_error() << "Failed to write " << base + ext;
                    return false;
                }
            }
            return true;
        };
        for (const auto& [source, target] : jobs) {
            std::vector<Eigen::Vector3f> pts, nrm;
            std::vector<color::rgb_t> col;
            io::PCLReader reader;
            reader.setPoints(pts);
            reader.setNormals(nrm);
            reader.setColors(col);
            if (!reader.load(source)) {
                log_error() << "Failed to read " << source;
                return false;
            }
            if (merge) {
                allPoints.insert(allPoints.end(), pts.begin(), pts.end());
                allNormals.insert(allNormals.end(), nrm.begin(), nrm.end());
                allColors.insert(allColors.end(), col.begin(), col.end());
            } else if (!write(target, pts, nrm, col)) {
                return false;
            }
        }
        if (merge && !write(mergeTarget, allPoints, allNormals, allColors))
            return false;
    }
    return true;
}

} // namespace zomra
