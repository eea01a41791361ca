#include "zomra/features/IDescriptorMatcher.h"

#include "zomra/features/DescriptorProjection.h"
#include "zomra/features/FeatureCreators.h"

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace zomra {

IDescriptorMatcher::~IDescriptorMatcher() = default;

std::vector<DMatch> IDescriptorMatcher::matchSubset(const DescMat& a, const DescMat& b,
                                                    const std::vector<std::uint32_t>& rowsA,
                                                    const std::vector<std::uint32_t>& rowsB) const
{
    auto gather = [](const DescMat& m, const std::vector<std::uint32_t>& rows) {
        DescMat out;
        for (std::uint32_t r : rows) {
            if (r >= std::uint32_t(m.rows()))
                throw std::out_of_range("descriptor subset row " + std::to_string(r) + " outside "
                                        + std::to_string(m.rows()) + " rows");
            out.push_back(m.row(int(r)));
        }
        return out;
    };
    return match(gather(a, rowsA), gather(b, rowsB));
}

namespace {

// Nearest and second nearest candidate of one query row.
struct Nearest
{
    double best = std::numeric_limits<double>::infinity();
    double second = std::numeric_limits<double>::infinity();
    int index = -1;

    void offer(double d, int i)
    {
        if (d < best) {
            second = best;
            best = d;
            index = i;
        } else if (d < second) {
            second = d;
        }
    }
};

// Above this many query x candidate pairs, float descriptors are matched
// through randomised kd-trees instead of exhaustively.
constexpr double kExhaustiveFloatPairs = 16.0 * 1024 * 1024;

class DistFracMatcher final : public IDescriptorMatcher
{
public:
    void setParams(double maxDistance, float ratio)
    {
        if (!(ratio > 0.0f && ratio <= 1.0f))
            throw std::invalid_argument("DistFrac: ratio " + std::to_string(ratio) + " outside (0, 1]");
        if (!(maxDistance >= 0.0))
            throw std::invalid_argument("DistFrac: negative or undefined distance limit");
        m_maxDistance = maxDistance;
        m_ratio = ratio;
    }

    std::vector<DMatch> match(const DescMat& a, const DescMat& b) const override
    {
        if (a.empty() || b.empty())
            return {};
        if (a.type() != b.type() || a.cols() != b.cols())
            throw std::invalid_argument("DistFrac: descriptors of different layouts");
        std::vector<Nearest> nearest(std::size_t(a.rows()));
        if (a.type() == DescMat::U8)
            nearestBytes(a, b, nearest);
        else if (double(a.rows()) * double(b.rows()) <= kExhaustiveFloatPairs)
            nearestFloats(a, b, nearest);
        else
            nearestFloatsKdTree(a, b, nearest);

        std::vector<DMatch> out;
        for (std::size_t q = 0; q < nearest.size(); ++q) {
            const Nearest& n = nearest[q];
            if (n.index < 0 || n.best > m_maxDistance)
                continue;
            const bool unique = !std::isfinite(n.second);
            if (!unique && !(n.best < double(m_ratio) * n.second))
                continue;
            const float weight = unique ? 1.0f : float(1.0 - n.best / n.second);
            out.emplace_back(std::uint32_t(q), std::uint32_t(n.index), std::max(weight, 1e-6f));
        }
        return out;
    }

    QString report() const override { return {}; }

private:
    static void nearestBytes(const DescMat& a, const DescMat& b, std::vector<Nearest>& nearest)
    {
        const int cols = a.cols();
        for (int q = 0; q < a.rows(); ++q) {
            const std::uint8_t* qa = a.rowU8(q);
            Nearest& n = nearest[std::size_t(q)];
            for (int t = 0; t < b.rows(); ++t) {
                const std::uint8_t* tb = b.rowU8(t);
                int d = 0;
                if (cols == features_detail::kBitBytes) {
                    d = features_detail::hamming16(qa, tb);
                } else {
                    for (int c = 0; c < cols; ++c)
                        d += __builtin_popcount(unsigned(qa[c] ^ tb[c]));
                }
                n.offer(double(d), t);
            }
        }
    }

    using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using RowMap = Eigen::Map<const RowMatrix>;

    static void nearestFloats(const DescMat& a, const DescMat& b, std::vector<Nearest>& nearest)
    {
        const RowMap ma(a.rowF32(0), a.rows(), a.cols());
        const RowMap mb(b.rowF32(0), b.rows(), b.cols());
        const Eigen::VectorXf normsB = mb.rowwise().squaredNorm();
        constexpr int kBlock = 256;
        Eigen::MatrixXf dots;
        for (int q0 = 0; q0 < a.rows(); q0 += kBlock) {
            const int n = std::min(kBlock, a.rows() - q0);
            dots.noalias() = ma.middleRows(q0, n) * mb.transpose();
            for (int i = 0; i < n; ++i) {
                const float normA = ma.row(q0 + i).squaredNorm();
                Nearest& near = nearest[std::size_t(q0 + i)];
                for (int t = 0; t < b.rows(); ++t) {
                    const float d2 = std::max(0.0f, normA + normsB[t] - 2.0f * dots(i, t));
                    near.offer(double(d2), t);
                }
                near.best = std::sqrt(near.best);
                near.second = std::sqrt(near.second);
            }
        }
    }

    static void nearestFloatsKdTree(const DescMat& a, const DescMat& b, std::vector<Nearest>& nearest)
    {
        const cv::Mat query(a.rows(), a.cols(), CV_32F, const_cast<float*>(a.rowF32(0)));
        const cv::Mat train(b.rows(), b.cols(), CV_32F, const_cast<float*>(b.rowF32(0)));
        cv::flann::Index index(train, cv::flann::KDTreeIndexParams(4));
        cv::Mat indices, distances;
        const int k = b.rows() >= 2 ? 2 : 1;
        index.knnSearch(query, indices, distances, k, cv::flann::SearchParams(64));
        for (int q = 0; q < a.rows(); ++q) {
            Nearest& n = nearest[std::size_t(q)];
            for (int j = 0; j < k; ++j) {
                const int t = indices.at<int>(q, j);
                if (t >= 0)
                    n.offer(std::sqrt(double(distances.at<float>(q, j))), t);
            }
        }
    }

    double m_maxDistance = std::numeric_limits<double>::max();
    float m_ratio = 0.8f;
};

DistFracMatcher& asDistFrac(IDescriptorMatcher& matcher)
{
    auto* m = dynamic_cast<DistFracMatcher*>(&matcher);
    if (!m)
        throw std::invalid_argument("not a DistFrac descriptor matcher");
    return *m;
}

} // namespace

void setDescriptorMatcherDistFracParams(IDescriptorMatcher& matcher, unsigned int maxDistance, float ratio)
{
    asDistFrac(matcher).setParams(double(maxDistance), ratio);
}

void setDescriptorMatcherDistFracParams(IDescriptorMatcher& matcher, float maxDistance, float ratio)
{
    asDistFrac(matcher).setParams(double(maxDistance), ratio);
}

namespace features_detail {
std::unique_ptr<IDescriptorMatcher> createDistFracMatcher()
{
    return std::make_unique<DistFracMatcher>();
}
} // namespace features_detail

std::vector<DMatch> copyBestMatches(const std::vector<DMatch>& matches, float fraction)
{
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(double(fraction), 0.0, 1.0);
    // The fraction comes as a float: 0.2f * 5 must keep 1, not 2.
    const double n = double(matches.size());
    const std::size_t keep = std::min(matches.size(), std::size_t(std::max(0.0, std::ceil(f * n - 1e-6 * n))));
    if (keep == matches.size())
        return matches;
    std::vector<std::size_t> order(matches.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto key = [&](std::size_t i) {
        const float w = matches[i].weight;
        return std::isnan(w) ? -std::numeric_limits<float>::infinity() : w;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) > key(b); });
    order.resize(keep);
    std::sort(order.begin(), order.end());
    std::vector<DMatch> out;
    out.reserve(keep);
    for (std::size_t i : order)
        out.push_back(matches[i]);
    return out;
}

void removeInfiniteMatches(std::vector<DMatch>& matches, const std::vector<Eigen::Vector3d>& raysA,
                           const std::vector<Eigen::Vector3d>& raysB)
{
    // A ray of zeros is a keypoint without a direction.
    const auto bad = [](const Eigen::Vector3d& r) { return !r.allFinite() || r.isZero(0.0); };
    matches.erase(std::remove_if(matches.begin(), matches.end(),
                                 [&](const DMatch& m) {
                                     return m.queryIdx >= raysA.size() || m.trainIdx >= raysB.size()
                                         || bad(raysA[m.queryIdx]) || bad(raysB[m.trainIdx]);
                                 }),
                  matches.end());
}

void updateWrappedIndices(std::vector<DMatch>& matches, const std::vector<std::uint32_t>& rowsA,
                          const std::vector<std::uint32_t>& rowsB)
{
    for (DMatch& m : matches) {
        m.queryIdx = rowsA.at(m.queryIdx);
        m.trainIdx = rowsB.at(m.trainIdx);
    }
}

} // namespace zomra
