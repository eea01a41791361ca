#pragma once
// Figure images of the quality report: a row-major matrix of packed colours
// (alpha in bits 24-31, then red, green, blue) drawn by the report itself and
// written as PNG. Lines, thick points and circle outlines are those of
// ImageGraphics; this file adds the filled disc and the ellipse outline, the
// mapping of output coordinates to figure pixels (DrawingBox) and the figure
// functions shared by the report's figures.

#include "libzomra/init/zomra_image_graphics.h"

#include <QString>

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zomra {

namespace calibrationUncertainties {
class CalibrationUncertaintiesEllipsoids;
}

using FigureGraphics = ImageGraphics<unsigned int>;
using FigureMatrix = FigureGraphics::Image;

// Opaque packed colour.
constexpr std::uint32_t figureColour(unsigned r, unsigned g, unsigned b)
{
    return 0xFF000000u | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}

namespace figure_colour {
constexpr std::uint32_t background = figureColour(225, 255, 225);
constexpr std::uint32_t green = figureColour(0, 255, 0);
constexpr std::uint32_t darkGreen = figureColour(0, 170, 0);
constexpr std::uint32_t ellipseGreen = figureColour(0, 128, 0);
constexpr std::uint32_t blue = figureColour(0, 0, 255);
constexpr std::uint32_t red = figureColour(255, 0, 0);
constexpr std::uint32_t mint = figureColour(0, 255, 150);
constexpr std::uint32_t white = figureColour(255, 255, 255);
} // namespace figure_colour

class FigureImage
{
public:
    FigureImage(int width, int height, std::uint32_t background = 0xFFFFFFFFu);

    int width() const { return int(m_pixels.cols()); }
    int height() const { return int(m_pixels.rows()); }
    std::uint32_t pixel(int x, int y) const { return m_pixels(y, x); }
    // Pixels outside the image are ignored.
    void setPixel(int x, int y, std::uint32_t colour);
    // A filled disc of radius r (pixels) around (cx, cy), rounded to whole
    // pixels (fillCircle).
    void drawDisc(double cx, double cy, double r, std::uint32_t colour);

    FigureMatrix& matrix() { return m_pixels; }
    const FigureMatrix& matrix() const { return m_pixels; }

    // Writes the image as an RGBA PNG file; false, with an error logged,
    // when it cannot be written.
    bool writePng(const QString& path) const;

private:
    FigureMatrix m_pixels;
};

// Writes a figure as a 3-band (RGB) PNG; the alpha byte is ignored. False,
// without a message and without a file, when it cannot be written.
bool writeFigurePng(const FigureMatrix& image, const QString& path);

// A filled disc in g.colour around (cx, cy) by spans of the midpoint
// algorithm, clipped to the image; radius 0 is the centre pixel.
void fillCircle(const FigureGraphics& g, FigureMatrix& image, int cx, int cy, int r);
// The outline of the ellipse around `centre` whose first half-axis is `a`;
// the second half-axis is perpendicular to it with the length of `b`
// (lengths truncated to whole pixels). A 32-segment polygon in g.colour and
// g.pointSize.
void drawEllipsis(const FigureGraphics& g, FigureMatrix& image, const Eigen::Vector2i& centre,
                  const Eigen::Vector2i& a, const Eigen::Vector2i& b);

// Maps output coordinates into the pixels of the report's figures: `scale`
// pixels per output unit on all axes, `origin` the lower corner of the drawn
// volume. Pixel extents W, H, D along X, Y, Z; Y and Z grow upward.
class DrawingBox
{
public:
    DrawingBox(const Eigen::Vector3d& origin, int heightY, int widthX, int depthZ, double scale);

    // Column along X, row along Y, row along Z. Values far outside the
    // figure (and NaN) are held at +-2^30 so that they stay outside it.
    Eigen::Vector3i coordinates2pixels(const Eigen::Vector3d& p) const;

    Eigen::Vector3d origin;
    Eigen::Vector3i pixels; // W, H, D
    double scale;
};

// The three orthogonal views: the axis giving the image column (h) and the
// one giving the row (v); the view's size is (pixels[h], pixels[v]).
struct FigureView
{
    const char* name;
    int h;
    int v;
};
constexpr FigureView kFigureViews[3] = {{"XY", 0, 1}, {"XZ", 0, 2}, {"YZ", 2, 1}};

// A background-filled image of the view's size.
FigureMatrix makeViewImage(const DrawingBox& box, const FigureView& view);

using SegmentList = std::vector<std::pair<Eigen::Vector3d, Eigen::Vector3d>>;

// Top view (W x H) of consecutive geotags: green segments, a large blue disc
// at the first point and a small one at every segment end.
void writeGPSTrace(const DrawingBox& box, const SegmentList& segments, const QString& path);

// The two half-axes, in pixels of the (h, v) view, of the camera's position
// uncertainty magnified `factor` times; all zero when there is nothing to
// draw.
std::pair<Eigen::Vector2i, Eigen::Vector2i> computeCameraErrorEllipseHalfAxes(
    const DrawingBox& box, int h, int v, std::size_t cameraIndex, const Eigen::Vector3d& position,
    const calibrationUncertainties::CalibrationUncertaintiesEllipsoids& ellipsoids, std::size_t factor);

struct MatchesImagePoint
{
    std::uint64_t cameraIndex = 0;
    std::int32_t block = 0;
    Eigen::Vector3d position = Eigen::Vector3d::Zero(); // output coordinates
};

// One view of the matches graph: links in grey from white (no match) to
// black (`darkest` matches or more), weak ones first; camera discs coloured
// by block; uncertainty ellipses when factor is not 0.
void writeMatchesImage(const DrawingBox& box, int h, int v, const std::vector<MatchesImagePoint>& points,
                       const std::map<int, SegmentList>& links, std::size_t factor,
                       const calibrationUncertainties::CalibrationUncertaintiesEllipsoids& ellipsoids,
                       const QString& path, int darkest, int nBlocks);

using BinCounts = Eigen::Matrix<unsigned int, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using BinValues = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The tie-point images of one camera model from its bins (B rows, 100
// columns): base + "_scaled_pixel_error.png", B x 100 grey levels of the
// observation density, and base + "_pixel_error.png", 16B x 1600, each bin a
// 16 x 16 block with the arrow of its mean residual (16 pixels per image
// pixel of residual) and the reference circles ((bin x, bin y), radius in
// bins).
void drawTiePointImage(const QString& base, const BinCounts& counts, const BinValues& errorX, const BinValues& errorY,
                       const std::vector<std::pair<Eigen::Vector2i, int>>& circles);

// The density grey of a bin with that many observations: 255 above 16,
// else count * 255 / 16.
int tiePointDensityLevel(unsigned int count);

} // namespace zomra
