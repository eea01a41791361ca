#include "libdense/zomra_dense_processing.h"

#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_proc_params.h"
#include "libdense/zomra_dense_tracks.h"
#include "libdense/zomra_group_processing.h"
#include "libdense/zomra_inverse_transform_lut.h"

#include <zomra/framework/System.h>
#include <zomra/log/Log.h>

#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/covered_by.hpp>
#include <boost/geometry/algorithms/union.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace zomra::dense {

namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint, true, true>; // clockwise, closed

BgPolygon toPolygon(const std::vector<Eigen::Vector2d>& ring)
{
    BgPolygon poly;
    for (const auto& p : ring)
        poly.outer().emplace_back(p.x(), p.y());
    bg::correct(poly);
    return poly;
}

QString withoutSeparator(const QString& dir)
{
    return dir.endsWith(QLatin1Char('/')) && dir.size() > 1 ? dir.left(dir.size() - 1) : dir;
}

} // namespace

DenseProcessing::DenseProcessing(DenseProcParams& params, const std::vector<DenseCamera>& cameras,
                                 const DenseTrackVector& tracks, std::shared_ptr<const ClusterStereo> stereo)
    : Worker(static_cast<unsigned long>(params.maxCPUs > 0 ? params.maxCPUs : 1)),
      m_params(params),
      m_cameras(cameras),
      m_tracks(tracks),
      m_stereo(stereo ? std::move(stereo) : defaultClusterStereo())
{
}

DenseProcessing::~DenseProcessing() { stopAndWait(); }

bool DenseProcessing::do_init(unsigned long& count)
{
    m_steps.clear();
    QDir().mkpath(withoutSeparator(m_params.dataDir));
    const QString temp = withoutSeparator(m_params.tempDir);
    if (!temp.isEmpty() && QDir(temp).exists())
        QDir(temp).removeRecursively();
    QDir().mkpath(temp);
    m_steps = {{Step::ExtendArea}, {Step::CreateInverseTransformLuts}, {Step::CheckMemoryUsage},
               {Step::ProcessGroups}, {Step::Done}};
    count = static_cast<unsigned long>(m_steps.size());
    return true;
}

bool DenseProcessing::do_step(unsigned long index)
{
    if (index >= m_steps.size())
        return false;
    switch (m_steps[index].type) {
    case Step::ExtendArea: return extendArea();
    case Step::CreateInverseTransformLuts: return createInverseTransformLuts();
    case Step::CheckMemoryUsage: return checkMemoryUsage();
    case Step::ProcessGroups: return processGroups();
    case Step::Done: return true;
    }
    return false;
}

bool DenseProcessing::extendArea()
{
    if (!m_params.pclUseProcessingArea)
        return true;
    log_debug() << "Extending area";
    const std::vector<Eigen::Vector2d> old = m_params.area;
    // Without three distinct vertices there is no centroid to widen from and
    // no corner whose bisector is defined.
    bool repeated = false;
    for (std::size_t i = 0; i + 1 < old.size(); ++i)
        repeated = repeated || old[i] == old[i + 1];
    if (!isUsableArea(old) || repeated) {
        log_error() << "Badly defined densification area";
        return false;
    }
    const std::size_t m = old.size() - 1;
    Eigen::Vector2d c = Eigen::Vector2d::Zero();
    for (std::size_t i = 0; i < m; ++i)
        c += old[i];
    c /= double(m);
    double radius = 0.0;
    for (std::size_t i = 0; i < m; ++i)
        radius += (old[i] - c).norm();
    const double e = 0.1 * radius / double(m);

    if (m_params.minAltitude > std::numeric_limits<double>::lowest())
        m_params.minAltitude -= e;
    if (m_params.maxAltitude < std::numeric_limits<double>::max())
        m_params.maxAltitude += e;

    const BgPolygon before = toPolygon(old);
    BgPolygon widened;
    for (std::size_t i = 0; i < m; ++i) {
        const Eigen::Vector2d& p = old[i];
        Eigen::Vector2d u = old[(i + m - 1) % m] - p;
        Eigen::Vector2d v = old[(i + 1) % m] - p;
        u /= std::hypot(u.x(), u.y());
        v /= std::hypot(v.x(), v.y());
        double theta = std::acos(std::clamp(u.dot(v), -1.0, 1.0));
        if (v.x() * u.y() > v.y() * u.x())
            theta = -theta;
        const double ch = std::cos(theta / 2), sh = std::sin(theta / 2);
        Eigen::Vector2d b(u.x() * ch - u.y() * sh, u.x() * sh + u.y() * ch);
        const Eigen::Vector2d probe = p + 0.01 * e * b;
        if (bg::covered_by(BgPoint(probe.x(), probe.y()), before))
            b = -b;
        const Eigen::Vector2d q = p + e * b;
        widened.outer().emplace_back(q.x(), q.y());
    }
    bg::correct(widened);
    std::vector<BgPolygon> merged;
    bg::union_(widened, before, merged);
    if (merged.empty() || merged.front().outer().empty()) {
        log_error() << "Badly defined densification area";
        return false;
    }
    BgPolygon result = merged.front();
    bg::correct(result);
    m_params.area.clear();
    for (const auto& p : result.outer())
        m_params.area.emplace_back(p.x(), p.y());
    return true;
}

