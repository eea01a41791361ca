#include "libzomra/common/zomra_laz_items.h"

#include "libzomra/common/zomra_arithmetic_coder.h"
#include "libzomra/common/zomra_laz_bytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zomra {
namespace laz {
namespace {

constexpr std::uint16_t kPoint10Size = 20;

// Median of the last five values, kept sorted as they stream in.
class Median5 {
public:
    void init()
    {
        m_values.fill(0);
        m_high = true;
    }
    std::int32_t get() const { return m_values[2]; }
    void add(std::int32_t v)
    {
        auto& a = m_values;
        if (m_high) {
            if (v < a[2]) {
                a[4] = a[3];
                a[3] = a[2];
                if (v < a[0]) {
                    a[2] = a[1];
                    a[1] = a[0];
                    a[0] = v;
                } else if (v < a[1]) {
                    a[2] = a[1];
                    a[1] = v;
                } else {
                    a[2] = v;
                }
            } else {
                if (v < a[3]) {
                    a[4] = a[3];
                    a[3] = v;
                } else {
                    a[4] = v;
                }
                m_high = false;
            }
        } else {
            if (a[2] < v) {
                a[0] = a[1];
                a[1] = a[2];
                if (a[4] < v) {
                    a[2] = a[3];
                    a[3] = a[4];
                    a[4] = v;
                } else if (a[3] < v) {
                    a[2] = a[3];
                    a[3] = v;
                } else {
                    a[2] = v;
                }
            } else {
                if (a[1] < v) {
                    a[0] = a[1];
                    a[1] = v;
                } else {
                    a[0] = v;
                }
                m_high = true;
            }
        }
    }

private:
    std::array<std::int32_t, 5> m_values{};
    bool m_high = true;
};

// Which of the 16 predictor sets a point uses, by number of returns (row)
// and return number (column); and how far the return lies from the last.
const std::uint8_t kReturnMap[8][8] = {
    {15, 14, 13, 12, 11, 10, 9, 8},  {14, 0, 1, 3, 6, 10, 10, 9},  {13, 1, 2, 4, 7, 11, 11, 10},
    {12, 3, 4, 5, 8, 12, 12, 11},    {11, 6, 7, 8, 9, 13, 13, 12}, {10, 10, 11, 12, 13, 14, 14, 13},
    {9, 10, 11, 12, 13, 14, 15, 14}, {8, 9, 10, 11, 12, 13, 14, 15}};
const std::uint8_t kReturnLevel[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 1, 2, 3, 4, 5, 6}, {2, 1, 0, 1, 2, 3, 4, 5}, {3, 2, 1, 0, 1, 2, 3, 4},
    {4, 3, 2, 1, 0, 1, 2, 3}, {5, 4, 3, 2, 1, 0, 1, 2}, {6, 5, 4, 3, 2, 1, 0, 1}, {7, 6, 5, 4, 3, 2, 1, 0}};

std::uint32_t evenBelow(std::uint32_t k, std::uint32_t cap) { return k < cap ? (k & ~1u) : cap; }

// The 20-byte core record: X, Y, Z (int32), intensity (uint16), return
// bits, classification, scan angle, user data (bytes), point source (uint16).
class Point10Coder final : public ItemCoder {
public:
    explicit Point10Coder(bool decoding)
        : m_decoding(decoding)
        , m_changed(64, decoding)
        , m_scanAngle{SymbolModel(256, decoding), SymbolModel(256, decoding)}
        , m_intensity(16, 4, decoding)
        , m_pointSource(16, 1, decoding)
        , m_dx(32, 2, decoding)
        , m_dy(32, 22, decoding)
        , m_dz(32, 20, decoding)
    {
    }

    void init(const std::uint8_t* item) override
    {
        for (int i = 0; i < 16; ++i) {
            m_xDiff[i].init();
            m_yDiff[i].init();
            m_lastIntensity[i] = 0;
        }
        std::fill(std::begin(m_lastHeight), std::end(m_lastHeight), 0);
        m_changed.reset();
        m_scanAngle[0].reset();
        m_scanAngle[1].reset();
        for (auto* table : {&m_bitByte, &m_classification, &m_userData})
            for (auto& m : *table)
                if (m)
                    m->reset();
        m_intensity.reset();
        m_pointSource.reset();
        m_dx.reset();
        m_dy.reset();
        m_dz.reset();
        std::memcpy(m_last, item, kPoint10Size);
        // The intensity is predicted from its own per-return history, which
        // starts at zero; the copy of the last record follows it.
        store<std::uint16_t>(m_last + 12, 0);
    }

