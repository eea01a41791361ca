#include "libzomra/common/zomra_arithmetic_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace zomra::laz;

// One coding operation of a scripted stream, replayed by the decoder.
struct Op {
    enum Kind { Bit, Symbol, RawBits, Short, Int, Integer16, Integer32, IntegerRange } kind;
    std::uint32_t model;   // model or context index
    std::uint32_t bits;    // raw bit count
    std::int32_t predicted;
    std::int32_t value;
};

struct Models {
    explicit Models(bool decoding)
    {
        for (std::uint32_t n : {2u, 3u, 16u, 17u, 64u, 256u, 516u, 2048u})
            symbols.emplace_back(n, decoding);
        bits.resize(3);
    }
    std::vector<SymbolModel> symbols;
    std::vector<BitModel> bits;
};

// A stream that mixes every kind of operation with skewed and uniform
// values, so models adapt, rescale and the coder carries and renormalises.
std::vector<Op> script(std::uint32_t seed, std::size_t count)
{
    std::mt19937 rng(seed);
    std::vector<Op> ops;
    const std::uint32_t sizes[] = {2u, 3u, 16u, 17u, 64u, 256u, 516u, 2048u};
    for (std::size_t i = 0; i < count; ++i) {
        Op op{};
        op.kind = static_cast<Op::Kind>(rng() % 8);
        switch (op.kind) {
        case Op::Bit:
            op.model = rng() % 3;
            op.value = (rng() % 10) < 8 ? 0 : 1; // mostly zeros
            break;
        case Op::Symbol: {
            op.model = rng() % 8;
            const std::uint32_t n = sizes[op.model];
            // Skewed: small symbols far more often, and the last one sometimes.
            const std::uint32_t r = rng() % 16;
            op.value = static_cast<std::int32_t>(r < 10 ? rng() % std::min(n, 4u) : r < 12 ? n - 1 : rng() % n);
            break;
        }
        case Op::RawBits:
            op.bits = 1 + rng() % 32;
            op.value = static_cast<std::int32_t>(op.bits == 32 ? rng() : rng() & ((1u << op.bits) - 1u));
            break;
        case Op::Short:
            op.value = static_cast<std::int32_t>(rng() & 0xFFFFu);
            break;
        case Op::Int:
            op.value = static_cast<std::int32_t>(rng());
            break;
        case Op::Integer16:
            op.model = rng() % 4;
            op.predicted = static_cast<std::int32_t>(rng() & 0xFFFFu);
            op.value = static_cast<std::int32_t>((rng() % 4 == 0) ? rng() & 0xFFFFu
                                                                  : (op.predicted + rng() % 7) & 0xFFFF);
            break;
        case Op::Integer32: {
            op.model = rng() % 2;
            const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max(), 0, -1, 1};
            op.predicted = rng() % 5 == 0 ? extremes[rng() % 5] : static_cast<std::int32_t>(rng() % 2001) - 1000;
            const std::uint32_t r = rng() % 6;
            op.value = r == 0   ? extremes[rng() % 5]
                       : r == 1 ? static_cast<std::int32_t>(rng())
                                : op.predicted + static_cast<std::int32_t>(rng() % 41) - 20;
            break;
        }
        case Op::IntegerRange:
            op.model = 0;
            op.predicted = static_cast<std::int32_t>(rng() % 1000);
            op.value = static_cast<std::int32_t>(rng() % 1000);
            break;
        }
        ops.push_back(op);
    }
    return ops;
}

struct Coders {
    explicit Coders(bool decoding)
        : models(decoding)
        , i16(16, 4, decoding)
        , i32(32, 2, decoding)
        , range(0, 1, decoding, 8, 1000)
    {
    }
    Models models;
    IntegerCoder i16;
    IntegerCoder i32;
    IntegerCoder range;
};

std::vector<std::uint8_t> encode(const std::vector<Op>& ops)
{
    std::vector<std::uint8_t> bytes;
    ArithmeticEncoder enc(bytes);
    Coders c(false);
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::Bit: enc.encodeBit(c.models.bits[op.model], static_cast<std::uint32_t>(op.value)); break;
        case Op::Symbol: enc.encodeSymbol(c.models.symbols[op.model], static_cast<std::uint32_t>(op.value)); break;
        case Op::RawBits: enc.writeBits(op.bits, static_cast<std::uint32_t>(op.value)); break;
        case Op::Short: enc.writeShort(static_cast<std::uint16_t>(op.value)); break;
        case Op::Int: enc.writeInt(static_cast<std::uint32_t>(op.value)); break;
        case Op::Integer16: c.i16.compress(enc, op.predicted, op.value, op.model); break;
        case Op::Integer32: c.i32.compress(enc, op.predicted, op.value, op.model); break;
        case Op::IntegerRange: c.range.compress(enc, op.predicted, op.value, 0); break;
        }
    }
    enc.done();
    return bytes;
}

