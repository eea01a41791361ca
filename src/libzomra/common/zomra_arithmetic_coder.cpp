#include "libzomra/common/zomra_arithmetic_coder.h"

#include <algorithm>
#include <stdexcept>

namespace zomra {
namespace laz {

using namespace detail;

namespace {
constexpr std::uint32_t kBitMaxCount = 1u << kBitLengthShift;
constexpr std::uint32_t kSymbolMaxCount = 1u << kSymbolLengthShift;
} // namespace

// ------------------------------------------------------------------ models

SymbolModel::SymbolModel(std::uint32_t symbols, bool decoding)
    : m_symbols(symbols)
    , m_lastSymbol(symbols - 1)
{
    if (symbols < 2 || symbols > 2048)
        throw std::invalid_argument("arithmetic model: symbol count out of range");
    if (decoding && symbols > 16) {
        std::uint32_t tableBits = 3;
        while (symbols > (1u << (tableBits + 2)))
            ++tableBits;
        m_tableSize = 1u << tableBits;
        m_tableShift = kSymbolLengthShift - tableBits;
        m_decoderTable.assign(m_tableSize + 2, 0);
    }
    m_distribution.assign(symbols, 0);
    m_symbolCount.assign(symbols, 1);
    reset();
}

void SymbolModel::reset()
{
    std::fill(m_symbolCount.begin(), m_symbolCount.end(), 1u);
    m_totalCount = 0;
    m_updateCycle = m_symbols;
    update();
    m_symbolsUntilUpdate = m_updateCycle = (m_symbols + 6) >> 1;
}

void SymbolModel::update()
{
    // Halve the counts once their total passes the limit, so the model
    // keeps adapting.
    if ((m_totalCount += m_updateCycle) > kSymbolMaxCount) {
        m_totalCount = 0;
        for (std::uint32_t& c : m_symbolCount) {
            c = (c + 1) >> 1;
            m_totalCount += c;
        }
    }
    const std::uint32_t scale = 0x80000000u / m_totalCount;
    std::uint32_t sum = 0;
    if (m_tableSize == 0) {
        for (std::uint32_t k = 0; k < m_symbols; ++k) {
            m_distribution[k] = (scale * sum) >> (31 - kSymbolLengthShift);
            sum += m_symbolCount[k];
        }
    } else {
        std::uint32_t s = 0;
        for (std::uint32_t k = 0; k < m_symbols; ++k) {
            m_distribution[k] = (scale * sum) >> (31 - kSymbolLengthShift);
            sum += m_symbolCount[k];
            const std::uint32_t w = m_distribution[k] >> m_tableShift;
            while (s < w)
                m_decoderTable[++s] = k - 1;
        }
        m_decoderTable[0] = 0;
        while (s <= m_tableSize)
            m_decoderTable[++s] = m_symbols - 1;
    }
    m_updateCycle = (5 * m_updateCycle) >> 2;
    const std::uint32_t maxCycle = (m_symbols + 6) << 3;
    if (m_updateCycle > maxCycle)
        m_updateCycle = maxCycle;
    m_symbolsUntilUpdate = m_updateCycle;
}

void BitModel::reset()
{
    m_bit0Count = 1;
    m_bitCount = 2;
    m_bit0Prob = 1u << (kBitLengthShift - 1);
    m_updateCycle = m_bitsUntilUpdate = 4;
}

void BitModel::update()
{
    if ((m_bitCount += m_updateCycle) > kBitMaxCount) {
        m_bitCount = (m_bitCount + 1) >> 1;
        m_bit0Count = (m_bit0Count + 1) >> 1;
        if (m_bit0Count == m_bitCount)
            ++m_bitCount;
    }
    const std::uint32_t scale = 0x80000000u / m_bitCount;
    m_bit0Prob = (m_bit0Count * scale) >> (31 - kBitLengthShift);
    m_updateCycle = (5 * m_updateCycle) >> 2;
    if (m_updateCycle > 64)
        m_updateCycle = 64;
    m_bitsUntilUpdate = m_updateCycle;
}

// ----------------------------------------------------------------- encoder

void ArithmeticEncoder::propagateCarry()
{
    // The bytes already written form one big number; add 1 at its end.
    std::size_t i = m_out.size();
    while (i > m_start) {
        --i;
        if (m_out[i] != 0xFF) {
            ++m_out[i];
            return;
        }
        m_out[i] = 0;
    }
}

void ArithmeticEncoder::done()
{
    const std::uint32_t before = m_base;
    bool anotherByte = true;
    if (m_length > 2 * kMinLength) {
        m_base += kMinLength;
        m_length = kMinLength >> 1;
    } else {
        m_base += kMinLength >> 1;
        m_length = kMinLength >> 9;
        anotherByte = false;
    }
    if (before > m_base)
        propagateCarry();
    renormalise();
    // The decoder reads four bytes ahead: pad so that it reads exactly the
    // stream's bytes.
    m_out.push_back(0);
    m_out.push_back(0);
    if (anotherByte)
        m_out.push_back(0);
}

// ----------------------------------------------------------------- decoder

ArithmeticDecoder::ArithmeticDecoder(const std::uint8_t* data, std::size_t size)
    : m_begin(data)
    , m_pos(data)
    , m_end(data + size)
{
    for (int i = 0; i < 4; ++i)
        m_value = (m_value << 8) | nextByte();
}

std::uint32_t ArithmeticDecoder::decodeSymbol(SymbolModel& m)
{
    std::uint32_t sym = 0;
    std::uint32_t x = 0;
    std::uint32_t y = m_length;
    m_length >>= kSymbolLengthShift;
    if (!m.m_decoderTable.empty()) {
        const std::uint32_t dv = m_value / m_length;
        std::uint32_t t = dv >> m.m_tableShift;
        if (t > m.m_tableSize) // only a damaged stream gets here
            t = m.m_tableSize;
        sym = m.m_decoderTable[t];
        std::uint32_t n = m.m_decoderTable[t + 1] + 1;
        while (n > sym + 1) {
            const std::uint32_t k = (sym + n) >> 1;
            if (m.m_distribution[k] > dv)
                n = k;
            else
                sym = k;
        }
        x = m.m_distribution[sym] * m_length;
        if (sym != m.m_lastSymbol)
            y = m.m_distribution[sym + 1] * m_length;
    } else {
        std::uint32_t n = m.m_symbols;
        std::uint32_t k = n >> 1;
        do {
            const std::uint32_t z = m_length * m.m_distribution[k];
            if (z > m_value) {
                n = k;
                y = z;
            } else {
                sym = k;
                x = z;
            }
        } while ((k = (sym + n) >> 1) != sym);
    }
    m_value -= x;
    m_length = y - x;
    if (m_length < kMinLength)
        renormalise();
    ++m.m_symbolCount[sym];
    if (--m.m_symbolsUntilUpdate == 0)
        m.update();
    return sym;
}

// ------------------------------------------------------------ integer coder

IntegerCoder::IntegerCoder(std::uint32_t bits, std::uint32_t contexts, bool decoding, std::uint32_t bitsHigh,
                           std::uint32_t range)
    : m_bitsHigh(bitsHigh)
{
    if (range != 0) {
        m_corrRange = range;
        while (range) {
            range >>= 1;
            ++m_corrBits;
        }
        if (m_corrRange == (1u << (m_corrBits - 1)))
            --m_corrBits;
        m_corrMin = -static_cast<std::int32_t>(m_corrRange / 2);
        m_corrMax = static_cast<std::int32_t>(m_corrMin + m_corrRange - 1);
    } else if (bits > 0 && bits < 32) {
        m_corrBits = bits;
        m_corrRange = 1u << bits;
        m_corrMin = -static_cast<std::int32_t>(m_corrRange / 2);
        m_corrMax = static_cast<std::int32_t>(m_corrMin + m_corrRange - 1);
    } else {
        m_corrBits = 32;
        m_corrRange = 0;
        m_corrMin = INT32_MIN;
        m_corrMax = INT32_MAX;
    }
    m_bitsModels.reserve(contexts);
    for (std::uint32_t i = 0; i < contexts; ++i)
        m_bitsModels.emplace_back(m_corrBits + 1, decoding);
    m_correctors.reserve(m_corrBits);
    for (std::uint32_t k = 1; k <= m_corrBits; ++k)
        m_correctors.emplace_back(k <= m_bitsHigh ? 1u << k : 1u << m_bitsHigh, decoding);
}

void IntegerCoder::reset()
{
    for (SymbolModel& m : m_bitsModels)
        m.reset();
    m_zeroCorrector.reset();
    for (SymbolModel& m : m_correctors)
        m.reset();
    m_k = 0;
}

void IntegerCoder::compress(ArithmeticEncoder& enc, std::int32_t predicted, std::int32_t real, std::uint32_t context)
{
    // Differences wrap around in the value range.
    auto corr = static_cast<std::int32_t>(static_cast<std::uint32_t>(real) - static_cast<std::uint32_t>(predicted));
    if (corr < m_corrMin)
        corr = static_cast<std::int32_t>(static_cast<std::uint32_t>(corr) + m_corrRange);
    else if (corr > m_corrMax)
        corr = static_cast<std::int32_t>(static_cast<std::uint32_t>(corr) - m_corrRange);

    // k: the bit count such that corr lies in [-(2^k - 1), 2^k].
    std::uint32_t c1 = corr <= 0 ? 0u - static_cast<std::uint32_t>(corr) : static_cast<std::uint32_t>(corr) - 1u;
    m_k = 0;
    while (c1) {
        c1 >>= 1;
        ++m_k;
    }
    enc.encodeSymbol(m_bitsModels[context], m_k);
    if (m_k == 0) {
        enc.encodeBit(m_zeroCorrector, static_cast<std::uint32_t>(corr));
        return;
    }
    if (m_k >= 32)
        return; // only the minimum integer has 32 bits; its bit count says it all
    // Negative corrections to [0, 2^(k-1)), positive ones to [2^(k-1), 2^k).
    std::uint32_t c = corr < 0 ? static_cast<std::uint32_t>(corr + static_cast<std::int32_t>((1u << m_k) - 1))
                               : static_cast<std::uint32_t>(corr - 1);
    if (m_k <= m_bitsHigh) {
        enc.encodeSymbol(m_correctors[m_k - 1], c);
    } else {
        const std::uint32_t lowBits = m_k - m_bitsHigh;
        const std::uint32_t low = c & ((1u << lowBits) - 1u);
        enc.encodeSymbol(m_correctors[m_k - 1], c >> lowBits);
        enc.writeBits(lowBits, low);
    }
}

std::int32_t IntegerCoder::decompress(ArithmeticDecoder& dec, std::int32_t predicted, std::uint32_t context)
{
    std::int32_t corr;
    m_k = dec.decodeSymbol(m_bitsModels[context]);
    if (m_k == 0) {
        corr = static_cast<std::int32_t>(dec.decodeBit(m_zeroCorrector));
    } else if (m_k >= 32) {
        corr = m_corrMin;
    } else {
        std::uint32_t c;
        if (m_k <= m_bitsHigh) {
            c = dec.decodeSymbol(m_correctors[m_k - 1]);
        } else {
            const std::uint32_t lowBits = m_k - m_bitsHigh;
            c = dec.decodeSymbol(m_correctors[m_k - 1]);
            c = (c << lowBits) | dec.readBits(lowBits);
        }
        if (c >= (1u << (m_k - 1)))
            corr = static_cast<std::int32_t>(c + 1u);
        else
            corr = static_cast<std::int32_t>(c - ((1u << m_k) - 1u));
    }
    auto real = static_cast<std::int32_t>(static_cast<std::uint32_t>(predicted) + static_cast<std::uint32_t>(corr));
    if (real < 0)
        real = static_cast<std::int32_t>(static_cast<std::uint32_t>(real) + m_corrRange);
    else if (static_cast<std::uint32_t>(real) >= m_corrRange && m_corrRange != 0)
        real = static_cast<std::int32_t>(static_cast<std::uint32_t>(real) - m_corrRange);
    return real;
}

} // namespace laz
} // namespace zomra