    void compress(ArithmeticEncoder& enc, const std::uint8_t* item) override
    {
        const std::uint32_t r = item[14] & 7u;
        const std::uint32_t n = (item[14] >> 3) & 7u;
        const std::uint32_t m = kReturnMap[n][r];
        const std::uint32_t l = kReturnLevel[n][r];
        const auto intensity = load<std::uint16_t>(item + 12);
        const auto pointSource = load<std::uint16_t>(item + 18);

        const std::uint32_t changed = (std::uint32_t(m_last[14] != item[14]) << 5)
                                      | (std::uint32_t(m_lastIntensity[m] != intensity) << 4)
                                      | (std::uint32_t(m_last[15] != item[15]) << 3)
                                      | (std::uint32_t(m_last[16] != item[16]) << 2)
                                      | (std::uint32_t(m_last[17] != item[17]) << 1)
                                      | std::uint32_t(load<std::uint16_t>(m_last + 18) != pointSource);
        enc.encodeSymbol(m_changed, changed);
        if (changed & 32)
            enc.encodeSymbol(model(m_bitByte, m_last[14]), item[14]);
        if (changed & 16) {
            m_intensity.compress(enc, m_lastIntensity[m], intensity, m < 3 ? m : 3);
            m_lastIntensity[m] = intensity;
        }
        if (changed & 8)
            enc.encodeSymbol(model(m_classification, m_last[15]), item[15]);
        if (changed & 4)
            enc.encodeSymbol(m_scanAngle[(item[14] >> 6) & 1u], static_cast<std::uint8_t>(item[16] - m_last[16]));
        if (changed & 2)
            enc.encodeSymbol(model(m_userData, m_last[17]), item[17]);
        if (changed & 1)
            m_pointSource.compress(enc, load<std::uint16_t>(m_last + 18), pointSource, 0);

        const std::int32_t dx = wrapDiff(load<std::int32_t>(item), load<std::int32_t>(m_last));
        m_dx.compress(enc, m_xDiff[m].get(), dx, n == 1);
        m_xDiff[m].add(dx);

        const std::int32_t dy = wrapDiff(load<std::int32_t>(item + 4), load<std::int32_t>(m_last + 4));
        m_dy.compress(enc, m_yDiff[m].get(), dy, (n == 1) + evenBelow(m_dx.k(), 20));
        m_yDiff[m].add(dy);

        const auto z = load<std::int32_t>(item + 8);
        m_dz.compress(enc, m_lastHeight[l], z, (n == 1) + evenBelow((m_dx.k() + m_dy.k()) / 2, 18));
        m_lastHeight[l] = z;

        std::memcpy(m_last, item, kPoint10Size);
    }

