#include "libzomra/report/initial_report_graphics.h"

#include "libzomra/init/zomra_calibration_uncertainties.h"

#include <zomra/color/Color.h>
#include <zomra/log/Log.h>

#include <QFile>

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

namespace zomra {

namespace {

constexpr double kPixelLimit = 1073741824.0; // 2^30

// trunc(v) held inside +-2^30; NaN counts as far below.
int truncPixel(double v)
{
    if (!(v > -kPixelLimit))
        return -int(kPixelLimit);
    if (v > kPixelLimit)
        return int(kPixelLimit);
    return int(std::trunc(v));
}

// Writes the bands of the packed pixels (red, green, blue and, with four
// bands, alpha) as a PNG; false when it cannot be written.
bool writeBands(const FigureMatrix& image, const QString& path, int bands)
{
    const int width = int(image.cols()), height = int(image.rows());
    if (width <= 0 || height <= 0)
        return false;
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* png = GetGDALDriverManager()->GetDriverByName("PNG");
    if (mem == nullptr || png == nullptr)
        return false;
    std::unique_ptr<GDALDataset> ds(mem->Create("", width, height, bands, GDT_Byte, nullptr));
    if (!ds)
        return false;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    std::vector<std::uint8_t> band(n);
    const int shifts[4] = {16, 8, 0, 24}; // red, green, blue, alpha
    const unsigned int* data = image.data();
    for (int b = 0; b < bands; ++b) {
        for (std::size_t i = 0; i < n; ++i)
            band[i] = std::uint8_t((data[i] >> shifts[b]) & 0xFFu);
        if (ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, width, height, band.data(), width, height, GDT_Byte, 0,
                                                0, nullptr) != CE_None)
            return false;
    }
    const QByteArray file = QFile::encodeName(path);
    std::unique_ptr<GDALDataset> out(png->CreateCopy(file.constData(), ds.get(), FALSE, nullptr, nullptr, nullptr));
    if (!out)
        return false;
    out.reset();
    // The PNG driver leaves a side file of metadata.
    QFile::remove(path + QStringLiteral(".aux.xml"));
    return true;
}

void span(const FigureGraphics& g, FigureMatrix& image, int xa, int xb, int y)
{
    g.drawScanLine2(image, xa, xb, y);
}

} // namespace

FigureImage::FigureImage(int width, int height, std::uint32_t background)
    : m_pixels(FigureMatrix::Constant(std::max(height, 1), std::max(width, 1), background))
{
}

void FigureImage::setPixel(int x, int y, std::uint32_t colour)
{
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return;
    m_pixels(y, x) = colour;
}

void FigureImage::drawDisc(double cx, double cy, double r, std::uint32_t colour)
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || r < 0.0)
        return;
    FigureGraphics g;
    g.colour = colour;
    fillCircle(g, m_pixels, truncPixel(std::floor(cx)), truncPixel(std::floor(cy)), truncPixel(r));
}

bool FigureImage::writePng(const QString& path) const
{
    if (!writeBands(m_pixels, path, 4)) {
        log_error() << "Cannot write figure <" << path << ">";
        return false;
    }
    return true;
}

bool writeFigurePng(const FigureMatrix& image, const QString& path)
{
    return writeBands(image, path, 3);
}

void fillCircle(const FigureGraphics& g, FigureMatrix& image, int cx, int cy, int r)
{
    if (r < 0)
        return;
    // Far-off centres cannot touch the image; this also keeps the sums
    // below inside int.
    constexpr int limit = 1 << 28;
    if (std::abs(cx) > limit || std::abs(cy) > limit || r > limit)
        return;
    span(g, image, cx - r, cx + r, cy);
    int x = r, y = 0, d = 1 - r, e = -2 * r;
    while (y < x) {
        if (d >= 0)
            --x;
        span(g, image, cx - (y + 1), cx + (y + 1), cy + x);
        span(g, image, cx - (y + 1), cx + (y + 1), cy - x);
        span(g, image, cx - x, cx + x, cy + y + 1);
        span(g, image, cx - x, cx + x, cy - y - 1);
        if (d < 0) {
            d += 2 * y + 3;
        } else {
            d += e + 2 + 2 * y + 3;
            e += 2;
        }
        ++y;
    }
}

