#pragma once
// Order statistics of a list of values.

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace zomra::math {

// The element of rank k (0-based) of v in ascending order, found by partial
// selection: v is reordered so that v[k] holds that element, smaller or equal
// elements stand before it and larger or equal ones after it. With
// k = v.size() / 2 this is the middle value of an odd count and the upper of
// the two middle values of an even count; nothing is averaged.
// Throws std::logic_error("empty container") for an empty v and
// std::out_of_range (a logic_error too) when k >= v.size(); v is then unchanged.
template <class T>
T median(std::vector<T>& v, std::size_t k)
{
    if (v.empty())
        throw std::logic_error("empty container");
    if (k >= v.size())
        throw std::out_of_range("median: rank beyond the container's end");
    const auto nth = v.begin() + static_cast<std::ptrdiff_t>(k);
    std::nth_element(v.begin(), nth, v.end());
    return *nth;
}

} // namespace zomra::math