    bool decompress(ArithmeticDecoder& dec, std::uint8_t* item) override
    {
        const std::uint32_t changed = dec.decodeSymbol(m_changed);
        std::uint32_t r, n, m, l;
        if (changed) {
            if (changed & 32)
                m_last[14] = static_cast<std::uint8_t>(dec.decodeSymbol(model(m_bitByte, m_last[14])));
            r = m_last[14] & 7u;
            n = (m_last[14] >> 3) & 7u;
            m = kReturnMap[n][r];
            l = kReturnLevel[n][r];
            if (changed & 16) {
                const auto intensity =
                    static_cast<std::uint16_t>(m_intensity.decompress(dec, m_lastIntensity[m], m < 3 ? m : 3));
                m_lastIntensity[m] = intensity;
                store<std::uint16_t>(m_last + 12, intensity);
            } else {
                store<std::uint16_t>(m_last + 12, m_lastIntensity[m]);
            }
            if (changed & 8)
                m_last[15] = static_cast<std::uint8_t>(dec.decodeSymbol(model(m_classification, m_last[15])));
            if (changed & 4)
                m_last[16] = static_cast<std::uint8_t>(dec.decodeSymbol(m_scanAngle[(m_last[14] >> 6) & 1u])
                                                       + m_last[16]);
            if (changed & 2)
                m_last[17] = static_cast<std::uint8_t>(dec.decodeSymbol(model(m_userData, m_last[17])));
            if (changed & 1)
                store<std::uint16_t>(m_last + 18, static_cast<std::uint16_t>(m_pointSource.decompress(
                                                      dec, load<std::uint16_t>(m_last + 18), 0)));
        } else {
            r = m_last[14] & 7u;
            n = (m_last[14] >> 3) & 7u;
            m = kReturnMap[n][r];
            l = kReturnLevel[n][r];
        }

        const std::int32_t dx = m_dx.decompress(dec, m_xDiff[m].get(), n == 1);
        store<std::int32_t>(m_last, wrapSum(load<std::int32_t>(m_last), dx));
        m_xDiff[m].add(dx);

        const std::int32_t dy = m_dy.decompress(dec, m_yDiff[m].get(), (n == 1) + evenBelow(m_dx.k(), 20));
        store<std::int32_t>(m_last + 4, wrapSum(load<std::int32_t>(m_last + 4), dy));
        m_yDiff[m].add(dy);

        const std::int32_t z =
            m_dz.decompress(dec, m_lastHeight[l], (n == 1) + evenBelow((m_dx.k() + m_dy.k()) / 2, 18));
        store<std::int32_t>(m_last + 8, z);
        m_lastHeight[l] = z;

        std::memcpy(item, m_last, kPoint10Size);
        return true;
    }

private:
    using ModelTable = std::array<std::unique_ptr<SymbolModel>, 256>;

    // The models keyed by the last value exist only once they are used.
    SymbolModel& model(ModelTable& table, std::uint8_t key)
    {
        if (!table[key])
            table[key] = std::make_unique<SymbolModel>(256, m_decoding);
        return *table[key];
    }
    static std::int32_t wrapDiff(std::int32_t a, std::int32_t b)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
    }
    static std::int32_t wrapSum(std::int32_t a, std::int32_t b)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    }

    bool m_decoding;
    std::uint8_t m_last[kPoint10Size] = {};
    std::uint16_t m_lastIntensity[16] = {};
    Median5 m_xDiff[16];
    Median5 m_yDiff[16];
    std::int32_t m_lastHeight[8] = {};
    SymbolModel m_changed;
    SymbolModel m_scanAngle[2];
    ModelTable m_bitByte;
    ModelTable m_classification;
    ModelTable m_userData;
    IntegerCoder m_intensity;
    IntegerCoder m_pointSource;
    IntegerCoder m_dx;
    IntegerCoder m_dy;
    IntegerCoder m_dz;
};

// GPS time (a double, coded through its 64-bit pattern): up to four
// interleaved sequences, each predicted from its last 32-bit step times a
// small multiplier.
class GpsTimeCoder final : public ItemCoder {
public:
    explicit GpsTimeCoder(bool decoding)
        : m_multi(kTotal, decoding)
        , m_zeroDiff(6, decoding)
        , m_coder(32, 9, decoding)
    {
    }

    void init(const std::uint8_t* item) override
    {
        m_last = 0;
        m_next = 0;
        std::fill(std::begin(m_lastDiff), std::end(m_lastDiff), 0);
        std::fill(std::begin(m_extremeCounter), std::end(m_extremeCounter), 0);
        std::fill(std::begin(m_lastTime), std::end(m_lastTime), 0);
        m_lastTime[0] = load<std::int64_t>(item);
        m_multi.reset();
        m_zeroDiff.reset();
        m_coder.reset();
    }

