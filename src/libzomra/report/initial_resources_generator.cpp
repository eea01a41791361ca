#include "libzomra/report/initial_resources_generator.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_calibration_uncertainties.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_uncertainty_scaling_factor.h"

#include <zomra/camera/AbstractCamera.h>
#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraExternals.h>
#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>
#include <zomra/math/Median.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zomra {

namespace {

constexpr int kLeftOut = 3; // image status that keeps an image out of the geotag figures

Eigen::Vector3d toOutput(const ProcCoordConverter& converter, const Eigen::Vector3d& p)
{
    Eigen::Vector3d out;
    converter.proc2out(p, out);
    return out;
}

bool calibrated(const CameraImage& image) { return image.isCal && image.calibCamera != nullptr; }

bool rollingShutter(const CameraImage& image) { return image.calibCamera && image.calibCamera->ext().rollingShutter(); }

// Integer trunc of a value known to be finite, held inside int.
int clampedInt(double v)
{
    if (!(v > -1e9))
        return -1000000000;
    return int(std::trunc(std::min(v, 1e9)));
}

} // namespace

void computeCamerasArea(const CameraImageVector& cameras, const ProcCoordConverter& converter, Eigen::Vector3d& min,
                        Eigen::Vector3d& max)
{
    min.setConstant(std::numeric_limits<double>::max());
    max.setConstant(-std::numeric_limits<double>::max());
    auto widen = [&](const Eigen::Vector3d& p) {
        if (!p.allFinite())
            return;
        min = min.cwiseMin(p);
        max = max.cwiseMax(p);
    };
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraImage& image = cameras[i];
        if (image.hasGeo && image.enabled != kLeftOut)
            widen(image.xyzPos);
        if (calibrated(image))
            widen(toOutput(converter, image.xyzOutputPos()));
    }
}

void sizeDrawingArea(Eigen::Vector3d& min, Eigen::Vector3d& max, int& width, int& height, int& depth, double& scale)
{
    if (!(min.array() <= max.array()).all() || !min.allFinite() || !max.allFinite()) {
        min.setZero();
        max.setZero();
    }
    const Eigen::Vector3d extent = (max - min).cwiseMax(0.1);
    const Eigen::Vector3d margin(extent.x() * 1.5 / 10.0, extent.y() * 1.5 / 10.0, extent.z() * 1.5 * 0.5);
    min -= margin;
    max += margin;
    const Eigen::Vector3d e = max - min;
    if (e.x() >= e.y()) {
        width = 1000;
        scale = 1000.0 / e.x();
        height = clampedInt(std::min(e.y() / e.x(), 1.0) * 1000.0);
    } else {
        height = 1000;
        scale = 1000.0 / e.y();
        width = clampedInt(std::min(e.x() / e.y(), 1.0) * 1000.0);
    }
    const double d = e.z() * scale;
    depth = d < 50.0 ? 50 : clampedInt(std::min(d, 10000.0));
    // A line of cameras along one axis: the other side keeps the depth's
    // minimum instead of a figure without rows or columns.
    width = std::max(width, 50);
    height = std::max(height, 50);
}

void writeCameraTopView(const DrawingBox& box, const CameraImageVector& cameras, const ProcCoordConverter& converter,
                        const PointTrackVector& tracks, const QString& path)
{
    FigureMatrix image = makeViewImage(box, kFigureViews[0]);
    FigureGraphics g;
    g.colour = figureColour(170, 170, 170);
    const std::size_t stride = std::max<std::size_t>(1, tracks.tracks.size() / 20000);
    for (std::size_t i = 0; i < tracks.tracks.size(); i += stride) {
        const Eigen::Vector3i p = box.coordinates2pixels(toOutput(converter, tracks.tracks[i].p3));
        g.drawPoint(image, p[0], p[1]);
    }
    g.colour = figure_colour::green;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (!calibrated(cameras[i]))
            continue;
        const Eigen::Vector3i c = box.coordinates2pixels(toOutput(converter, cameras[i].xyzOutputPos()));
        fillCircle(g, image, c[0], c[1], 4);
    }
    writeFigurePng(image, path);
}

