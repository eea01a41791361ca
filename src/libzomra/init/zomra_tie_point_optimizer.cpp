#include "libzomra/init/zomra_tie_point_optimizer.h"

#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/registration/zomra_criterion_ncc.h"
#include "libzomra/registration/zomra_image_data.h"
#include "libzomra/registration/zomra_optimizer_gradient_descent.h"
#include "libzomra/registration/zomra_transform.h"

#include <zomra/camera/Projection.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/log/Log.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace zomra {

namespace {

unsigned long processingThreads()
{
    const int n = getProcessingResources()->maxCPUs();
    return n < 1 ? 1ul : static_cast<unsigned long>(n);
}

bool allFinite(const std::vector<Eigen::Vector2d>& points)
{
    for (const Eigen::Vector2d& p : points)
        if (!p.allFinite())
            return false;
    return !points.empty();
}

} // namespace

TiePointOptimizer::TiePointOptimizer(const Param& param, const CameraImageVector& cameras,
                                     const PointTrackControl& control)
    : Worker(processingThreads()), m_param(param), m_cameras(cameras), m_pointTrackControl(control)
{
}

TiePointOptimizer::~TiePointOptimizer() { stopAndWait(); }

const regist::ImageData* TiePointOptimizer::imageData(std::size_t camera) const
{
    if (camera >= m_imageDataIndex.size() || m_imageDataIndex[camera] == kNone)
        return nullptr;
    return m_imageData[m_imageDataIndex[camera]].get();
}

bool TiePointOptimizer::do_init(unsigned long& steps)
{
    m_steps.clear();
    steps = 0;
    m_imageDataIndex.assign(m_cameras.size(), kNone);
    const Inputs& inputs = m_param.inputs();
    for (std::size_t i = 0; i < m_cameras.size(); ++i)
        if (m_cameras[i].isCal && i < inputs.images.size() && inputs.image(i).enabled)
            m_steps.push_back({0, i});
    for (int k = 0; k < 10; ++k)
        m_steps.push_back({1, 0});
    steps = m_steps.size();
    return steps > 0;
}

bool TiePointOptimizer::do_step(unsigned long step)
{
    const Step& s = m_steps.at(step);
    switch (s.type) {
    case 0: createImageData(s.cameraIndex); return true;
    case 1: optimizeProjections(); return true;
    default: log_error() << "TiePointOptimizer : invalid step type !"; return false;
    }
}

bool TiePointOptimizer::createImageData(std::size_t camera)
{
    if (camera >= m_cameras.size())
        return false;
    if (m_imageDataIndex.size() != m_cameras.size())
        m_imageDataIndex.resize(m_cameras.size(), kNone);
    const CameraImage& image = m_cameras[camera];
    if (!image.calibCamera)
        return false;
    Eigen::Vector2d centre;
    CalibratedImagePoint mark;
    if (m_pointTrackControl.hasCamIndex(static_cast<int>(camera), mark)) {
        centre = mark.p2;
    } else if (!projection::projectCheck(*image.calibCamera, m_pointTrackControl.p3, centre)) {
        return false;
    }
    const QString path = imageJPEGPath(m_param, camera);
    Window window;
    if (!readImage(path, centre, 100, 100, window))
        return false;
    log_debug() << "Creating image data for " << path;
    m_imageData.push_back(std::make_shared<regist::ImageData>(camera, window, centre));
    m_imageDataIndex[camera] = m_imageData.size() - 1;
    return true;
}