    void compress(ArithmeticEncoder& enc, const std::uint8_t* item) override
    {
        const auto time = load<std::int64_t>(item);
        // A time that fits none of the sequences' 32-bit steps may belong to
        // another sequence: then switch to it once and code it there.
        for (int pass = 0; pass < 2; ++pass) {
            if (m_lastDiff[m_last] == 0) {
                if (time == m_lastTime[m_last]) {
                    enc.encodeSymbol(m_zeroDiff, 0);
                    return;
                }
                std::int32_t diff;
                if (fits(time, m_lastTime[m_last], diff)) {
                    enc.encodeSymbol(m_zeroDiff, 1);
                    m_coder.compress(enc, 0, diff, 0);
                    m_lastDiff[m_last] = diff;
                    m_extremeCounter[m_last] = 0;
                    m_lastTime[m_last] = time;
                    return;
                }
                if (pass == 0) {
                    if (const int other = otherSequence(time)) {
                        enc.encodeSymbol(m_zeroDiff, static_cast<std::uint32_t>(other + 2));
                        m_last = (m_last + other) & 3;
                        continue;
                    }
                }
                enc.encodeSymbol(m_zeroDiff, 2);
                startSequence(enc, time);
                return;
            }
            if (time == m_lastTime[m_last]) {
                enc.encodeSymbol(m_multi, kUnchanged);
                return;
            }
            std::int32_t diff;
            if (fits(time, m_lastTime[m_last], diff)) {
                compressStep(enc, diff);
                m_lastTime[m_last] = time;
                return;
            }
            if (pass == 0) {
                if (const int other = otherSequence(time)) {
                    enc.encodeSymbol(m_multi, static_cast<std::uint32_t>(kCodeFull + other));
                    m_last = (m_last + other) & 3;
                    continue;
                }
            }
            enc.encodeSymbol(m_multi, kCodeFull);
            startSequence(enc, time);
            return;
        }
    }

    bool decompress(ArithmeticDecoder& dec, std::uint8_t* item) override
    {
        // An encoder switches sequences at most once per time.
        for (int pass = 0; pass < 2; ++pass) {
            if (m_lastDiff[m_last] == 0) {
                const std::uint32_t sym = dec.decodeSymbol(m_zeroDiff);
                if (sym == 1) {
                    m_lastDiff[m_last] = m_coder.decompress(dec, 0, 0);
                    m_lastTime[m_last] = wrapAdd(m_lastTime[m_last], m_lastDiff[m_last]);
                    m_extremeCounter[m_last] = 0;
                } else if (sym == 2) {
                    readSequenceStart(dec);
                } else if (sym > 2) {
                    m_last = (m_last + sym - 2) & 3;
                    continue;
                }
            } else {
                const std::uint32_t sym = dec.decodeSymbol(m_multi);
                if (sym == 1) {
                    m_lastTime[m_last] =
                        wrapAdd(m_lastTime[m_last], m_coder.decompress(dec, m_lastDiff[m_last], 1));
                    m_extremeCounter[m_last] = 0;
                } else if (sym < kUnchanged) {
                    m_lastTime[m_last] = wrapAdd(m_lastTime[m_last], decompressStep(dec, sym));
                } else if (sym == kCodeFull) {
                    readSequenceStart(dec);
                } else if (sym > kCodeFull) {
                    m_last = (m_last + sym - kCodeFull) & 3;
                    continue;
                }
            }
            store<std::int64_t>(item, m_lastTime[m_last]);
            return true;
        }
        return false;
    }

private:
    static constexpr std::int32_t kMulti = 500;
    static constexpr std::int32_t kMultiMinus = -10;
    static constexpr std::uint32_t kUnchanged = kMulti - kMultiMinus + 1;
    static constexpr std::uint32_t kCodeFull = kMulti - kMultiMinus + 2;
    static constexpr std::uint32_t kTotal = kMulti - kMultiMinus + 6;

