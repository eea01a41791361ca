#include <zomra/features/FeatureHistogram.h>
#include <zomra/io/BinStreams.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using zomra::DescMat;
using zomra::FeatureHistogram;

DescMat bitStrings(int rows, unsigned seed)
{
    DescMat m(rows, 16, DescMat::U8);
    unsigned x = seed;
    for (std::size_t i = 0; i < m.bytes(); ++i) {
        x = x * 1103515245u + 12345u;
        m.data()[i] = std::uint8_t(x >> 24);
    }
    return m;
}

TEST(FeatureHistogram, DistanceBounds)
{
    FeatureHistogram empty, a, b;
    a.classify(bitStrings(500, 1));
    b.classify(bitStrings(500, 1));
    EXPECT_EQ(a.total(), 500u);
    EXPECT_EQ(a.distance(b), 0u);
    EXPECT_EQ(a.distance(empty), FeatureHistogram::kMaxDistance);
    EXPECT_EQ(empty.distance(empty), FeatureHistogram::kMaxDistance);
    EXPECT_THROW(a.classify(DescMat(3, 7, DescMat::U8)), std::invalid_argument);
}

TEST(FeatureHistogram, BinaryRoundTripAndWrongWordCount)
{
    FeatureHistogram a;
    a.classify(bitStrings(300, 4));
    const QString path = velkad::test::tempPath("hist.bin");
    {
        zomra::BinWriter w;
        ASSERT_TRUE(w.open(path));
        a.writeBin(w);
        w.write(std::uint32_t(7)); // a damaged second histogram: 7 words
        w.close();
    }
    zomra::BinReader r;
    ASSERT_TRUE(r.open(path));
    FeatureHistogram b;
    b.readBin(r);
    EXPECT_EQ(b.counts(), a.counts());
    EXPECT_EQ(b.total(), 300u);
    EXPECT_THROW(b.readBin(r), std::runtime_error);
    EXPECT_EQ(b.total(), 300u);
}

} // namespace
