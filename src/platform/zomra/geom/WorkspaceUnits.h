#pragma once
// Conversion between map coordinates and the integer units of raster
// workspaces.
//
// Workspace units are X = x * 1e5 and Y = -y * 1e5 (y flips sign), rounded
// half away from zero to an integer; map coordinates are x = X / 1e5 and
// y = -Y / 1e5.
//
// The functions are templates over the caller's types (see Geom2d.h for what
// a point, box and ring must offer); an output point type must also be
// constructible from its two coordinates, an output box from its two corners,
// and an output ring must offer clear() and push_back(). Each conversion
// exists in two forms: convert(in, out) and out = convert<Out>(in).
//
// - A box: both corners are converted and then reordered so that the result
//   holds the minimum x and y in its min corner and the maximum in its max
//   corner (the sign flip of y would otherwise swap them).
// - A ring: every point is converted, and the order of the points is
//   reversed so that the ring keeps its winding in the new frame (a
//   clockwise ring stays clockwise despite the flip of y). A closed ring
//   stays closed.
//
// xy2mm throws std::out_of_range when a coordinate is not finite or its
// units do not fit the output coordinate type; the output is then unspecified.

#include <zomra/geom/Geom2d.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace zomra {

namespace units_detail {

constexpr double kUnitsPerCoordinate = 1e5;

template <class Point>
using Coord = std::decay_t<decltype(std::declval<const Point&>().x())>;

template <class Box>
using Corner = std::decay_t<decltype(std::declval<const Box&>().min_corner())>;

// One map coordinate (already multiplied by the unit factor and signed) as
// a value of the output coordinate type C.
template <class C>
C toUnits(double scaled)
{
    if constexpr (std::is_integral<C>::value) {
        // 2^63 is exactly representable; anything at or beyond it (and NaN)
        // cannot be rounded into 64 bits.
        if (!(std::fabs(scaled) < 9223372036854775808.0))
            throw std::out_of_range("coordinate outside the range of workspace units");
        const long long v = std::llround(scaled);
        if (v < static_cast<long long>(std::numeric_limits<C>::lowest()) ||
            (v > 0 && static_cast<unsigned long long>(v) >
                          static_cast<unsigned long long>(std::numeric_limits<C>::max())))
            throw std::out_of_range("coordinate outside the range of workspace units");
        return static_cast<C>(v);
    } else {
        if (!std::isfinite(scaled))
            throw std::out_of_range("coordinate outside the range of workspace units");
        return static_cast<C>(std::round(scaled));
    }
}

template <class OutPoint, class InPoint>
OutPoint pointToUnits(const InPoint& p)
{
    using C = Coord<OutPoint>;
    return OutPoint(toUnits<C>(static_cast<double>(p.x()) * kUnitsPerCoordinate),
                    toUnits<C>(-static_cast<double>(p.y()) * kUnitsPerCoordinate));
}

template <class OutPoint, class InPoint>
OutPoint pointToCoordinates(const InPoint& p)
{
    using C = Coord<OutPoint>;
    return OutPoint(static_cast<C>(static_cast<double>(p.x()) / kUnitsPerCoordinate),
                    static_cast<C>(-static_cast<double>(p.y()) / kUnitsPerCoordinate));
}

template <class OutBox, class A, class B>
OutBox orderedBox(const A& a, const B& b)
{
    using P = Corner<OutBox>;
    return OutBox(P(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  P(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

template <class OutRing, class InRing, class Convert>
void convertRing(const InRing& in, OutRing& out, Convert convert)
{
    using P = typename OutRing::value_type;
    OutRing result;
    for (const auto& p : in)
        result.push_back(convert.template operator()<P>(p));
    std::reverse(result.begin(), result.end());
    out = std::move(result);
}

struct ToUnits
{
    template <class P, class In>
    P operator()(const In& p) const { return pointToUnits<P>(p); }
};

struct ToCoordinates
{
    template <class P, class In>
    P operator()(const In& p) const { return pointToCoordinates<P>(p); }
};

} // namespace units_detail

// Map coordinates -> workspace units.
template <class In, class Out>
void xy2mm(const In& in, Out& out)
{
    using namespace units_detail;
    if constexpr (geom::detail::IsBox<In>::value) {
        using P = Corner<Out>;
        out = orderedBox<Out>(pointToUnits<P>(in.min_corner()), pointToUnits<P>(in.max_corner()));
    } else {
        convertRing(in, out, ToUnits());
    }
}

// Workspace units -> map coordinates.
template <class In, class Out>
void mm2xy(const In& in, Out& out)
{
    using namespace units_detail;
    if constexpr (geom::detail::IsBox<In>::value) {
        using P = Corner<Out>;
        out = orderedBox<Out>(pointToCoordinates<P>(in.min_corner()), pointToCoordinates<P>(in.max_corner()));
    } else {
        convertRing(in, out, ToCoordinates());
    }
}

template <class Out, class In>
Out xy2mm(const In& in)
{
    Out out;
    xy2mm(in, out);
    return out;
}

template <class Out, class In>
Out mm2xy(const In& in)
{
    Out out;
    mm2xy(in, out);
    return out;
}

} // namespace zomra
