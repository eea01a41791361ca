#include "libzomra/init/zomra_overlap_estimator.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/geom/Delaunay.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <cmath>

namespace zomra {

const double OverlapEstimator::m_cosMaxAngle = std::cos(OverlapEstimator::m_maxAngle * M_PI / 180.0);

namespace {

bool usable(const CameraImage& c)
{
    return c.isCal && c.enabled == 2 && c.calibCamera && c.calibCamera->model();
}

} // namespace

OverlapEstimator::OverlapEstimator(const CameraImageVector& cameras, const PointTrackVector& tracks)
    : m_cameras(cameras), m_tracks(tracks), m_n(cameras.size()), m_overlap(m_n * m_n, -1.0f)
{
}

void OverlapEstimator::computeTriangulation(unsigned long image, const std::vector<unsigned long>& trackIndices,
                                            std::vector<Eigen::Vector3d>& points,
                                            std::vector<geom3d::TTriangle<int>>& triangles) const
{
    points.clear();
    triangles.clear();
    const CalibCamera& cam = *m_cameras[image].calibCamera;
    const AbstractCamera& model = *cam.model();
    const double sx = double(m_gridSize) / double(model.width());
    const double sy = double(m_gridSize) / double(model.height());

    constexpr int kCells = m_gridSize * m_gridSize;
    std::vector<int> count(kCells, 0);
    std::vector<Eigen::Vector3d> sum(kCells, Eigen::Vector3d::Zero());
    for (unsigned long t : trackIndices) {
        const PointTrack& track = m_tracks.tracks[t];
        if (track.points.size() < 3)
            continue;
        Eigen::Vector2d px;
        if (!projection::project2(model, cam.ext(), track.p3, px) || !std::isfinite(px.x()) || !std::isfinite(px.y()))
            continue;
        // Truncation toward zero, then clamped into the grid.
        const int col = std::clamp(static_cast<int>(std::max(-1e9, std::min(1e9, px.x() * sx))), 0, m_gridSize - 1);
        const int row = std::clamp(static_cast<int>(std::max(-1e9, std::min(1e9, px.y() * sy))), 0, m_gridSize - 1);
        const int cell = row * m_gridSize + col;
        sum[cell] += track.p3;
        ++count[cell];
    }

    std::vector<Eigen::Vector2d> pixels;
    for (int cell = 0; cell < kCells; ++cell) {
        if (count[cell] <= 0)
            continue;
        const Eigen::Vector3d mean = sum[cell] / double(count[cell]);
        Eigen::Vector2d px;
        if (!projection::project2(model, cam.ext(), mean, px) || !std::isfinite(px.x()) || !std::isfinite(px.y()))
            continue;
        points.push_back(mean);
        pixels.push_back(px);
    }
    if (pixels.empty())
        return;

    Delaunay delaunay;
    delaunay.insert(pixels);
    const std::vector<geom3d::TTriangle<int>> all = delaunay.triangles();
    delaunay.clear();

    const Eigen::Vector3d& centre = cam.ext().c;
    for (const geom3d::TTriangle<int>& t : all) {
        const Eigen::Vector3d& a = points[std::size_t(t[0])];
        const Eigen::Vector3d& b = points[std::size_t(t[1])];
        const Eigen::Vector3d& c = points[std::size_t(t[2])];
        const Eigen::Vector3d n = (b - a).cross(c - a).normalized();
        const Eigen::Vector3d v = ((a + b + c) / 3.0 - centre).normalized();
        double d = n.dot(v);
        geom3d::TTriangle<int> kept = t;
        if (d > 0.0) {
            kept = geom3d::TTriangle<int>(t[0], t[2], t[1]);
            d = -d;
        }
        if (d <= -m_cosMaxAngle)
            triangles.push_back(kept);
    }
}

float OverlapEstimator::computeOverlap(unsigned long target, unsigned long /*source*/,
                                       const std::vector<Eigen::Vector3d>& points,
                                       const std::vector<geom3d::TTriangle<int>>& triangles) const
{
    const CalibCamera& cam = *m_cameras[target].calibCamera;
    std::vector<char> visible(points.size(), 0);
    std::vector<Eigen::Vector2d> pixels(points.size(), Eigen::Vector2d::Zero());
    bool any = false;
    for (std::size_t p = 0; p < points.size(); ++p) {
        if (projection::projectCheck(cam, points[p], pixels[p])) {
            visible[p] = 1;
            any = true;
        }
    }
    if (!any || triangles.empty())
        return 0.0f;

    const Eigen::Vector3d& centre = cam.ext().c;
    double area = 0.0;
    for (const geom3d::TTriangle<int>& t : triangles) {
        const std::size_t ia = std::size_t(t[0]), ib = std::size_t(t[1]), ic = std::size_t(t[2]);
        if (!visible[ia] || !visible[ib] || !visible[ic])
            continue;
        const Eigen::Vector3d n = (points[ib] - points[ia]).cross(points[ic] - points[ia]).normalized();
        const Eigen::Vector3d v = ((points[ia] + points[ib] + points[ic]) / 3.0 - centre).normalized();
        if (n.dot(v) > -m_cosMaxAngle)
            continue;
        const Eigen::Vector2d e1 = pixels[ib] - pixels[ia], e2 = pixels[ic] - pixels[ia];
        area += std::abs(e1.x() * e2.y() - e1.y() * e2.x()) / 2.0;
    }
    const AbstractCamera& model = *cam.model();
    return static_cast<float>(area) / static_cast<float>(double(model.width()) * double(model.height()));
}

void OverlapEstimator::compute(const SkipRule& skip, bool showProgress)
{
    const time::Debugger timer(QStringLiteral("OverlapEstimator::compute"));
    const long n = static_cast<long>(m_n);

    std::vector<std::vector<unsigned long>> tracksOf(m_n);
    for (std::size_t t = 0; t < m_tracks.tracks.size(); ++t) {
        const PointTrack& track = m_tracks.tracks[t];
        if (track.points.size() < 3)
            continue;
        for (const CalibratedImagePoint& o : track.points)
            if (o.cam >= 0 && std::size_t(o.cam) < m_n)
                tracksOf[std::size_t(o.cam)].push_back(t);
    }

    const QString text = QStringLiteral("Generating pairs");
    if (showProgress) {
        serviceProgress()->setProgress(0, text);
        log_processing() << text;
    }

    unsigned long counter = 0;
#pragma omp parallel for schedule(dynamic, 1)
    for (long li = 0; li < n; ++li) {
        const unsigned long i = static_cast<unsigned long>(li);
        bool stop = false;
#pragma omp critical(zomra_overlap_estimator_progress)
        {
            ++counter;
            if (showProgress)
                serviceProgress()->setProgress(counter, m_n, text);
            stop = serviceProgress()->shouldStop();
        }
        if (stop || !usable(m_cameras[i]))
            continue;

        std::vector<Eigen::Vector3d> points;
        std::vector<geom3d::TTriangle<int>> triangles;
        computeTriangulation(i, tracksOf[i], points, triangles);
        const float self = computeOverlap(i, i, points, triangles);
        m_overlap[i * m_n + i] = self;
        if (!(self > 0.0f))
            continue;
        for (unsigned long k = 0; k < m_n; ++k) {
            if (k == i || !usable(m_cameras[k]) || m_overlap[i * m_n + k] != -1.0f || skip(i, k) ||
                m_cameras.sameRigInstance(i, k))
                continue;
            m_overlap[i * m_n + k] =
                static_cast<float>(double(computeOverlap(k, i, points, triangles)) / double(self));
        }
    }

    if (showProgress)
        serviceProgress()->setProgress(100, text);
}

} // namespace zomra
