#pragma once
// Reordering of lists by an index permutation.
//
// A permutation p names, for every target position k, the source index whose
// element is to stand at k. The entry with all bits set (Index(~0): the
// largest value of an unsigned Index, -1 of a signed one) marks an empty
// position, which receives an empty (value-initialised) element. The result
// has one element per entry of p, so a permutation may also drop, repeat or
// insert elements.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace zomra {

namespace permutation_detail {

template <class Index>
constexpr Index emptyEntry()
{
    static_assert(std::is_integral<Index>::value, "a permutation holds integer indices");
    return static_cast<Index>(~static_cast<Index>(0));
}

template <class Index>
constexpr bool isNegative(Index entry)
{
    if constexpr (std::is_signed<Index>::value)
        return entry < 0;
    else
        return false;
}

// The entry as a source position; throws std::out_of_range when it is
// negative (other than the empty mark) or not below size.
template <class Index>
std::size_t sourcePosition(Index entry, std::size_t size)
{
    if (isNegative(entry) || static_cast<unsigned long long>(entry) >= size)
        throw std::out_of_range("permutation entry outside the source list");
    return static_cast<std::size_t>(entry);
}

} // namespace permutation_detail

// True when p[k] == k for every k (the empty permutation included).
template <class Index>
bool isUnitPermutation(const std::vector<Index>& p)
{
    for (std::size_t k = 0; k < p.size(); ++k) {
        if (permutation_detail::isNegative(p[k]) || static_cast<unsigned long long>(p[k]) != k)
            return false;
    }
    return true;
}

// result[k] = src[p[k]], or empty for the all-bits entry. src is unchanged.
// Throws std::out_of_range for any other entry outside src.
template <class T, class Index>
std::vector<T> apply_permutation(const std::vector<T>& src, const std::vector<Index>& p, const T& empty = T())
{
    std::vector<T> out;
    out.reserve(p.size());
    for (const Index entry : p) {
        if (entry == permutation_detail::emptyEntry<Index>())
            out.push_back(empty);
        else
            out.push_back(src[permutation_detail::sourcePosition(entry, src.size())]);
    }
    return out;
}

// The string-list form: an empty position gets an empty string.
template <class Index>
QStringList apply_permutation(const QStringList& src, const std::vector<Index>& p)
{
    QStringList out;
    out.reserve(static_cast<int>(p.size()));
    for (const Index entry : p) {
        if (entry == permutation_detail::emptyEntry<Index>())
            out.push_back(QString());
        else
            out.push_back(src[static_cast<int>(
                permutation_detail::sourcePosition(entry, static_cast<std::size_t>(src.size())))]);
    }
    return out;
}

// The inverse q with q[p[k]] = k: for each source index, the position it is
// moved to. q has max(p.size(), largest entry + 1) entries; source indices
// that p does not name get the all-bits entry, and p's own all-bits entries
// are skipped. Throws std::invalid_argument when p names an index twice and
// std::out_of_range for a negative entry other than the empty mark.
template <class Index>
std::vector<Index> inverse_permutation(const std::vector<Index>& p)
{
    const Index empty = permutation_detail::emptyEntry<Index>();
    std::size_t size = p.size();
    for (const Index entry : p) {
        if (entry == empty)
            continue;
        if (permutation_detail::isNegative(entry))
            throw std::out_of_range("permutation entry is negative");
        size = std::max(size, static_cast<std::size_t>(entry) + 1);
    }
    std::vector<Index> q(size, empty);
    for (std::size_t k = 0; k < p.size(); ++k) {
        if (p[k] == empty)
            continue;
        Index& slot = q[static_cast<std::size_t>(p[k])];
        if (slot != empty)
            throw std::invalid_argument("permutation names a source index twice");
        slot = static_cast<Index>(k);
    }
    return q;
}

} // namespace zomra
