#pragma once
// Corresponding rays of two images, the samples a two-image relation is
// estimated from, with a weight each, and the index views through which a
// model is estimated from a subset of them without copying.
//
// A sample of weight 0 is never drawn into a minimal sample and is not
// counted in `numFiltered`; it is still scored by the error estimators.

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zomra {

struct PairSample
{
    PairSample() = default;
    PairSample(const Eigen::Vector3d& first, const Eigen::Vector3d& second, double w)
        : first(first), second(second), weight(w)
    {
    }

    Eigen::Vector3d first{Eigen::Vector3d::Zero()};  // homogeneous ray in the first image
    Eigen::Vector3d second{Eigen::Vector3d::Zero()}; // homogeneous ray in the second image
    double weight = 0.0;
};

template <class Sample>
struct PairSamples
{
    using value_type = Sample;

    void clear()
    {
        pairs.clear();
        numFiltered = 0;
    }
    // Appends s, counting it when its weight is greater than zero.
    void push_back(const Sample& s)
    {
        pairs.push_back(s);
        if (s.weight > 0.0)
            ++numFiltered;
    }
    // Appends a sample, counting it when its weight is not zero (a NaN
    // weight counts).
    void emplace_back(const Eigen::Vector3d& first, const Eigen::Vector3d& second, double w)
    {
        pairs.emplace_back(first, second, w);
        if (w != 0.0)
            ++numFiltered;
    }
    // Appends s, counting it when its weight is not zero.
    void add(const Sample& s)
    {
        pairs.push_back(s);
        if (s.weight != 0.0)
            ++numFiltered;
    }
    void reserve(std::size_t n) { pairs.reserve(n); }
    std::size_t size() const { return pairs.size(); }
    const Sample& operator[](std::size_t i) const { return pairs[i]; }
    Sample& operator[](std::size_t i) { return pairs[i]; }

    std::vector<Sample> pairs;
    std::uint64_t numFiltered = 0; // samples counted as usable when added
};

// A read-only view of a container through a list of positions: element i of
// the view is element indices[i] of the container. The container must
// outlive the view.
template <class Container>
struct IndexSubsetWrapper
{
    using value_type = typename Container::value_type;
    using container_type = Container;

    IndexSubsetWrapper(const Container& c, std::vector<std::uint64_t> idx) : samples(&c), indices(std::move(idx)) {}
    // A view of the parent's container through parent.indices[subset[j]].
    IndexSubsetWrapper(const IndexSubsetWrapper& parent, const std::vector<std::uint64_t>& subset)
        : samples(parent.samples)
    {
        indices.reserve(subset.size());
        for (std::uint64_t s : subset)
            indices.push_back(parent.indices[s]);
    }

    std::size_t size() const { return indices.size(); }
    const value_type& operator[](std::size_t i) const { return (*samples)[indices[i]]; }

    const Container* samples;
    std::vector<std::uint64_t> indices;
};

// The same view, with the count of its positions whose sample has a weight
// greater than zero.
template <class Container>
struct IndexSubsetWrapperW : IndexSubsetWrapper<Container>
{
    using Base = IndexSubsetWrapper<Container>;

    IndexSubsetWrapperW(const Container& c, std::vector<std::uint64_t> idx) : Base(c, std::move(idx))
    {
        calcNumFiltered();
    }
    IndexSubsetWrapperW(const IndexSubsetWrapperW& parent, const std::vector<std::uint64_t>& subset)
        : Base(parent, subset)
    {
        calcNumFiltered();
    }

    // Adds the positive-weight positions to the current count.
    void calcNumFiltered()
    {
        for (std::uint64_t i : this->indices)
            if ((*this->samples)[i].weight > 0.0)
                ++numFiltered;
    }

    std::uint64_t numFiltered = 0;
};

// The elements of `c` at `indices`, in that order (repeats repeat).
template <class Container>
Container indexSubsetCopy(const Container& c, const std::vector<std::uint64_t>& indices)
{
    Container out;
    out.reserve(indices.size());
    for (std::uint64_t i : indices)
        out.push_back(c[i]);
    return out;
}

} // namespace zomra
