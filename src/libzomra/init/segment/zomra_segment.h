#pragma once
// Statistics of one colour segment of an image: a superpixel, or a union of
// superpixels in a segment tree.
//
// A segment has five components: a CIELAB colour (L, a, b) and an image
// location (row, column). While pixels are being accumulated, the centre and
// the second group hold sums and sums of squares; after normalize() they hold
// means and variances. The second group is called "stddev" by the accessors
// but holds variances (squared deviations).
//
// Pixel codes: every pixel of a leaf segment lies within m_initSize rows and
// columns of the segment's location (R, C), both truncated toward zero. Such
// a pixel (r, c) is coded in one byte as (r - R + 7) * 15 + (c - C + 7), a
// value 0..224; 112 is the location itself.
//
// Thread-safety: addPixel(), addColor(), addLocation() and
// addPixel(colour, row, col) may run concurrently on one segment (atomic
// updates); every other member must not overlap a writer of the segment.

#include <Eigen/Core>

#include <cstdint>

namespace zomra::segment {

using Color = Eigen::Vector3d;                 // L, a, b
using Point5 = Eigen::Matrix<double, 5, 1>;    // L, a, b, row, column
using Pixel = Eigen::Vector2i;                 // row, column

class Segment {
public:
    // Grid step of the initial segments and half-width of a segment's pixel
    // window (the window is 2 * 7 + 1 = 15 pixels wide).
    static constexpr int m_initSize = 7;
    // Compactness of the SLIC distance.
    static constexpr double m_initScale = 5.0;
    // Weight of the squared location difference in the SLIC distance,
    // (m_initScale / m_initSize)^2 = 25/49.
    static constexpr double m_scale = (m_initScale / m_initSize) * (m_initScale / m_initSize);

    // Centre and variances 0, no pixels, pixel index -1.
    Segment();
    // The sums form of one pixel.
    Segment(const Color& colour, double row, double col);
    // The given centre, variances 0.
    Segment(int noPixels, const Point5& center);
    // The given centre and second group, taken as they are.
    Segment(int noPixels, const Point5& center, const Point5& stddev);

    int getNoPixels() const { return m_noPixels; }
    int getPixelIndex() const { return m_pixelIndex; }
    Point5 getCenter() const { return Point5(m_center); }
    Point5 getStddev() const { return Point5(m_stddev); }
    Color getColor() const { return Color(m_center[0], m_center[1], m_center[2]); }
    Eigen::Vector2d getLocation() const { return Eigen::Vector2d(m_center[3], m_center[4]); }
    // Sum of the three colour variances.
    double getColorStddev() const { return m_stddev[0] + m_stddev[1] + m_stddev[2]; }
    // Sum of the two location variances.
    double getLocationStddev() const { return m_stddev[3] + m_stddev[4]; }

    void setNoPixels(int n) { m_noPixels = n; }
    void setPixelIndex(int index) { m_pixelIndex = index; }
    void setCenter(const Point5& center);
    void setLocation(double row, double col);

    // The position a pixel code stands for around this segment's location.
    Pixel getPixelFromIndex(std::uint8_t code) const;
    // The code of a position; meaningful within the segment's window only.
    int getIndexFromPixel(int row, int col) const;
    static int getInitSize() { return m_initSize; }

    // --- accumulation (atomic) ---
    void addPixel();
    void addColor(const Color& colour);
    void addLocation(double row, double col);
    void addPixel(const Color& colour, double row, double col);

    // --- normalising and resetting ---
    // Sums to means and variances over the components in scope; a segment
    // without pixels is left unchanged. Normalise once after accumulating.
    void normalize();
    void normalizeColor();
    void normalizeLocation();
    // Both groups and the pixel count to 0; the pixel index stays.
    void reset();
    // Components 0..2 (or 3..4) of both groups to 0; the pixel count stays.
    void resetColor();
    void resetLocation();

    // --- distances (to this segment's centre) ---
    // SLIC distance: squared colour difference + m_scale * squared location
    // difference.
    double computeDistance(const Color& colour, double row, double col) const
    {
        return sq(m_center[0] - colour[0]) + sq(m_center[1] - colour[1]) + sq(m_center[2] - colour[2]) +
               m_scale * (sq(row - m_center[3]) + sq(col - m_center[4]));
    }
    double computeDistance(const Point5& point) const;
    double computeDistance(const Segment& other) const;
    double computeColorDistance(const Point5& point) const;
    double computeColorDistance(const Segment& other) const;
    // Squared row plus squared column difference, unweighted.
    double computeLocationDistance(const Point5& point) const;
    double computeLocationDistance(const Segment& other) const;

    // The segment of the union of a and b (both normalised, together at
    // least one pixel); pixel index -1.
    static Segment mergeSegments(const Segment& a, const Segment& b);
    // The sum of squared colour deviations of all pixels of the union of a
    // and b from their common mean. Symmetric, never negative.
    static double computeColorVarDistance(const Segment& a, const Segment& b);

private:
    static double sq(double v) { return v * v; }
    void normalizeRange(int from, int to);
    void resetRange(int from, int to);

    double m_center[5];
    double m_stddev[5];
    std::int32_t m_noPixels;
    std::int32_t m_pixelIndex;
};

} // namespace zomra::segment
