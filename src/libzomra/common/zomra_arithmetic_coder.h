#pragma once
// Adaptive arithmetic coding of the LAZ point compression: a 32-bit range
// coder with carry propagation, adaptive models of n symbols and of one bit,
// raw bits, and the integer coder that codes a value as its correction of a
// prediction (bit count first, then the bits).
//
// Encoder and decoder must make exactly the same model updates; every stream
// that one of them writes is read back bit for bit by the other. The decoder
// reads from a bounded byte range: reading past its end yields zero bytes and
// raises overrun(), so a damaged stream gives wrong values but never reads
// outside its buffer or loops without end.
//
// Not thread-safe per object; separate objects share nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zomra {
namespace laz {

// Adaptive model of symbols 0..n-1 (2 <= n <= 2048). A model used for
// decoding keeps a look-up table that speeds up the symbol search.
class SymbolModel {
public:
    SymbolModel(std::uint32_t symbols, bool decoding);
    // Back to the state after construction (equal counts).
    void reset();
    std::uint32_t symbols() const { return m_symbols; }

private:
    friend class ArithmeticEncoder;
    friend class ArithmeticDecoder;
    void update();

    std::uint32_t m_symbols;
    std::uint32_t m_lastSymbol;
    std::uint32_t m_totalCount = 0;
    std::uint32_t m_updateCycle = 0;
    std::uint32_t m_symbolsUntilUpdate = 0;
    std::uint32_t m_tableSize = 0;
    std::uint32_t m_tableShift = 0;
    std::vector<std::uint32_t> m_distribution;
    std::vector<std::uint32_t> m_symbolCount;
    std::vector<std::uint32_t> m_decoderTable;
};

// Adaptive model of one bit.
class BitModel {
public:
    BitModel() { reset(); }
    void reset();

private:
    friend class ArithmeticEncoder;
    friend class ArithmeticDecoder;
    void update();

    std::uint32_t m_bit0Count = 1;
    std::uint32_t m_bitCount = 2;
    std::uint32_t m_bit0Prob = 0;
    std::uint32_t m_updateCycle = 4;
    std::uint32_t m_bitsUntilUpdate = 4;
};

namespace detail {
constexpr std::uint32_t kMinLength = 0x01000000u;
constexpr std::uint32_t kMaxLength = 0xFFFFFFFFu;
constexpr std::uint32_t kBitLengthShift = 13;
constexpr std::uint32_t kSymbolLengthShift = 15;
} // namespace detail

// Appends the coded stream to a byte vector. done() ends the stream; its
// bytes are complete only after that.
class ArithmeticEncoder {
public:
    explicit ArithmeticEncoder(std::vector<std::uint8_t>& out) : m_out(out), m_start(out.size()) {}

    void encodeBit(BitModel& m, std::uint32_t bit)
    {
        const std::uint32_t x = m.m_bit0Prob * (m_length >> detail::kBitLengthShift);
        if (bit == 0) {
            m_length = x;
            ++m.m_bit0Count;
        } else {
            const std::uint32_t before = m_base;
            m_base += x;
            m_length -= x;
            if (before > m_base)
                propagateCarry();
        }
        if (m_length < detail::kMinLength)
            renormalise();
        if (--m.m_bitsUntilUpdate == 0)
            m.update();
    }

    void encodeSymbol(SymbolModel& m, std::uint32_t sym)
    {
        const std::uint32_t before = m_base;
        if (sym == m.m_lastSymbol) {
            const std::uint32_t x = m.m_distribution[sym] * (m_length >> detail::kSymbolLengthShift);
            m_base += x;
            m_length -= x;
        } else {
            m_length >>= detail::kSymbolLengthShift;
            const std::uint32_t x = m.m_distribution[sym] * m_length;
            m_base += x;
            m_length = m.m_distribution[sym + 1] * m_length - x;
        }
        if (before > m_base)
            propagateCarry();
        if (m_length < detail::kMinLength)
            renormalise();
        ++m.m_symbolCount[sym];
        if (--m.m_symbolsUntilUpdate == 0)
            m.update();
    }

    // The lower `bits` bits of value (1 <= bits <= 32) with equal odds.
    void writeBits(std::uint32_t bits, std::uint32_t value)
    {
        if (bits > 19) {
            writeShort(static_cast<std::uint16_t>(value & 0xFFFFu));
            value >>= 16;
            bits -= 16;
        }
        const std::uint32_t before = m_base;
        m_length >>= bits;
        m_base += value * m_length;
        if (before > m_base)
            propagateCarry();
        if (m_length < detail::kMinLength)
            renormalise();
    }
    void writeShort(std::uint16_t value)
    {
        const std::uint32_t before = m_base;
        m_length >>= 16;
        m_base += value * m_length;
        if (before > m_base)
            propagateCarry();
        if (m_length < detail::kMinLength)
            renormalise();
    }
    void writeInt(std::uint32_t value)
    {
        writeShort(static_cast<std::uint16_t>(value & 0xFFFFu));
        writeShort(static_cast<std::uint16_t>(value >> 16));
    }