    static bool fits(std::int64_t a, std::int64_t b, std::int32_t& diff)
    {
        const auto d = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
        diff = static_cast<std::int32_t>(d);
        return d == diff;
    }
    static std::int64_t wrapAdd(std::int64_t a, std::int32_t d)
    {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(std::int64_t(d)));
    }
    static std::int32_t times(std::int32_t multi, std::int32_t v)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(multi) * static_cast<std::uint32_t>(v));
    }

    // 1..3: the offset of another sequence that the time fits; 0: none.
    int otherSequence(std::int64_t time) const
    {
        for (int i = 1; i < 4; ++i) {
            std::int32_t diff;
            if (fits(time, m_lastTime[(m_last + i) & 3], diff))
                return i;
        }
        return 0;
    }

    void startSequence(ArithmeticEncoder& enc, std::int64_t time)
    {
        const auto bits = static_cast<std::uint64_t>(time);
        m_coder.compress(enc, static_cast<std::int32_t>(static_cast<std::uint64_t>(m_lastTime[m_last]) >> 32),
                         static_cast<std::int32_t>(bits >> 32), 8);
        enc.writeInt(static_cast<std::uint32_t>(bits));
        m_next = (m_next + 1) & 3;
        m_last = m_next;
        m_lastDiff[m_last] = 0;
        m_extremeCounter[m_last] = 0;
        m_lastTime[m_last] = time;
    }

    void readSequenceStart(ArithmeticDecoder& dec)
    {
        m_next = (m_next + 1) & 3;
        const auto lastHigh = static_cast<std::int32_t>(static_cast<std::uint64_t>(m_lastTime[m_last]) >> 32);
        const auto high = static_cast<std::uint32_t>(m_coder.decompress(dec, lastHigh, 8));
        const std::uint32_t low = dec.readInt();
        m_lastTime[m_next] = static_cast<std::int64_t>((std::uint64_t(high) << 32) | low);
        m_last = m_next;
        m_lastDiff[m_last] = 0;
        m_extremeCounter[m_last] = 0;
    }

    // After an extreme multiplier three times over, the step itself becomes
    // the new reference.
    void countExtreme(std::int32_t diff)
    {
        if (++m_extremeCounter[m_last] > 3) {
            m_lastDiff[m_last] = diff;
            m_extremeCounter[m_last] = 0;
        }
    }

    void compressStep(ArithmeticEncoder& enc, std::int32_t diff)
    {
        const std::int32_t last = m_lastDiff[m_last];
        const float ratio = static_cast<float>(diff) / static_cast<float>(last);
        // Rounded to the nearest integer; ratios beyond the codes' range all
        // count as extreme.
        std::int32_t multi;
        if (!(std::fabs(ratio) < 1e6f))
            multi = ratio > 0 ? kMulti : kMultiMinus;
        else
            multi = static_cast<std::int32_t>(ratio >= 0 ? ratio + 0.5f : ratio - 0.5f);

        if (multi == 1) {
            enc.encodeSymbol(m_multi, 1);
            m_coder.compress(enc, last, diff, 1);
            m_extremeCounter[m_last] = 0;
        } else if (multi > 0) {
            if (multi < kMulti) {
                enc.encodeSymbol(m_multi, static_cast<std::uint32_t>(multi));
                m_coder.compress(enc, times(multi, last), diff, multi < 10 ? 2 : 3);
            } else {
                enc.encodeSymbol(m_multi, kMulti);
                m_coder.compress(enc, times(kMulti, last), diff, 4);
                countExtreme(diff);
            }
        } else if (multi < 0) {
            if (multi > kMultiMinus) {
                enc.encodeSymbol(m_multi, static_cast<std::uint32_t>(kMulti - multi));
                m_coder.compress(enc, times(multi, last), diff, 5);
            } else {
                enc.encodeSymbol(m_multi, static_cast<std::uint32_t>(kMulti - kMultiMinus));
                m_coder.compress(enc, times(kMultiMinus, last), diff, 6);
                countExtreme(diff);
            }
        } else {
            enc.encodeSymbol(m_multi, 0);
            m_coder.compress(enc, 0, diff, 7);
            countExtreme(diff);
        }
    }

    // sym in [0, kUnchanged) except 1.
    std::int32_t decompressStep(ArithmeticDecoder& dec, std::uint32_t sym)
    {
        const std::int32_t last = m_lastDiff[m_last];
        std::int32_t diff;
        if (sym == 0) {
            diff = m_coder.decompress(dec, 0, 7);
            countExtreme(diff);
        } else if (sym < static_cast<std::uint32_t>(kMulti)) {
            const auto multi = static_cast<std::int32_t>(sym);
            diff = m_coder.decompress(dec, times(multi, last), multi < 10 ? 2 : 3);
        } else if (sym == static_cast<std::uint32_t>(kMulti)) {
            diff = m_coder.decompress(dec, times(kMulti, last), 4);
            countExtreme(diff);
        } else {
            const std::int32_t multi = kMulti - static_cast<std::int32_t>(sym);
            if (multi > kMultiMinus) {
                diff = m_coder.decompress(dec, times(multi, last), 5);
            } else {
                diff = m_coder.decompress(dec, times(kMultiMinus, last), 6);
                countExtreme(diff);
            }
        }
        return diff;
    }

    int m_last = 0;
    int m_next = 0;
    std::int64_t m_lastTime[4] = {};
    std::int32_t m_lastDiff[4] = {};
    std::int32_t m_extremeCounter[4] = {};
    SymbolModel m_multi;
    SymbolModel m_zeroDiff;
    IntegerCoder m_coder;
};