QString tiePointImageBase(const QString& uniqueName)
{
    QString base = uniqueName;
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    base.replace(QLatin1Char('\\'), QLatin1Char('_'));
    base.remove(QChar(0));
    return base;
}

InitialResources::InitialResources(const DrawingBox& box, const CameraImageVector& cameras,
                                   const ProcCoordConverter& converter, const PointTrackControlVector& controlPoints,
                                   const calibrationUncertainties::CalibrationUncertaintiesEllipsoids& relativeEllipsoids,
                                   const calibrationUncertainties::CalibrationUncertaintiesEllipsoids& absoluteEllipsoids)
    : m_box(box)
    , m_cameras(cameras)
    , m_converter(converter)
    , m_controlPoints(controlPoints)
    , m_relativeEllipsoids(relativeEllipsoids)
    , m_absoluteEllipsoids(absoluteEllipsoids)
{
    if (cameras.size() == 0)
        return;
    std::vector<double> spacings, readouts;
    const CameraImage& first = cameras[0];
    if (first.hasGeo && calibrated(first) && first.enabled == 2 && rollingShutter(first))
        readouts.push_back(first.calibCamera->ext().readoutDisplacement().norm());
    for (std::size_t i = 1; i < cameras.size(); ++i) {
        const CameraImage& p = cameras[i - 1];
        const CameraImage& c = cameras[i];
        if (!p.hasGeo || !c.hasGeo || p.enabled == kLeftOut || c.enabled == kLeftOut)
            continue;
        m_geotagSegments.emplace_back(p.xyzPos, c.xyzPos);
        if (!calibrated(p) || !calibrated(c) || p.enabled != 2 || c.enabled != 2)
            continue;
        spacings.push_back((c.xyzOutputPos() - p.xyzOutputPos()).norm());
        m_calibratedSegments.emplace_back(toOutput(converter, p.xyzOutputPos()), toOutput(converter, c.xyzOutputPos()));
        if (rollingShutter(c))
            readouts.push_back(c.calibCamera->ext().readoutDisplacement().norm());
    }
    if (spacings.empty() || readouts.empty()) {
        m_rollingShutterScale = 0.0;
        return;
    }
    const double spacing = math::median(spacings, spacings.size() / 2);
    const double readout = math::median(readouts, readouts.size() / 2);
    m_rollingShutterScale = spacing * 0.5 / std::max(readout, 1.0);
}

Eigen::Vector3i InitialResources::procToPixel(const Eigen::Vector3d& p) const
{
    return m_box.coordinates2pixels(toOutput(m_converter, p));
}

void InitialResources::writeFlightPlanGPS(const QString& path) const
{
    std::size_t geotagged = 0;
    for (std::size_t i = 0; i < m_cameras.size(); ++i)
        geotagged += m_cameras[i].hasGeo ? 1 : 0;
    log_info() << "writeFlightPlan " << path << " " << geotagged;
    if (geotagged != 0)
        writeGPSTrace(m_box, m_geotagSegments, path);
}

void InitialResources::writeGPSViews(const QString& dir) const
{
    log_debug() << "writeGPSFitPNG " << m_box.pixels[0] << " " << m_box.pixels[1] << " " << m_box.pixels[2];
    for (const FigureView& view : kFigureViews) {
        FigureMatrix image = makeViewImage(m_box, view);
        if (m_converter.img2outConversion())
            drawGPSCameraPositions(image, view.h, view.v);
        drawGCPsPositions(image, view.h, view.v);
        writeFigurePng(image, dir + QStringLiteral("optimized_camera_position_") + QLatin1String(view.name) +
                                  QStringLiteral(".png"));
    }
}