    // Ends the stream: the final bytes that fix the interval, then the
    // padding that the decoder's look-ahead reads.
    void done();

private:
    void propagateCarry();
    void renormalise()
    {
        do {
            m_out.push_back(static_cast<std::uint8_t>(m_base >> 24));
            m_base <<= 8;
        } while ((m_length <<= 8) < detail::kMinLength);
    }

    std::vector<std::uint8_t>& m_out;
    std::size_t m_start;
    std::uint32_t m_base = 0;
    std::uint32_t m_length = detail::kMaxLength;
};

// Reads a stream written by ArithmeticEncoder from [data, data + size).
class ArithmeticDecoder {
public:
    // Starts decoding (reads the first four bytes).
    ArithmeticDecoder(const std::uint8_t* data, std::size_t size);

    std::uint32_t decodeBit(BitModel& m)
    {
        const std::uint32_t x = m.m_bit0Prob * (m_length >> detail::kBitLengthShift);
        const std::uint32_t bit = m_value >= x ? 1u : 0u;
        if (bit == 0) {
            m_length = x;
            ++m.m_bit0Count;
        } else {
            m_value -= x;
            m_length -= x;
        }
        if (m_length < detail::kMinLength)
            renormalise();
        if (--m.m_bitsUntilUpdate == 0)
            m.update();
        return bit;
    }

    std::uint32_t decodeSymbol(SymbolModel& m);

    std::uint32_t readBits(std::uint32_t bits)
    {
        if (bits > 19) {
            const std::uint32_t low = readShort();
            return (readBits(bits - 16) << 16) | low;
        }
        m_length >>= bits;
        const std::uint32_t value = m_value / m_length;
        m_value -= m_length * value;
        if (m_length < detail::kMinLength)
            renormalise();
        return value;
    }
    std::uint32_t readShort()
    {
        m_length >>= 16;
        const std::uint32_t value = m_value / m_length;
        m_value -= m_length * value;
        if (m_length < detail::kMinLength)
            renormalise();
        return value;
    }
    std::uint32_t readInt()
    {
        const std::uint32_t low = readShort();
        return (readShort() << 16) | low;
    }

    // The stream asked for bytes beyond its end.
    bool overrun() const { return m_overrun; }
    // Bytes taken from the stream so far (those beyond the end not counted).
    std::size_t consumed() const { return static_cast<std::size_t>(m_pos - m_begin); }

private:
    std::uint8_t nextByte()
    {
        if (m_pos < m_end)
            return *m_pos++;
        m_overrun = true;
        return 0;
    }
    void renormalise()
    {
        do {
            m_value = (m_value << 8) | nextByte();
        } while ((m_length <<= 8) < detail::kMinLength);
    }

    const std::uint8_t* m_begin;
    const std::uint8_t* m_pos;
    const std::uint8_t* m_end;
    bool m_overrun = false;
    std::uint32_t m_value = 0;
    std::uint32_t m_length = detail::kMaxLength;
};

// Codes integers of `bits` bits (1..32) as corrections of a prediction, with
// `contexts` separate models for the correction's bit count. Corrections of
// more than bitsHigh bits send their low bits raw. A non-zero range replaces
// the bit width by the value range [0, range).
class IntegerCoder {
public:
    IntegerCoder(std::uint32_t bits, std::uint32_t contexts, bool decoding, std::uint32_t bitsHigh = 8,
                 std::uint32_t range = 0);
    void reset();

    void compress(ArithmeticEncoder& enc, std::int32_t predicted, std::int32_t real, std::uint32_t context);
    std::int32_t decompress(ArithmeticDecoder& dec, std::int32_t predicted, std::uint32_t context);
    // The bit count of the last coded correction.
    std::uint32_t k() const { return m_k; }

private:
    std::uint32_t m_bitsHigh;
    std::uint32_t m_corrBits = 0;
    std::uint32_t m_corrRange = 0;
    std::int32_t m_corrMin = 0;
    std::int32_t m_corrMax = 0;
    std::uint32_t m_k = 0;
    std::vector<SymbolModel> m_bitsModels;      // one per context: the correction's bit count
    BitModel m_zeroCorrector;                   // corrections 0 and 1
    std::vector<SymbolModel> m_correctors;      // index k-1: corrections of k bits
};

} // namespace laz
} // namespace zomra