// Decodes the script's operations; returns how many came back equal.
std::size_t decodeAndCount(const std::vector<Op>& ops, const std::vector<std::uint8_t>& bytes, bool* overrun,
                           std::size_t* consumed)
{
    ArithmeticDecoder dec(bytes.data(), bytes.size());
    Coders c(true);
    std::size_t equal = 0;
    for (const Op& op : ops) {
        std::int64_t got = 0;
        switch (op.kind) {
        case Op::Bit: got = dec.decodeBit(c.models.bits[op.model]); break;
        case Op::Symbol: got = dec.decodeSymbol(c.models.symbols[op.model]); break;
        case Op::RawBits: got = static_cast<std::int32_t>(dec.readBits(op.bits)); break;
        case Op::Short: got = dec.readShort(); break;
        case Op::Int: got = static_cast<std::int32_t>(dec.readInt()); break;
        case Op::Integer16: got = c.i16.decompress(dec, op.predicted, op.model); break;
        case Op::Integer32: got = c.i32.decompress(dec, op.predicted, op.model); break;
        case Op::IntegerRange: got = c.range.decompress(dec, op.predicted, 0); break;
        }
        equal += got == op.value ? 1 : 0;
    }
    *overrun = dec.overrun();
    *consumed = dec.consumed();
    return equal;
}

TEST(ArithmeticCoder, EveryOperationComesBackAndTheStreamIsReadToItsLastByte)
{
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const std::vector<Op> ops = script(seed, 60000);
        const std::vector<std::uint8_t> bytes = encode(ops);
        bool overrun = true;
        std::size_t consumed = 0;
        EXPECT_EQ(decodeAndCount(ops, bytes, &overrun, &consumed), ops.size()) << "seed " << seed;
        EXPECT_FALSE(overrun);
        // The end padding makes the decoder take exactly the written bytes,
        // which is what lets a reader check a chunk's length.
        EXPECT_EQ(consumed, bytes.size());
    }
    // A stream without operations still ends properly.
    bool overrun = true;
    std::size_t consumed = 0;
    const std::vector<std::uint8_t> empty = encode({});
    EXPECT_EQ(decodeAndCount({}, empty, &overrun, &consumed), 0u);
    EXPECT_FALSE(overrun);
    EXPECT_EQ(consumed, empty.size());
}

TEST(ArithmeticCoder, SkewedSymbolsCostFewBits)
{
    // An adaptive model must learn a near-constant source: 100000 zeros of
    // a 256-symbol model take far less than a byte each.
    std::vector<std::uint8_t> bytes;
    ArithmeticEncoder enc(bytes);
    SymbolModel m(256, false);
    for (int i = 0; i < 100000; ++i)
        enc.encodeSymbol(m, i % 1000 == 0 ? 7 : 0);
    enc.done();
    EXPECT_LT(bytes.size(), 1000u);
}

TEST(ArithmeticCoder, DamagedStreamsEndWithinTheirBytes)
{
    const std::vector<Op> ops = script(7, 20000);
    const std::vector<std::uint8_t> bytes = encode(ops);

    // Cut short: the decoder notices that it ran past the end.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    bool overrun = false;
    std::size_t consumed = 0;
    decodeAndCount(ops, cut, &overrun, &consumed);
    EXPECT_TRUE(overrun);
    EXPECT_EQ(consumed, cut.size());

    // Random bytes, also all 0xFF: any values come out, but the decoder
    // stays inside its buffer and finishes.
    std::mt19937 rng(11);
    std::vector<std::uint8_t> noise(4096);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());
    const std::vector<std::uint8_t> ones(4096, 0xFF);
    const std::vector<std::uint8_t>* garbages[] = {&noise, &ones};
    for (const std::vector<std::uint8_t>* garbage : garbages) {
        decodeAndCount(ops, *garbage, &overrun, &consumed);
        EXPECT_LE(consumed, garbage->size());
    }
    decodeAndCount(ops, {}, &overrun, &consumed);
    EXPECT_TRUE(overrun);
}

} // namespace
