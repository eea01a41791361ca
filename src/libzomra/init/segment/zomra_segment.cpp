#include "libzomra/init/segment/zomra_segment.h"

namespace zomra::segment {

namespace {

// Adds v to x with a compare-and-swap loop on the double's 64-bit pattern.
inline void atomicAdd(double& x, double v)
{
    double expected;
    __atomic_load(&x, &expected, __ATOMIC_RELAXED);
    double desired = expected + v;
    while (!__atomic_compare_exchange(&x, &expected, &desired, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
        desired = expected + v;
}

inline int truncated(double v) { return static_cast<int>(v); }

} // namespace

Segment::Segment() : m_center{0, 0, 0, 0, 0}, m_stddev{0, 0, 0, 0, 0}, m_noPixels(0), m_pixelIndex(-1) {}

Segment::Segment(const Color& colour, double row, double col)
    : m_center{colour[0], colour[1], colour[2], row, col},
      m_stddev{sq(colour[0]), sq(colour[1]), sq(colour[2]), sq(row), sq(col)},
      m_noPixels(1),
      m_pixelIndex(-1)
{
}

Segment::Segment(int noPixels, const Point5& center)
    : m_center{center[0], center[1], center[2], center[3], center[4]},
      m_stddev{0, 0, 0, 0, 0},
      m_noPixels(noPixels),
      m_pixelIndex(-1)
{
}

Segment::Segment(int noPixels, const Point5& center, const Point5& stddev)
    : m_center{center[0], center[1], center[2], center[3], center[4]},
      m_stddev{stddev[0], stddev[1], stddev[2], stddev[3], stddev[4]},
      m_noPixels(noPixels),
      m_pixelIndex(-1)
{
}

void Segment::setCenter(const Point5& center)
{
    for (int k = 0; k < 5; ++k)
        m_center[k] = center[k];
}

void Segment::setLocation(double row, double col)
{
    m_center[3] = row;
    m_center[4] = col;
}

Pixel Segment::getPixelFromIndex(std::uint8_t code) const
{
    const int w = 2 * m_initSize + 1;
    return Pixel(truncated(m_center[3]) + code / w - m_initSize, truncated(m_center[4]) + code % w - m_initSize);
}

int Segment::getIndexFromPixel(int row, int col) const
{
    const int w = 2 * m_initSize + 1;
    return (row - truncated(m_center[3])) * w + (col - truncated(m_center[4])) + m_initSize * w + m_initSize;
}

void Segment::addPixel() { __atomic_fetch_add(&m_noPixels, 1, __ATOMIC_RELAXED); }

void Segment::addColor(const Color& colour)
{
    for (int k = 0; k < 3; ++k) {
        atomicAdd(m_center[k], colour[k]);
        atomicAdd(m_stddev[k], sq(colour[k]));
    }
}

void Segment::addLocation(double row, double col)
{
    atomicAdd(m_center[3], row);
    atomicAdd(m_stddev[3], sq(row));
    atomicAdd(m_center[4], col);
    atomicAdd(m_stddev[4], sq(col));
}

void Segment::addPixel(const Color& colour, double row, double col)
{
    addPixel();
    addColor(colour);
    addLocation(row, col);
}

void Segment::normalizeRange(int from, int to)
{
    if (m_noPixels == 0)
        return;
    const double n = m_noPixels;
    for (int k = from; k < to; ++k) {
        const double mean = m_center[k] / n;
        m_center[k] = mean;
        m_stddev[k] = m_stddev[k] / n - mean * mean;
    }
    if (m_noPixels == 1)
        for (int k = from; k < to; ++k)
            m_stddev[k] = 0.0;
}

void Segment::normalize() { normalizeRange(0, 5); }
void Segment::normalizeColor() { normalizeRange(0, 3); }
void Segment::normalizeLocation() { normalizeRange(3, 5); }

void Segment::resetRange(int from, int to)
{
    for (int k = from; k < to; ++k) {
        m_center[k] = 0.0;
        m_stddev[k] = 0.0;
    }
}

void Segment::reset()
{
    resetRange(0, 5);
    m_noPixels = 0;
}

void Segment::resetColor() { resetRange(0, 3); }
void Segment::resetLocation() { resetRange(3, 5); }

double Segment::computeDistance(const Point5& point) const
{
    return computeDistance(Color(point[0], point[1], point[2]), point[3], point[4]);
}

double Segment::computeDistance(const Segment& other) const
{
    return computeDistance(other.getCenter());
}

double Segment::computeColorDistance(const Point5& point) const
{
    return sq(m_center[0] - point[0]) + sq(m_center[1] - point[1]) + sq(m_center[2] - point[2]);
}

double Segment::computeColorDistance(const Segment& other) const
{
    return computeColorDistance(other.getCenter());
}

double Segment::computeLocationDistance(const Point5& point) const
{
    return sq(m_center[3] - point[3]) + sq(m_center[4] - point[4]);
}

double Segment::computeLocationDistance(const Segment& other) const
{
    return computeLocationDistance(other.getCenter());
}

Segment Segment::mergeSegments(const Segment& a, const Segment& b)
{
    const int n = a.m_noPixels + b.m_noPixels;
    const double na = a.m_noPixels, nb = b.m_noPixels, nd = n;
    Segment out;
    out.m_noPixels = n;
    for (int k = 0; k < 5; ++k) {
        const double mean = (a.m_center[k] * na + b.m_center[k] * nb) / nd;
        out.m_center[k] = mean;
        out.m_stddev[k] = (a.m_stddev[k] * na + b.m_stddev[k] * nb + sq(a.m_center[k] - mean) * na +
                           sq(b.m_center[k] - mean) * nb) /
                          nd;
    }
    return out;
}

double Segment::computeColorVarDistance(const Segment& a, const Segment& b)
{
    const double na = a.m_noPixels, nb = b.m_noPixels;
    double total = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double mean = (a.m_center[k] * na + b.m_center[k] * nb) / (na + nb);
        total += a.m_stddev[k] * na + b.m_stddev[k] * nb + sq(a.m_center[k] - mean) * na +
                 sq(b.m_center[k] - mean) * nb;
    }
    return total;
}

} // namespace zomra::segment
