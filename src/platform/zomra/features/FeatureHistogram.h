#pragma once
// A summary of one image's descriptors for judging how alike two images are.
//
// Every descriptor is assigned to the nearest of a small fixed vocabulary of
// 128-bit words (drawn once from a fixed seed, the same in every process and
// build); the histogram counts the descriptors per word. distance() is the
// L1 distance of the two normalised histograms in units of 2^-20: 0 for
// images of the same word distribution, 2^21 for disjoint ones, and 2^21
// whenever either image has no descriptor.
//
// Copyable; distinct histograms may be used from different threads.

#include <zomra/PlatformExport.h>
#include <zomra/features/DescMat.h>
#include <zomra/model/Enums.h>

#include <cstdint>
#include <vector>

namespace zomra {

class BinReader;
class BinWriter;

class ZOMRA_PLATFORM_EXPORT FeatureHistogram
{
public:
    // Number of vocabulary words.
    static constexpr int kWords = 256;
    // distance() of images that share nothing.
    static constexpr std::uint64_t kMaxDistance = std::uint64_t(2) << 20;

    explicit FeatureHistogram(DescriptorType type = DescriptorBitString);

    DescriptorType type() const { return m_type; }
    // Descriptors counted; 0 for a histogram that classified nothing.
    std::uint64_t total() const { return m_total; }
    const std::vector<std::uint32_t>& counts() const { return m_counts; }

    // Replaces the counts by those of `descriptors` (16-byte bit strings or
    // 128 floats per row). Throws std::invalid_argument for another layout.
    void classify(const DescMat& descriptors);

    std::uint64_t distance(const FeatureHistogram& other) const;

    // Binary form: word count (unsigned 32-bit), then one unsigned 32-bit
    // count per word. readBin throws std::runtime_error for a file that ends
    // early or holds another word count; the histogram is then unchanged.
    void writeBin(BinWriter& writer) const;
    void readBin(BinReader& reader);

private:
    DescriptorType m_type;
    std::uint64_t m_total = 0;
    std::vector<std::uint32_t> m_counts;
};

} // namespace zomra