// Red, green, blue (uint16 each): which bytes changed, then the low and high
// bytes, green and blue predicted from red's change.
class RgbCoder final : public ItemCoder {
public:
    explicit RgbCoder(bool decoding)
        : m_byteUsed(128, decoding)
        , m_diff{{SymbolModel(256, decoding), SymbolModel(256, decoding), SymbolModel(256, decoding),
                  SymbolModel(256, decoding), SymbolModel(256, decoding), SymbolModel(256, decoding)}}
    {
    }

    void init(const std::uint8_t* item) override
    {
        for (int i = 0; i < 3; ++i)
            m_last[i] = load<std::uint16_t>(item + 2 * i);
        m_byteUsed.reset();
        for (SymbolModel& m : m_diff)
            m.reset();
    }

    void compress(ArithmeticEncoder& enc, const std::uint8_t* item) override
    {
        std::uint16_t c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = load<std::uint16_t>(item + 2 * i);
        const std::uint32_t sym =
            (std::uint32_t(lo(m_last[0]) != lo(c[0])) << 0) | (std::uint32_t(hi(m_last[0]) != hi(c[0])) << 1)
            | (std::uint32_t(lo(m_last[1]) != lo(c[1])) << 2) | (std::uint32_t(hi(m_last[1]) != hi(c[1])) << 3)
            | (std::uint32_t(lo(m_last[2]) != lo(c[2])) << 4) | (std::uint32_t(hi(m_last[2]) != hi(c[2])) << 5)
            | (std::uint32_t(lo(c[0]) != lo(c[1]) || lo(c[0]) != lo(c[2]) || hi(c[0]) != hi(c[1])
                             || hi(c[0]) != hi(c[2]))
               << 6);
        enc.encodeSymbol(m_byteUsed, sym);
        std::int32_t diffLow = 0;
        std::int32_t diffHigh = 0;
        if (sym & 1) {
            diffLow = lo(c[0]) - lo(m_last[0]);
            enc.encodeSymbol(m_diff[0], fold(diffLow));
        }
        if (sym & 2) {
            diffHigh = hi(c[0]) - hi(m_last[0]);
            enc.encodeSymbol(m_diff[1], fold(diffHigh));
        }
        if (sym & 64) {
            if (sym & 4)
                enc.encodeSymbol(m_diff[2], fold(lo(c[1]) - clamp(diffLow + lo(m_last[1]))));
            if (sym & 16) {
                diffLow = (diffLow + lo(c[1]) - lo(m_last[1])) / 2;
                enc.encodeSymbol(m_diff[4], fold(lo(c[2]) - clamp(diffLow + lo(m_last[2]))));
            }
            if (sym & 8)
                enc.encodeSymbol(m_diff[3], fold(hi(c[1]) - clamp(diffHigh + hi(m_last[1]))));
            if (sym & 32) {
                diffHigh = (diffHigh + hi(c[1]) - hi(m_last[1])) / 2;
                enc.encodeSymbol(m_diff[5], fold(hi(c[2]) - clamp(diffHigh + hi(m_last[2]))));
            }
        }
        std::copy(c, c + 3, m_last);
    }

