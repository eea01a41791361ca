#include "zomra/features/FeatureHistogram.h"

#include "zomra/features/DescriptorProjection.h"
#include "zomra/io/BinStreams.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zomra {

using namespace features_detail;

namespace {

int nearestWord(const std::uint8_t* bits)
{
    const auto& words = vocabulary();
    std::uint64_t lo, hi;
    std::memcpy(&lo, bits, 8);
    std::memcpy(&hi, bits + 8, 8);
    int best = 0;
    int bestDistance = 129;
    for (int w = 0; w < FeatureHistogram::kWords; ++w) {
        const int d = __builtin_popcountll(lo ^ words[std::size_t(w)][0])
                      + __builtin_popcountll(hi ^ words[std::size_t(w)][1]);
        if (d < bestDistance) {
            bestDistance = d;
            best = w;
        }
    }
    return best;
}

} // namespace

FeatureHistogram::FeatureHistogram(DescriptorType type) : m_type(type), m_counts(kWords, 0u) {}

void FeatureHistogram::classify(const DescMat& descriptors)
{
    const bool bits = descriptors.type() == DescMat::U8 && descriptors.cols() == kBitBytes;
    const bool floats = descriptors.type() == DescMat::F32 && descriptors.cols() == kFloatWords;
    if (!descriptors.empty() && !bits && !floats)
        throw std::invalid_argument("feature histogram: descriptors of " + std::to_string(descriptors.cols())
                                    + " columns of type " + std::to_string(int(descriptors.type())));
    std::vector<std::uint32_t> counts(kWords, 0u);
    std::uint8_t projected[kBitBytes];
    for (int r = 0; r < descriptors.rows(); ++r) {
        const std::uint8_t* code = descriptors.rowU8(r);
        if (floats) {
            projectToBits(descriptors.rowF32(r), projected);
            code = projected;
        }
        ++counts[std::size_t(nearestWord(code))];
    }
    m_counts.swap(counts);
    m_total = std::uint64_t(descriptors.rows());
}

std::uint64_t FeatureHistogram::distance(const FeatureHistogram& other) const
{
    if (m_total == 0 || other.m_total == 0)
        return kMaxDistance;
    double sum = 0.0;
    const double a = double(m_total);
    const double b = double(other.m_total);
    for (std::size_t w = 0; w < m_counts.size() && w < other.m_counts.size(); ++w)
        sum += std::abs(double(m_counts[w]) / a - double(other.m_counts[w]) / b);
    const double scaled = std::round(sum * double(1u << 20));
    return scaled >= double(kMaxDistance) ? kMaxDistance : std::uint64_t(scaled);
}

void FeatureHistogram::writeBin(BinWriter& writer) const
{
    writer.write(std::uint32_t(m_counts.size()));
    writer.writeBytes(m_counts.data(), m_counts.size() * sizeof(std::uint32_t));
}

void FeatureHistogram::readBin(BinReader& reader)
{
    const std::uint32_t words = reader.readUInt32();
    if (words != std::uint32_t(kWords))
        throw std::runtime_error("feature histogram of " + std::to_string(words) + " words, expected "
                                 + std::to_string(kWords));
    std::vector<std::uint32_t> counts;
    reader.readVector(counts, words);
    std::uint64_t total = 0;
    for (std::uint32_t c : counts)
        total += c;
    m_counts.swap(counts);
    m_total = total;
}

} // namespace zomra