bool DenseProcessing::createInverseTransformLuts()
{
    InverseTransformLutGenerator generator(m_params, m_cameras);
    const bool ok = Worker::manage(generator, "Checking cameras", 1);
    if (ok)
        m_tables = generator.getInverseTransformLuts();
    return ok;
}

bool DenseProcessing::checkMemoryUsage()
{
    const std::uint64_t C = m_cameras.size();
    if (C > 4294967295ull) {
        log_error() << "Impossible to process more than " << 4294967295ull << " images";
        return false;
    }
    bool ok = false;
    withCameraIndexType(C, [&](auto type) { ok = checkMemoryUsageT<decltype(type)>(); });
    return ok;
}

template <class T>
bool DenseProcessing::checkMemoryUsageT()
{
    const auto& tracks = dynamic_cast<const DenseTrackVectorT<T>&>(m_tracks);
    const std::uint64_t C = m_cameras.size();
    const std::int64_t N = std::int64_t(tracks.getNoPoints());
    const std::uint64_t width = sizeof(T);

    // Track lengths are stored as T, so none exceeds its largest value.
    std::vector<std::uint64_t> hist(std::size_t(std::numeric_limits<T>::max()) + 1, 0);
#pragma omp parallel for schedule(static) num_threads(int(m_threads > 0 ? m_threads : 1))
    for (std::int64_t t = 0; t < N; ++t) {
        const std::size_t k = std::size_t(tracks.noCameras(std::uint64_t(t)));
#pragma omp atomic
        ++hist[k];
    }
    std::uint64_t W = 0, S = 0, F = 0;
    for (std::size_t k = 0; k < hist.size() && k <= C; ++k) {
        if (hist[k] == 0)
            continue;
        const std::uint64_t w = std::uint64_t(std::log(1.0f + float(hist[k]))) + 1;
        W += w;
        S += w * k;
        F += hist[k] * k;
    }
    if (W == 0) {
        if (m_params.pclUseProcessingArea)
            log_error() << "Cannot densify the point cloud! There are " << 0 << " points in the densification area!";
        else
            log_error() << "Cannot densify the point cloud! There are " << 0 << "points available!";
        throw std::runtime_error("No points to densify");
    }
    m_params.avgMatchesPerTrack = S / W + 1;
    const float mb = 1048576.0f;
    const float memTracks = (12.0f * float(N) + float(width + 4) * float(N) + float(width) * float(F)) / mb;

    m_params.minLevel = m_params.maxLevel = m_params.pclImageDownscaleFactor;

    // The average image of the valid cameras; a valid camera without a
    // model has no image size to count.
    std::uint64_t V = 0, sumW = 0, sumH = 0;
    for (const DenseCamera& cam : m_cameras) {
        if (!cam.isValid() || !cam.getCamera() || !cam.getCamera()->model())
            continue;
        ++V;
        sumW += std::uint64_t(cam.getCamera()->model()->width());
        sumH += std::uint64_t(cam.getCamera()->model()->height());
    }
    if (V == 0) {
        log_error() << "Cannot densify the point cloud! There is no valid calibrated camera";
        return false;
    }
    std::uint64_t avgW = sumW / V, avgH = sumH / V;

    if (m_params.pclImageMultiscale) {
        for (const DenseCamera& cam : m_cameras) {
            if (!cam.getCamera() || !cam.getCamera()->model())
                continue;
            std::uint64_t s = std::max<std::uint64_t>(cam.getCamera()->model()->width(),
                                                      cam.getCamera()->model()->height());
            int j = 0;
            while (s >= std::uint64_t(std::max(1, m_params.minLevelSize))) {
                s /= 2;
                ++j;
            }
            m_params.maxLevel = std::max(m_params.maxLevel, j);
        }
    }
    for (int i = 0; i < m_params.minLevel; ++i) {
        avgW = (avgW + 1) / 2;
        avgH = (avgH + 1) / 2;
    }
    const std::uint64_t cellSize = std::uint64_t(std::max(1, m_params.pclDensity));
    const std::uint64_t cells =
        (avgH > 0 ? (avgH - 1) / cellSize + 1 : 0) * (avgW > 0 ? (avgW - 1) / cellSize + 1 : 0);
    std::uint64_t pyramid = avgW * avgH;
    for (int l = m_params.minLevel + 1; l <= m_params.maxLevel; ++l) {
        avgW = (avgW + 1) / 2;
        avgH = (avgH + 1) / 2;
        pyramid += avgW * avgH;
    }
    const float expectedMatches = std::sqrt(float(m_params.pclMinNoMatches) * float(m_params.avgMatchesPerTrack));
    m_params.maxPatchesPerPhoto = std::uint64_t(float(cells) / expectedMatches);
    const std::uint64_t photoBound =
        m_params.maxPatchesPerPhoto > 0 ? std::uint64_t(3221225472.0f / float(m_params.maxPatchesPerPhoto))
                                        : std::numeric_limits<std::uint64_t>::max();

    float memTables = 0.0f;
    for (const auto& entry : m_tables)
        if (entry.second)
            memTables += 25.0f * float(entry.second->getSize()) / mb;

    const float locks = 4.0f * float(m_params.noLocks) / mb;
    const float fixed = 19.0f / 65536.0f;
    const float pyr = float(pyramid) / mb;
    const float cellMem = 4.0f * float(cells) / mb;
    const float patches =
        float(m_params.maxPatchesPerPhoto) * float(32 + width * m_params.avgMatchesPerTrack + width + 4) / mb;
    const float perPhoto = locks + fixed + pyr + cellMem + patches;
    const float available = std::min(float(system::availableRAMMB()), float(m_params.maxRamMB) - memTracks - memTables);
    const std::uint64_t fit =
        available > 0.0f && perPhoto > 0.0f ? std::uint64_t(0.75f * available / perPhoto) : 0;
    m_params.maxPhotosPerCluster = std::min(fit, photoBound);
    if (m_params.maxPhotosPerCluster < std::uint64_t(std::max(0, m_params.pclMinNoMatches))) {
        log_error() << "Cannot load at least " << m_params.pclMinNoMatches << " images in memory";
        return false;
    }
    log_debug() << "Memory usage : ";
    log_debug() << "\t - max/available memory = " << m_params.maxRamMB << "/" << available << " MB";
    log_debug() << "\t - memory for tracks = " << memTracks << " MB";
    log_debug() << "\t - memory for distortion luts = " << memTables << " MB";
    log_debug() << "\t - average number of matches per track = " << m_params.avgMatchesPerTrack;
    log_debug() << "\t - expected number of matches per patch = " << expectedMatches;
    log_debug() << "\t - number of cells per photo = " << cells;
    log_debug() << "\t - max number of patches per photo = " << m_params.maxPatchesPerPhoto;
    log_debug() << "\t - memory per photo = " << perPhoto << " MB : " << locks << " (locks), " << pyr << " (pyr), "
                << cellMem << " (cells), " << patches << " (patches)";
    log_debug() << "\t - max number of patches per cluster = "
                << std::min<std::uint64_t>(m_params.maxPhotosPerCluster, C) * m_params.maxPatchesPerPhoto;
    log_debug() << "\t - max number of photos per cluster : " << m_params.maxPhotosPerCluster;
    return true;
}

bool DenseProcessing::processGroups()
{
    std::set<QString> groups;
    for (const DenseCamera& cam : m_cameras)
        if (cam.isValid())
            groups.insert(cam.getGroup());
    const bool all = m_params.pclImageGroups.size() == 1 && m_params.pclImageGroups.front().isEmpty();
    for (const QString& group : groups) {
        if (!all && !m_params.pclImageGroups.contains(group))
            continue;
        GroupProcessing worker(m_params, m_cameras, m_tracks, m_tables, group, m_stereo);
        if (!Worker::manage(worker, "Processing group " + group, 1))
            return false;
        m_noClusters += worker.getNoClusters();
        m_noPoints += worker.getNoPoints();
        m_noIndices += worker.getNoIndices();
        if (worker.getNoPoints() > 0)
            m_box.extend(worker.getBox());
    }
    return true;
}

} // namespace zomra::dense