    bool decompress(ArithmeticDecoder& dec, std::uint8_t* item) override
    {
        const std::uint32_t sym = dec.decodeSymbol(m_byteUsed);
        std::uint16_t c[3];
        if (sym & 1)
            c[0] = static_cast<std::uint16_t>(fold(dec.decodeSymbol(m_diff[0]) + lo(m_last[0])));
        else
            c[0] = static_cast<std::uint16_t>(lo(m_last[0]));
        if (sym & 2)
            c[0] |= static_cast<std::uint16_t>(fold(dec.decodeSymbol(m_diff[1]) + hi(m_last[0])) << 8);
        else
            c[0] |= static_cast<std::uint16_t>(m_last[0] & 0xFF00u);
        if (sym & 64) {
            std::int32_t diff = lo(c[0]) - lo(m_last[0]);
            if (sym & 4)
                c[1] = static_cast<std::uint16_t>(
                    fold(static_cast<std::int32_t>(dec.decodeSymbol(m_diff[2])) + clamp(diff + lo(m_last[1]))));
            else
                c[1] = static_cast<std::uint16_t>(lo(m_last[1]));
            if (sym & 16) {
                const auto corr = static_cast<std::int32_t>(dec.decodeSymbol(m_diff[4]));
                diff = (diff + lo(c[1]) - lo(m_last[1])) / 2;
                c[2] = static_cast<std::uint16_t>(fold(corr + clamp(diff + lo(m_last[2]))));
            } else {
                c[2] = static_cast<std::uint16_t>(lo(m_last[2]));
            }
            diff = hi(c[0]) - hi(m_last[0]);
            if (sym & 8)
                c[1] |= static_cast<std::uint16_t>(
                    fold(static_cast<std::int32_t>(dec.decodeSymbol(m_diff[3])) + clamp(diff + hi(m_last[1]))) << 8);
            else
                c[1] |= static_cast<std::uint16_t>(m_last[1] & 0xFF00u);
            if (sym & 32) {
                const auto corr = static_cast<std::int32_t>(dec.decodeSymbol(m_diff[5]));
                diff = (diff + hi(c[1]) - hi(m_last[1])) / 2;
                c[2] |= static_cast<std::uint16_t>(fold(corr + clamp(diff + hi(m_last[2]))) << 8);
            } else {
                c[2] |= static_cast<std::uint16_t>(m_last[2] & 0xFF00u);
            }
        } else {
            c[1] = c[0];
            c[2] = c[0];
        }
        for (int i = 0; i < 3; ++i) {
            store<std::uint16_t>(item + 2 * i, c[i]);
            m_last[i] = c[i];
        }
        return true;
    }

private:
    static std::int32_t lo(std::uint16_t v) { return v & 0xFF; }
    static std::int32_t hi(std::uint16_t v) { return v >> 8; }
    static std::uint32_t fold(std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFu; }
    static std::int32_t clamp(std::int32_t v) { return v <= 0 ? 0 : (v >= 255 ? 255 : v); }

    std::uint16_t m_last[3] = {};
    SymbolModel m_byteUsed;
    std::array<SymbolModel, 6> m_diff;
};

// Extra bytes: each byte's change from the last record, one model per byte.
class ByteCoder final : public ItemCoder {
public:
    ByteCoder(std::size_t size, bool decoding)
        : m_last(size, 0)
    {
        m_models.reserve(size);
        for (std::size_t i = 0; i < size; ++i)
            m_models.emplace_back(256, decoding);
    }

    void init(const std::uint8_t* item) override
    {
        std::memcpy(m_last.data(), item, m_last.size());
        for (SymbolModel& m : m_models)
            m.reset();
    }

    void compress(ArithmeticEncoder& enc, const std::uint8_t* item) override
    {
        for (std::size_t i = 0; i < m_last.size(); ++i) {
            enc.encodeSymbol(m_models[i], static_cast<std::uint8_t>(item[i] - m_last[i]));
            m_last[i] = item[i];
        }
    }

    bool decompress(ArithmeticDecoder& dec, std::uint8_t* item) override
    {
        for (std::size_t i = 0; i < m_last.size(); ++i) {
            m_last[i] = static_cast<std::uint8_t>(m_last[i] + dec.decodeSymbol(m_models[i]));
            item[i] = m_last[i];
        }
        return true;
    }

private:
    std::vector<std::uint8_t> m_last;
    std::vector<SymbolModel> m_models;
};

} // namespace

std::unique_ptr<ItemCoder> makeItemCoder(const Item& item, bool decoding)
{
    switch (item.type) {
    case ItemPoint10: return std::make_unique<Point10Coder>(decoding);
    case ItemGpsTime11: return std::make_unique<GpsTimeCoder>(decoding);
    case ItemRgb12: return std::make_unique<RgbCoder>(decoding);
    default: return std::make_unique<ByteCoder>(item.size, decoding);
    }
}

} // namespace laz
} // namespace zomra