void drawEllipsis(const FigureGraphics& g, FigureMatrix& image, const Eigen::Vector2i& centre,
                  const Eigen::Vector2i& a, const Eigen::Vector2i& b)
{
    const double ra = std::trunc(std::sqrt(double(a.x()) * a.x() + double(a.y()) * a.y()));
    const double rb = std::trunc(std::sqrt(double(b.x()) * b.x() + double(b.y()) * b.y()));
    const double theta = std::atan2(double(a.y()), double(a.x()));
    const float cosT = float(std::cos(theta)), sinT = float(std::sin(theta));
    Eigen::Vector2i points[32];
    for (int i = 0; i < 32; ++i) {
        const float t = float(i) * 0.19634955f;
        const float u = std::cos(t) * float(ra), w = std::sin(t) * float(rb);
        points[i] = Eigen::Vector2i(truncPixel(centre.x() + double(u * cosT - w * sinT) + 0.5),
                                    truncPixel(centre.y() + double(u * sinT + w * cosT) + 0.5));
    }
    for (int i = 0; i < 32; ++i) {
        const Eigen::Vector2i& p = points[i];
        const Eigen::Vector2i& q = points[(i + 1) % 32];
        g.drawLine(image, p.x(), p.y(), q.x(), q.y());
    }
}

DrawingBox::DrawingBox(const Eigen::Vector3d& origin_, int heightY, int widthX, int depthZ, double scale_)
    : origin(origin_)
    , pixels(widthX, heightY, depthZ)
    , scale(scale_)
{
}

Eigen::Vector3i DrawingBox::coordinates2pixels(const Eigen::Vector3d& p) const
{
    return Eigen::Vector3i(truncPixel((p.x() - origin.x()) * scale + 0.5),
                           truncPixel(double(pixels[1]) - ((p.y() - origin.y()) * scale + 0.5)),
                           truncPixel(double(pixels[2]) - ((p.z() - origin.z()) * scale + 0.5)));
}

FigureMatrix makeViewImage(const DrawingBox& box, const FigureView& view)
{
    return FigureMatrix::Constant(std::max(box.pixels[view.v], 0), std::max(box.pixels[view.h], 0),
                                  figure_colour::background);
}

void writeGPSTrace(const DrawingBox& box, const SegmentList& segments, const QString& path)
{
    FigureMatrix image = makeViewImage(box, kFigureViews[0]);
    if (!segments.empty()) {
        FigureGraphics g;
        g.pointSize = 3;
        g.colour = figure_colour::green;
        for (const auto& [from, to] : segments) {
            const Eigen::Vector3i a = box.coordinates2pixels(from), b = box.coordinates2pixels(to);
            g.drawLine(image, a[0], a[1], b[0], b[1]);
        }
        g.colour = figure_colour::blue;
        const Eigen::Vector3i first = box.coordinates2pixels(segments.front().first);
        fillCircle(g, image, first[0], first[1], 5);
        for (const auto& segment : segments) {
            const Eigen::Vector3i b = box.coordinates2pixels(segment.second);
            fillCircle(g, image, b[0], b[1], 2);
        }
    }
    writeFigurePng(image, path);
}

std::pair<Eigen::Vector2i, Eigen::Vector2i> computeCameraErrorEllipseHalfAxes(
    const DrawingBox& box, int h, int v, std::size_t cameraIndex, const Eigen::Vector3d& position,
    const calibrationUncertainties::CalibrationUncertaintiesEllipsoids& ellipsoids, std::size_t factor)
{
    const std::pair<Eigen::Vector2i, Eigen::Vector2i> none(Eigen::Vector2i::Zero(), Eigen::Vector2i::Zero());
    Eigen::Matrix2d m;
    if (!ellipsoids.ellipsoidHalfAxes2D(cameraIndex, Eigen::Vector2i(h, v), m)) {
        log_debug() << "Could not retrieve uncertainty information for camera " << cameraIndex;
        return none;
    }
    std::ostringstream text;
    text << m;
    log_debug() << "Camera " << cameraIndex << " uncertainty half-axes: " << text.str();
    Eigen::Matrix<double, 3, 2> e = Eigen::Matrix<double, 3, 2>::Zero();
    e.row(h) = m.row(0);
    e.row(v) = m.row(1);
    const double f = double(factor);
    const Eigen::Vector3i pa = box.coordinates2pixels(position + f * e.col(0));
    const Eigen::Vector3i pb = box.coordinates2pixels(position + f * e.col(1));
    const Eigen::Vector3i pc = box.coordinates2pixels(position);
    return {Eigen::Vector2i(pa[h] - pc[h], pa[v] - pc[v]), Eigen::Vector2i(pb[h] - pc[h], pb[v] - pc[v])};
}