void InitialResources::drawGPSCameraPositions(FigureMatrix& image, int h, int v) const
{
    FigureGraphics g;
    g.colour = figure_colour::white;
    g.pointSize = 1;
    const std::size_t s = calibrationUncertainties::computeUncertaintyScalingFactor(
        m_cameras, m_absoluteEllipsoids.medianTranslationSigma());
    if (s != 0) {
        for (std::size_t i = 0; i < m_cameras.size(); ++i) {
            const CameraImage& camera = m_cameras[i];
            if (!camera.hasGeo || !calibrated(camera) || camera.enabled != 2)
                continue;
            const Eigen::Vector3d position = toOutput(m_converter, camera.xyzOutputPos());
            const Eigen::Vector3i centre = m_box.coordinates2pixels(position);
            const auto [a, b] =
                computeCameraErrorEllipseHalfAxes(m_box, h, v, i, position, m_absoluteEllipsoids, s);
            if (a.isZero() && b.isZero())
                continue;
            g.pointSize = 2;
            g.colour = figure_colour::ellipseGreen;
            drawEllipsis(g, image, Eigen::Vector2i(centre[h], centre[v]), a, b);
        }
    }
    for (std::size_t i = 0; i < m_cameras.size(); ++i) {
        const CameraImage& camera = m_cameras[i];
        if (!camera.hasGeo || camera.enabled == kLeftOut)
            continue;
        const Eigen::Vector3i geotag = m_box.coordinates2pixels(camera.xyzPos);
        const bool isCalibrated = calibrated(camera);
        g.colour = isCalibrated ? figure_colour::blue : figure_colour::red;
        fillCircle(g, image, geotag[h], geotag[v], 4);
        if (!isCalibrated || camera.enabled != 2)
            continue;
        g.pointSize = 1;
        g.colour = figure_colour::green;
        const Eigen::Vector3i computed = procToPixel(camera.xyzOutputPos());
        g.drawLine(image, computed[h], computed[v], geotag[h], geotag[v]);
        g.colour = camera.gpsInlierProbability >= 0.5 ? figure_colour::green : figure_colour::darkGreen;
        fillCircle(g, image, computed[h], computed[v], 4);
    }
}

void InitialResources::drawGCPsPositions(FigureMatrix& image, int h, int v) const
{
    FigureGraphics g;
    g.colour = figure_colour::white;
    g.pointSize = 1;
    const long width = image.cols(), height = image.rows();
    for (const PointTrackControl& point : m_controlPoints.controlPoints) {
        const Eigen::Vector3i a = procToPixel(point.p3);
        const int verified = point.nrInliers;
        const int marked = int(std::min<std::size_t>(point.points.size(), std::size_t(1) << 30));
        if (a[h] < 0 || a[h] >= width || a[v] < 0 || a[v] >= height || verified <= 1)
            continue;
        if (point.type != GCP_3D && point.type != GCP_2D && point.type != MANUAL_TIE_POINT)
            continue;
        if (point.type == GCP_3D || point.type == GCP_2D) {
            const Eigen::Vector3i b = m_box.coordinates2pixels(point.xyz);
            g.colour = figure_colour::blue;
            g.drawLine(image, b[h] - 12, b[v] - 12, b[h] + 12, b[v] + 12);
            g.drawLine(image, b[h] + 12, b[v] - 12, b[h] - 12, b[v] + 12);
        }
        g.colour = verified > marked / 2 ? figure_colour::green : figure_colour::darkGreen;
        g.drawLine(image, a[h] - 12, a[v], a[h] + 12, a[v]);
        g.drawLine(image, a[h], a[v] - 12, a[h], a[v] + 12);
    }
}

void InitialResources::writeRollingShutterTrace(const QString& dir) const
{
    if (m_calibratedSegments.empty())
        return;
    log_debug() << "writeRollingShutterTrace " << m_box.pixels[0] << " " << m_box.pixels[1] << " " << m_box.pixels[2];
    log_debug() << "rolling shutter scale factor " << m_rollingShutterScale;
    for (const FigureView& view : kFigureViews) {
        FigureMatrix image = makeViewImage(m_box, view);
        drawRollingShutterPlane(image, view.h, view.v);
        writeFigurePng(image, dir + QStringLiteral("rolling_shutter_") + QLatin1String(view.name) + QStringLiteral(".png"));
    }
}

