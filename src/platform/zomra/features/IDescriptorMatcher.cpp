#include "zomra/features/IDescriptorMatcher.h"

#include "zomra/features/FeatureCreators.h"

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zomra {

IDescriptorMatcher::~IDescriptorMatcher() = default;

std::vector<DMatch> IDescriptorMatcher::matchSubset(const DescMat& a, const DescMat& b,
                                                    const std::vector<std::uint32_t>& rowsA,
                                                    const std::vector<std::uint32_t>& rowsB) const
{
    auto gather = [](const DescMat& m, const std::vector<std::uint32_t>& rows) {
        for (std::uint32_t r : rows)
            if (r >= std::uint32_t(m.rows()))
                throw std::out_of_range("descriptor subset row " + std::to_string(r) + " outside "
                                        + std::to_string(m.rows()) + " rows");
        if (rows.empty())
            return DescMat();
        DescMat out(int(rows.size()), m.cols(), m.type());
        const std::size_t rowBytes = std::size_t(m.cols()) * m.elemSize();
        for (std::size_t i = 0; i < rows.size(); ++i)
            std::memcpy(out.rowU8(int(i)), m.rowU8(int(rows[i])), rowBytes);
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

// Bit strings are compared as 64-bit words (a row's bytes in order, the last
// word padded with zero bytes, which never differ). The candidate rows are
// stored word plane after word plane (word w of every row, then word w + 1),
// padded to whole blocks, so that the distances of one query to a block of
// candidates are one vectorisable loop. A block whose smallest distance does
// not beat the query's second nearest so far cannot change its result and is
// skipped; the others are offered row by row in row order, exactly as a plain
// loop over all candidates would.
constexpr int kBitBlock = 64;
constexpr std::uint32_t kNoBits = std::numeric_limits<std::uint32_t>::max();

struct NearestBits
{
    std::uint32_t best = kNoBits;
    std::uint32_t second = kNoBits;
    int index = -1;
};

struct BitJob
{
    const std::uint64_t* queries = nullptr; // row after row, `words` each
    int queryRows = 0;
    const std::uint64_t* planes = nullptr; // `words` planes of `stride` words
    int rows = 0;
    std::size_t stride = 0;
    int words = 0;
    NearestBits* out = nullptr;
};

#define ZOMRA_KERNEL_INLINE __attribute__((always_inline)) inline

// The distances of query `q` to the kBitBlock candidates starting at `t`
// into `d`; returns the smallest. W words per row, or `words` when W is 0.
template <int W>
ZOMRA_KERNEL_INLINE std::uint32_t bitBlockDistances(const std::uint64_t* q, const std::uint64_t* t,
                                                    std::size_t stride, int words, std::uint32_t* d)
{
    const int n = W > 0 ? W : words;
    for (int i = 0; i < kBitBlock; ++i)
        d[i] = std::uint32_t(__builtin_popcountll(q[0] ^ t[i]));
    for (int w = 1; w < n; ++w) {
        const std::uint64_t* plane = t + std::size_t(w) * stride;
        for (int i = 0; i < kBitBlock; ++i)
            d[i] += std::uint32_t(__builtin_popcountll(q[w] ^ plane[i]));
    }
    std::uint32_t smallest = kNoBits;
    for (int i = 0; i < kBitBlock; ++i)
        smallest = std::min(smallest, d[i]);
    return smallest;
}

template <int W>
ZOMRA_KERNEL_INLINE void nearestBitsLoop(const BitJob& job)
{
    alignas(64) std::uint32_t d[kBitBlock];
    for (int q = 0; q < job.queryRows; ++q) {
        const std::uint64_t* qw = job.queries + std::size_t(q) * std::size_t(job.words);
        NearestBits n;
        for (int t0 = 0; t0 < job.rows; t0 += kBitBlock) {
            std::uint32_t smallest = bitBlockDistances<W>(qw, job.planes + t0, job.stride, job.words, d);
            const int len = std::min(kBitBlock, job.rows - t0);
            if (len < kBitBlock) { // the padding rows are no candidates
                smallest = kNoBits;
                for (int i = 0; i < len; ++i)
                    smallest = std::min(smallest, d[i]);
            }
            if (smallest >= n.second)
                continue;
            for (int i = 0; i < len; ++i) {
                const std::uint32_t di = d[i];
                if (di < n.best) {
                    n.second = n.best;
                    n.best = di;
                    n.index = t0 + i;
                } else if (di < n.second) {
                    n.second = di;
                }
            }
        }
        job.out[q] = n;
    }
}

ZOMRA_KERNEL_INLINE void nearestBitsAnyWidth(const BitJob& job)
{
    switch (job.words) {
    case 2: nearestBitsLoop<2>(job); break;
    case 4: nearestBitsLoop<4>(job); break;
    case 8: nearestBitsLoop<8>(job); break;
    default: nearestBitsLoop<0>(job); break;
    }
}

void nearestBitsPortable(const BitJob& job)
{
    nearestBitsAnyWidth(job);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZOMRA_X86_BIT_KERNELS 1
__attribute__((target("popcnt"))) void nearestBitsPopcnt(const BitJob& job)
{
    nearestBitsAnyWidth(job);
}

__attribute__((target("popcnt,avx2,avx512f,avx512bw,avx512vl,avx512vpopcntdq"))) void
nearestBitsAvx512(const BitJob& job)
{
    nearestBitsAnyWidth(job);
}
#endif

// Query rows as words, row after row.
std::vector<std::uint64_t> bitRows(const DescMat& m, int words)
{
    std::vector<std::uint64_t> out(std::size_t(m.rows()) * std::size_t(words), 0);
    for (int r = 0; r < m.rows(); ++r)
        std::memcpy(out.data() + std::size_t(r) * std::size_t(words), m.rowU8(r), std::size_t(m.cols()));
    return out;
}

// Candidate rows as word planes of `stride` words.
std::vector<std::uint64_t> bitPlanes(const DescMat& m, int words, std::size_t stride)
{
    std::vector<std::uint64_t> out(stride * std::size_t(words), 0);
    std::vector<std::uint64_t> row(std::size_t(words), 0);
    for (int r = 0; r < m.rows(); ++r) {
        std::memcpy(row.data(), m.rowU8(r), std::size_t(m.cols()));
        for (int w = 0; w < words; ++w)
            out[std::size_t(w) * stride + std::size_t(r)] = row[std::size_t(w)];
    }
    return out;
}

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

    void capBitKernel(features_detail::BitDistanceKernel cap) { m_bitCap = cap; }

private:
    void nearestBytes(const DescMat& a, const DescMat& b, std::vector<Nearest>& nearest) const
    {
        const int words = (a.cols() + 7) / 8;
        if (words == 0) { // no bits: every candidate is at distance 0
            for (Nearest& n : nearest)
                for (int t = 0; t < std::min(b.rows(), 2); ++t)
                    n.offer(0.0, t);
            return;
        }
        const std::size_t stride = (std::size_t(b.rows()) + kBitBlock - 1) / kBitBlock * kBitBlock;
        const std::vector<std::uint64_t> queries = bitRows(a, words);
        const std::vector<std::uint64_t> planes = bitPlanes(b, words, stride);
        std::vector<NearestBits> found(std::size_t(a.rows()));
        BitJob job;
        job.queries = queries.data();
        job.queryRows = a.rows();
        job.planes = planes.data();
        job.rows = b.rows();
        job.stride = stride;
        job.words = words;
        job.out = found.data();
        switch (std::min(m_bitCap, features_detail::bestBitDistanceKernel())) {
#ifdef ZOMRA_X86_BIT_KERNELS
        case features_detail::BitDistanceKernel::Avx512: nearestBitsAvx512(job); break;
        case features_detail::BitDistanceKernel::Popcnt: nearestBitsPopcnt(job); break;
#endif
        default: nearestBitsPortable(job); break;
        }
        const double none = std::numeric_limits<double>::infinity();
        for (std::size_t q = 0; q < found.size(); ++q) {
            Nearest& n = nearest[q];
            n.best = found[q].best == kNoBits ? none : double(found[q].best);
            n.second = found[q].second == kNoBits ? none : double(found[q].second);
            n.index = found[q].index;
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
        std::array<float, kBlock> normsA, best, second;
        std::array<std::int32_t, kBlock> index;
        for (int q0 = 0; q0 < a.rows(); q0 += kBlock) {
            const int n = std::min(kBlock, a.rows() - q0);
            dots.noalias() = ma.middleRows(q0, n) * mb.transpose();
            for (int i = 0; i < n; ++i) {
                normsA[std::size_t(i)] = ma.row(q0 + i).squaredNorm();
                best[std::size_t(i)] = second[std::size_t(i)] = std::numeric_limits<float>::infinity();
                index[std::size_t(i)] = -1;
            }
            // Candidate by candidate: column t of `dots` holds its products
            // with the block's queries.
            for (int t = 0; t < b.rows(); ++t)
                offerFloatColumn(dots.data() + std::size_t(t) * std::size_t(n), normsA.data(), normsB[t], t, n,
                                 best.data(), second.data(), index.data());
            for (int i = 0; i < n; ++i) {
                Nearest& near = nearest[std::size_t(q0 + i)];
                near.best = std::sqrt(double(best[std::size_t(i)]));
                near.second = std::sqrt(double(second[std::size_t(i)]));
                near.index = index[std::size_t(i)];
            }
        }
    }

    // Offers candidate t to the n queries of a block: its squared distance
    // to query i is max(0, |a_i|^2 + |b_t|^2 - 2 a_i.b_t) in float, the
    // nearest and second nearest move as in Nearest::offer (squared
    // distances order as the distances do).
    static void offerFloatColumn(const float* dots, const float* normsA, float normB, int t, int n, float* best,
                                 float* second, std::int32_t* index)
    {
        int i = 0;
#ifdef __SSE2__
        const __m128 zero = _mm_setzero_ps(), two = _mm_set1_ps(2.0f), nb = _mm_set1_ps(normB);
        const __m128i tv = _mm_set1_epi32(t);
        for (; i + 4 <= n; i += 4) {
            const __m128 e =
                _mm_sub_ps(_mm_add_ps(_mm_loadu_ps(normsA + i), nb), _mm_mul_ps(two, _mm_loadu_ps(dots + i)));
            // e > 0 ? e : 0, as std::max(0.0f, e): NaN and -0 give 0.
            const __m128 d = _mm_max_ps(e, zero);
            const __m128 b = _mm_loadu_ps(best + i);
            // second = min(second, max(best, d)); best = min(d, best); the
            // index moves where d < best.
            _mm_storeu_ps(second + i, _mm_min_ps(_mm_max_ps(b, d), _mm_loadu_ps(second + i)));
            _mm_storeu_ps(best + i, _mm_min_ps(d, b));
            const __m128i lower = _mm_castps_si128(_mm_cmplt_ps(d, b));
            __m128i* idx = reinterpret_cast<__m128i*>(index + i);
            _mm_storeu_si128(idx, _mm_or_si128(_mm_and_si128(lower, tv), _mm_andnot_si128(lower, _mm_loadu_si128(idx))));
        }
#endif
        for (; i < n; ++i) {
            const float d2 = std::max(0.0f, normsA[i] + normB - 2.0f * dots[i]);
            if (d2 < best[i]) {
                second[i] = best[i];
                best[i] = d2;
                index[i] = t;
            } else if (d2 < second[i]) {
                second[i] = d2;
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

    features_detail::BitDistanceKernel m_bitCap = features_detail::BitDistanceKernel::Avx512;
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

BitDistanceKernel bestBitDistanceKernel()
{
#ifdef ZOMRA_X86_BIT_KERNELS
    static const BitDistanceKernel best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vpopcntdq")
            && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
            return BitDistanceKernel::Avx512;
        return __builtin_cpu_supports("popcnt") ? BitDistanceKernel::Popcnt : BitDistanceKernel::Portable;
    }();
    return best;
#else
    return BitDistanceKernel::Portable;
#endif
}

void capBitDistanceKernel(IDescriptorMatcher& matcher, BitDistanceKernel cap)
{
    asDistFrac(matcher).capBitKernel(cap);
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