void writeMatchesImage(const DrawingBox& box, int h, int v, const std::vector<MatchesImagePoint>& points,
                       const std::map<int, SegmentList>& links, std::size_t factor,
                       const calibrationUncertainties::CalibrationUncertaintiesEllipsoids& ellipsoids,
                       const QString& path, int darkest, int nBlocks)
{
    FigureMatrix image = FigureMatrix::Constant(std::max(box.pixels[v], 0), std::max(box.pixels[h], 0),
                                                figure_colour::background);
    FigureGraphics g;
    g.pointSize = 3;
    for (const auto& [count, pairs] : links) {
        const double scaled = darkest > 0 ? double(count) * 255.0 / double(darkest) : 255.0;
        const int level = 255 - std::clamp(truncPixel(scaled), 0, 255);
        g.colour = figureColour(unsigned(level), unsigned(level), unsigned(level));
        for (const auto& [from, to] : pairs) {
            const Eigen::Vector3i a = box.coordinates2pixels(from), b = box.coordinates2pixels(to);
            g.drawLine(image, a[h], a[v], b[h], b[v]);
        }
    }
    g.pointSize = 2;
    for (const MatchesImagePoint& point : points) {
        const double hue = double(point.block) * (255.0 / double(nBlocks + 1)) + 60.0;
        unsigned r = 0, gr = 0, b = 0;
        color::hsv2rgb(hue, 1.0, 1.0, r, gr, b);
        g.colour = figureColour(r, gr, b);
        const Eigen::Vector3i c = box.coordinates2pixels(point.position);
        fillCircle(g, image, c[h], c[v], 4);
        if (factor != 0) {
            const auto [a, bb] =
                computeCameraErrorEllipseHalfAxes(box, h, v, point.cameraIndex, point.position, ellipsoids, factor);
            if (!a.isZero() || !bb.isZero()) {
                g.colour = figure_colour::ellipseGreen;
                drawEllipsis(g, image, Eigen::Vector2i(c[h], c[v]), a, bb);
            }
        }
    }
    writeFigurePng(image, path);
}

int tiePointDensityLevel(unsigned int count)
{
    return count > 16 ? 255 : int((count * 255u) >> 4);
}

void drawTiePointImage(const QString& base, const BinCounts& counts, const BinValues& errorX, const BinValues& errorY,
                       const std::vector<std::pair<Eigen::Vector2i, int>>& circles)
{
    const long rows = counts.rows(), cols = counts.cols();
    FigureMatrix density(rows, cols);
    for (long i = 0; i < rows; ++i)
        for (long j = 0; j < cols; ++j) {
            const unsigned level = unsigned(tiePointDensityLevel(counts(i, j)));
            density(i, j) = figureColour(level, level, level);
        }
    FigureMatrix residual(16 * rows, 16 * cols);
    for (long i = 0; i < residual.rows(); ++i)
        for (long j = 0; j < residual.cols(); ++j)
            residual(i, j) = density(i / 16, j / 16);

    FigureGraphics g;
    g.pointSize = 2;
    for (long i = 0; i < rows; ++i)
        for (long j = 0; j < cols; ++j) {
            if (counts(i, j) <= 2)
                continue;
            const int sx = int(16 * j + 8), sy = int(16 * i + 8);
            const int ex = truncPixel(std::floor(16.0f * errorX(i, j))) + sx;
            const int ey = truncPixel(std::floor(16.0f * errorY(i, j))) + sy;
            g.colour = figure_colour::blue;
            g.drawLine(residual, sx, sy, ex, ey);
            g.colour = figure_colour::green;
            g.drawPoint(residual, sx, sy);
        }
    g.colour = figure_colour::mint;
    for (const auto& [centre, radius] : circles)
        g.drawCircle(residual, 16 * centre.x() + 8, 16 * centre.y() + 8, 16 * radius);

    writeFigurePng(residual, base + QStringLiteral("_pixel_error.png"));
    writeFigurePng(density, base + QStringLiteral("_scaled_pixel_error.png"));
}

} // namespace zomra