bool TiePointOptimizer::readImage(const QString& path, const Eigen::Vector2d& centre, int width, int height,
                                  Window& window)
{
    GDALStreamer raster;
    if (!raster.openRead(path) || raster.dataType() != DByte)
        return false;
    if (!centre.allFinite() || std::abs(centre.x()) > 1e9 || std::abs(centre.y()) > 1e9)
        return false;
    const int cx = static_cast<int>(centre.x()), cy = static_cast<int>(centre.y());
    const int x0 = cx - width / 2, x1 = cx + width / 2 + 1;
    const int y0 = cy - height / 2, y1 = cy + height / 2 + 1;
    const int W = static_cast<int>(raster.workspace().width()), H = static_cast<int>(raster.workspace().height());
    if (x0 < 0 || y0 < 0 || x1 >= W || y1 >= H)
        return false;
    const ibox_t box(ipoint_t(x0, y0), ipoint_t(x1, y1));
    if (raster.bands() == 1) {
        RasterMatrix<unsigned char> grey;
        if (!raster.read(grey, 1, box, kWindowScale, true, static_cast<unsigned char>(0)))
            return false;
        window.resize(grey.rows(), grey.cols());
        const long rows = static_cast<long>(grey.rows());
#pragma omp parallel for schedule(static)
        for (long r = 0; r < rows; ++r)
            for (Eigen::Index c = 0; c < grey.cols(); ++c) {
                const unsigned int g = grey(r, c);
                window(r, c) = 0xFF000000u | g << 16 | g << 8 | g;
            }
        return true;
    }
    if (raster.bands() == 3) {
        RasterMatrix<std::uint32_t> rgb;
        if (!raster.readRGB(rgb, box, kWindowScale, true, 0u))
            return false;
        window = rgb;
        return true;
    }
    return false;
}

std::vector<Eigen::Vector3d> TiePointOptimizer::computeCorners(std::size_t camera, const Eigen::Vector3d& point,
                                                               const Eigen::Vector2d& imagePoint) const
{
    static const Eigen::Vector2d offsets[4] = {{-5.0, -5.0}, {5.0, -5.0}, {-5.0, 5.0}, {5.0, 5.0}};
    const CalibCamera& cam = *m_cameras[camera].calibCamera;
    std::vector<Eigen::Vector3d> corners;
    corners.reserve(4);
    for (const Eigen::Vector2d& o : offsets) {
        Eigen::Vector3d d, O;
        if (!projection::get3DRayFromOrigin2ImagePoint(cam, imagePoint + o, d, O))
            return {};
        const Eigen::Vector3d n = (O - point).normalized();
        const double s = d.dot(n);
        // A ray along the plane meets it nowhere: the camera cannot take part.
        if (!(std::abs(s) >= std::numeric_limits<double>::epsilon()))
            return {};
        const double t = (point - O).dot(n) / s;
        const Eigen::Vector3d corner = O + t * d;
        if (!corner.allFinite())
            return {};
        corners.push_back(corner);
    }
    return corners;
}

std::vector<Eigen::Vector2d> TiePointOptimizer::computePoints(std::size_t camera,
                                                              const std::vector<Eigen::Vector3d>& corners) const
{
    if (corners.size() < 4)
        return {};
    const CalibCamera& cam = *m_cameras[camera].calibCamera;
    std::vector<Eigen::Vector2d> grid;
    grid.reserve(121);
    const Eigen::Vector3d stepA = (corners[2] - corners[0]) / 10.0;
    const Eigen::Vector3d stepB = (corners[3] - corners[1]) / 10.0;
    Eigen::Vector3d A = corners[0], B = corners[1];
    for (int i = 0; i <= 10; ++i) {
        const Eigen::Vector3d step = (B - A) / 10.0;
        Eigen::Vector3d X = A;
        for (int j = 0; j <= 10; ++j) {
            Eigen::Vector2d px;
            if (!projection::project2(*cam.model(), cam.ext(), X, px, false))
                px.setConstant(std::numeric_limits<double>::quiet_NaN());
            grid.push_back(px);
            X += step;
        }
        A += stepA;
        B += stepB;
    }
    return grid;
}