void InitialResources::drawRollingShutterPlane(FigureMatrix& image, int h, int v) const
{
    image.setConstant(figure_colour::background);
    FigureGraphics g;
    g.pointSize = 3;
    g.colour = figure_colour::green;
    for (const auto& [from, to] : m_calibratedSegments) {
        const Eigen::Vector3i a = m_box.coordinates2pixels(from), b = m_box.coordinates2pixels(to);
        g.drawLine(image, a[h], a[v], b[h], b[v]);
    }
    g.pointSize = 2;
    g.colour = figure_colour::blue;
    for (std::size_t i = 0; i < m_cameras.size(); ++i) {
        const CameraImage& camera = m_cameras[i];
        if (!camera.hasGeo || !calibrated(camera) || camera.enabled != 2 || !rollingShutter(camera))
            continue;
        const Eigen::Vector3d d = camera.calibCamera->ext().readoutDisplacement();
        const Eigen::Vector3d start = camera.xyzOutputPos() - 0.5 * d;
        const Eigen::Vector3d end = start + m_rollingShutterScale * d;
        const Eigen::Vector3i a = procToPixel(start), b = procToPixel(end);
        g.drawLine(image, a[h], a[v], b[h], b[v]);
        fillCircle(g, image, a[h], a[v], 4);
    }
}

int InitialResources::writeMatches(const QString& dir, const std::vector<std::map<int, int>>& matchCounts) const
{
    log_info() << "writeMatches " << dir << " " << m_box.pixels[1] << " " << m_box.pixels[0];
    std::vector<MatchesImagePoint> points;
    std::map<int, SegmentList> links;
    int nBlocks = 1;
    int maxCount = 0;
    for (std::size_t i = 0; i < m_cameras.size(); ++i) {
        const CameraImage& camera = m_cameras[i];
        if (!calibrated(camera))
            continue;
        const Eigen::Vector3d p = toOutput(m_converter, camera.xyzOutputPos());
        MatchesImagePoint point;
        point.cameraIndex = i;
        point.block = camera.block;
        point.position = p;
        points.push_back(point);
        nBlocks = std::max(nBlocks, camera.block + 1);
        if (i >= matchCounts.size())
            continue;
        for (auto it = matchCounts[i].upper_bound(int(std::min<std::size_t>(i, std::size_t(1) << 30)));
             it != matchCounts[i].end(); ++it) {
            const auto [j, count] = *it;
            if (std::size_t(j) >= m_cameras.size() || !calibrated(m_cameras[std::size_t(j)]))
                continue;
            links[count].emplace_back(p, toOutput(m_converter, m_cameras[std::size_t(j)].xyzOutputPos()));
            maxCount = std::max(maxCount, count);
        }
    }
    const int darkest = std::clamp(maxCount, 100, 2000);
    const std::size_t s = calibrationUncertainties::computeUncertaintyScalingFactor(
        m_cameras, m_relativeEllipsoids.medianTranslationSigma());
    for (const FigureView& view : kFigureViews)
        writeMatchesImage(m_box, view.h, view.v, points, links, s, m_relativeEllipsoids,
                          dir + QStringLiteral("matches_graph_") + QLatin1String(view.name) + QStringLiteral(".png"),
                          darkest, nBlocks);
    return darkest;
}

void InitialResources::writeDistortionImages(
    const QString& dir, const std::map<unsigned long, std::shared_ptr<AbstractCamera>>& cameraModels) const
{
    ProgressStatusService* progress = serviceProgress();
    log_info() << "writeDistortionImage " << dir << " " << cameraModels.size();
    progress->setProgress(0, QStringLiteral("Writing undistorted images"));
    unsigned long k = 0;
    for (const auto& [key, model] : cameraModels) {
        (void)key;
        if (!model)
            continue;
        const QString path = dir + tiePointImageBase(model->cameraName()) + QStringLiteral(".png");
        log_debug() << "undistort " << path;
        progress->setProgress(++k, (unsigned long)cameraModels.size(), QStringLiteral("Writing undistorted image ") + path);
        if (model->width() == 0)
            continue;
        const double w = double(model->width()), h = double(model->height());
        const double f = 640.0 / w;
        FigureMatrix image = FigureMatrix::Constant(clampedInt(h * f + 0.5), clampedInt(w * f + 0.5),
                                                    figure_colour::background);
        const bool perspective = model->type() == CameraPerspective;
        const double from = perspective ? -1.0 : -100.0, step = perspective ? 0.001 : 0.1;
        const int steps = 2001;
        double x = from;
        for (int i = 0; i < steps; ++i, x += step) {
            double y = from;
            for (int j = 0; j < steps; ++j, y += step) {
                Eigen::Vector2d n;
                if (!model->distortRay(Eigen::Vector3d(x, y, 1.0).normalized(), n))
                    continue;
                const Eigen::Vector2d px = model->normalisedToPixel(n) * f;
                if (!px.allFinite())
                    continue;
                const long col = clampedInt(std::round(px.x())), row = clampedInt(std::round(px.y()));
                if (col >= 0 && col < image.cols() && row >= 0 && row < image.rows())
                    image(row, col) = figure_colour::blue;
            }
        }
        log_debug() << "save " << path;
        writeFigurePng(image, path);
    }
    progress->setProgress(100, QStringLiteral("Writing undistorted images done"));
}

