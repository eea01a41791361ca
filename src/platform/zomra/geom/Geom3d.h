#pragma once
// Small 3D geometry records shared by the point-cloud, mesh and dense code.

#include <Eigen/Core>

#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

namespace zomra {

// A list of object or element ids.
using indices_t = std::vector<std::size_t>;
// A list of plain numbers.
using scalars_t = std::vector<double>;
// A pixel coordinate in an image (x or y).
using xcoord_t = double;

namespace geom3d {

// A 3D point or direction in double precision.
using dpoint_t = Eigen::Vector3d;

// Axis-aligned box: the minimum corner then the maximum corner, three T each,
// no padding (a TBox<float> is 24 bytes and may be stored as such). A new box
// is empty: min at the largest finite T, max at its negative, so that the
// first extend() sets both corners.
template <class T>
struct TBox
{
    using Corner = Eigen::Matrix<T, 3, 1>;

    Corner min = Corner::Constant(std::numeric_limits<T>::max());
    Corner max = Corner::Constant(-std::numeric_limits<T>::max());

    // Grows the box to contain p (any 3-vector). NaN coordinates change
    // nothing on their axis.
    template <class Derived>
    void extend(const Eigen::MatrixBase<Derived>& p)
    {
        for (int i = 0; i < 3; ++i) {
            const T v = static_cast<T>(p[i]);
            if (v < min[i])
                min[i] = v;
            if (v > max[i])
                max[i] = v;
        }
    }
    // Grows the box to contain other; an empty other changes nothing.
    void extend(const TBox& other)
    {
        if (!other.valid())
            return;
        extend(other.min);
        extend(other.max);
    }
    // min <= max on every axis (false for a new box).
    bool valid() const { return (min.array() <= max.array()).all(); }
};

static_assert(sizeof(TBox<float>) == 6 * sizeof(float), "TBox<float> is stored as six floats");
static_assert(sizeof(TBox<double>) == 6 * sizeof(double), "TBox<double> is stored as six doubles");

// A triangle as three vertex indices (or three values of T), in corner order.
template <class T>
struct TTriangle
{
    T v[3];

    TTriangle() = default;
    TTriangle(T a, T b, T c) : v{a, b, c} {}

    T& operator[](std::size_t i) { return v[i]; }
    const T& operator[](std::size_t i) const { return v[i]; }
    bool operator==(const TTriangle& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
    bool operator!=(const TTriangle& o) const { return !(*this == o); }
};

static_assert(sizeof(TTriangle<int>) == 12, "TTriangle<int> is stored as three 32-bit ints");
static_assert(std::is_trivially_copyable<TTriangle<int>>::value, "TTriangle is written raw");

} // namespace geom3d

// Widens the box (min, max) to contain p, axis by axis; the box starts empty
// with min at the largest value and max at the lowest. NaN coordinates of p
// change nothing on their axis.
template <class A, class B, class P>
void updateMinMax3d(Eigen::MatrixBase<A>& min, Eigen::MatrixBase<B>& max, const Eigen::MatrixBase<P>& p)
{
    for (int i = 0; i < 3; ++i) {
        if (p[i] < min[i])
            min[i] = p[i];
        if (p[i] > max[i])
            max[i] = p[i];
    }
}

} // namespace zomra
