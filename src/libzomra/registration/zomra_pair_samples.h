#pragma once
// Corresponding rays of two images, the samples a two-image relation is
// estimated from, with a weight each.

#include <Eigen/Core>

#include <cstddef>
#include <vector>

namespace zomra {

struct PairSample
{
    PairSample() = default;
    PairSample(const Eigen::Vector3d& first, const Eigen::Vector3d& second, double w)
        : h1(first), h2(second), weight(w)
    {
    }

    Eigen::Vector3d h1{Eigen::Vector3d::Zero()}; // homogeneous ray in the first image
    Eigen::Vector3d h2{Eigen::Vector3d::Zero()}; // homogeneous ray in the second image
    double weight = 0.0;
};

template <class Sample>
struct PairSamples
{
    void clear()
    {
        samples.clear();
        nrWeighted = 0;
    }
    // Appends s, counting it when its weight is not zero.
    void add(const Sample& s)
    {
        samples.push_back(s);
        if (s.weight != 0.0)
            ++nrWeighted;
    }
    std::size_t size() const { return samples.size(); }

    std::vector<Sample> samples;
    std::size_t nrWeighted = 0; // samples whose weight is not zero
};

} // namespace zomra