void InitialResources::writeTiePointImages(const QString& dir,
                                           const std::map<unsigned long, std::shared_ptr<AbstractCamera>>& cameraModels,
                                           const PointTrackVector& tracks) const
{
    ProgressStatusService* progress = serviceProgress();
    log_debug() << "write tie point images";
    progress->setProgress(0, QStringLiteral("Writing tie point images"));
    unsigned long k = 0;
    for (const auto& [key, model] : cameraModels) {
        const QString base = dir + tiePointImageBase(model ? model->cameraUniqueName() : QString());
        log_debug() << "tiepoint " << base;
        progress->setProgress(k++, (unsigned long)cameraModels.size(), QStringLiteral("Writing tie point image ") + base);
        if (progress->shouldStop())
            return;
        if (!model || model->width() == 0 || model->height() == 0)
            continue;
        const float w = float(model->width()), hgt = float(model->height());
        const int binsX = 100;
        const int binsY = int(100.0f * hgt / w);
        const float sx = 100.0f / w, sy = float(binsY) / hgt;
        log_debug() << "N. bins x, y, width, height, " << binsX << " " << binsY << " " << sx << " " << sy;
        if (binsY < 1)
            continue;
        BinCounts count = BinCounts::Zero(binsY, binsX);
        BinValues weight = BinValues::Zero(binsY, binsX), errorX = weight, errorY = weight;
        const bool spherical = model->type() == CameraSpherical;
        for (const PointTrack& track : tracks.tracks) {
            if (track.points.size() < 3)
                continue;
            for (const CalibratedImagePoint& observation : track.points) {
                if (observation.cam < 0 || std::size_t(observation.cam) >= m_cameras.size())
                    continue;
                const CameraImage& image = m_cameras[std::size_t(observation.cam)];
                if (image.cameraIndex() != key || !calibrated(image))
                    continue;
                Eigen::Vector2d projected;
                if (!projection::projectCheck(*image.calibCamera, track.p3, projected))
                    continue;
                const double x = observation.p2.x(), y = observation.p2.y(), sigma = observation.scale;
                if (!(sigma > 0.0) || !std::isfinite(x) || !std::isfinite(y))
                    continue;
                const int row = clampedInt(double(sy) * y), col = clampedInt(double(sx) * x);
                if (row < 0 || row >= binsY || col < 0 || col > 99)
                    continue;
                double dx = x - projected.x();
                if (spherical)
                    dx = std::fmod(dx + 1.5 * double(w), double(w)) - 0.5 * double(w);
                weight(row, col) += float(1.0 / sigma);
                errorX(row, col) += float(dx / sigma);
                errorY(row, col) += float((y - projected.y()) / sigma);
                count(row, col) += 1;
            }
        }
        // Fisheye models: the image circle of the model's field of view.
        std::vector<std::pair<Eigen::Vector2i, int>> circles;
        if (model->type() == CameraFisheye) {
            const Eigen::Vector2d centre = model->principalPoint();
            const double radius = model->radius() * double(sx);
            if (centre.allFinite() && std::isfinite(radius) && radius >= 1.0)
                circles.emplace_back(Eigen::Vector2i(clampedInt(centre.x() * double(sx)), clampedInt(centre.y() * double(sy))),
                                     clampedInt(radius));
        }
        errorX = errorX.cwiseQuotient(weight);
        errorY = errorY.cwiseQuotient(weight);
        drawTiePointImage(base, count, errorX, errorY, circles);
    }
    progress->setProgress(100, QStringLiteral("Writing tie point images done"));
}

} // namespace zomra