bool TiePointOptimizer::optimizeProjections()
{
    log_debug() << "Optimize projections";
    const Eigen::Vector3d P = m_pointTrackControl.p3;
    const std::vector<CalibratedImagePoint>& marks = m_pointTrackControl.points;
    const long nMarks = static_cast<long>(marks.size());

    // References: the marked windows sample the square around their mark.
    std::vector<std::vector<Eigen::Vector3d>> corners(marks.size());
    std::atomic<long> references(0);
#pragma omp parallel for schedule(dynamic, 1)
    for (long k = 0; k < nMarks; ++k) {
        const CalibratedImagePoint& mark = marks[std::size_t(k)];
        if (mark.cam < 0 || std::size_t(mark.cam) >= m_imageDataIndex.size() ||
            m_imageDataIndex[std::size_t(mark.cam)] == kNone)
            continue;
        corners[std::size_t(k)] = computeCorners(std::size_t(mark.cam), P, mark.p2);
        const std::vector<Eigen::Vector2d> grid = computePoints(std::size_t(mark.cam), corners[std::size_t(k)]);
        if (!allFinite(grid)) {
            corners[std::size_t(k)].clear();
            continue;
        }
        m_imageData[m_imageDataIndex[std::size_t(mark.cam)]]->setPoints(grid, true);
        references.fetch_add(1);
    }
    const long r = references.load();
    if (r == 0 || r == static_cast<long>(m_imageData.size()))
        return false;

    const long nWindows = static_cast<long>(m_imageData.size());
    std::vector<double> score(m_imageData.size(), 0.0);
    std::vector<regist::TransformAffine> transform(m_imageData.size());
    // Per window: where the centre of the best reference square lies,
    // relative to the window's centre.
    std::vector<Eigen::Vector2d> origin(m_imageData.size(), Eigen::Vector2d::Zero());
    const auto direction = [&](std::size_t camera) {
        return (m_cameras[camera].calibCamera->ext().c - P).normalized();
    };
#pragma omp parallel for schedule(dynamic, 1)
    for (long j = 0; j < nWindows; ++j) {
        regist::ImageData& moving = *m_imageData[std::size_t(j)];
        const std::size_t cj = moving.getIndex();
        if (m_pointTrackControl.hasCamIndex(static_cast<int>(cj)))
            continue;
        score[std::size_t(j)] = 0.0;
        for (int p = 0; p < 6; ++p)
            transform[std::size_t(j)].setParam(p, 0.0);
        const Eigen::Vector3d vj = direction(cj);
        for (long k = 0; k < nMarks; ++k) {
            const CalibratedImagePoint& mark = marks[std::size_t(k)];
            if (corners[std::size_t(k)].empty())
                continue;
            const std::size_t ck = std::size_t(mark.cam);
            if (vj.dot(direction(ck)) < m_cosMaxAngle)
                continue;
            const std::vector<Eigen::Vector2d> grid = computePoints(cj, corners[std::size_t(k)]);
            if (!allFinite(grid))
                continue;
            regist::TransformAffine T;
            T.init();
            regist::CriterionNCC criterion;
            moving.setPoints(grid, false);
            regist::OptimizerGradientDescent optimizer(5000, 1e-12);
            if (!optimizer.run(*m_imageData[m_imageDataIndex[ck]], moving, T, criterion))
                continue;
            const double s = 1.0 - optimizer.getValue();
            if (std::isfinite(s) && s > score[std::size_t(j)]) {
                score[std::size_t(j)] = s;
                transform[std::size_t(j)] = T;
                origin[std::size_t(j)] = grid[60] - moving.getCenter();
            }
        }
    }

    for (std::size_t i = 0; i < m_imageData.size(); ++i) {
        if (!(score[i] >= 0.9))
            continue;
        const regist::ImageData& window = *m_imageData[i];
        const std::size_t c = window.getIndex();
        const Eigen::Vector2d& centre = window.getCenter();
        // The mark is where the registration moved the centre of the
        // reference square. It works in window pixels; the window is the
        // image at half resolution.
        const Eigen::Vector2d found = centre + transform[i].computeValue(origin[i]) / kWindowScale;
        log_debug() << "Adding point for camera " << static_cast<unsigned long>(c) << " (" << score[i] << ") : "
                    << centre.x() << " " << centre.y() << " -> " << found.x() << " " << found.y();
        CalibratedImagePoint mark;
        mark.p2 = found;
        mark.scale = 3.0;
        mark.cam = static_cast<int>(c);
        mark.feat = -1;
        mark.weight = 1.0;
        m_pointTrackControl.addPoint(mark);
    }
    bundle::compute3DPointLinear(m_pointTrackControl, m_cameras, false);
    return true;
}

} // namespace zomra
