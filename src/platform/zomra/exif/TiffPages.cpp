#include <zomra/exif/ExifInternal.h>

#include <QFile>

#include <set>

namespace zomra::exif::detail {

namespace {

constexpr std::size_t kMaxPages = 65536;
constexpr std::uint16_t kMaxEntries = 4096;

class Reader
{
public:
    Reader(QFile& f, bool little) : m_f(f), m_little(little) {}

    bool u16(std::uint64_t at, std::uint16_t& v) { return get(at, 2, v); }
    bool u32(std::uint64_t at, std::uint32_t& v) { return get(at, 4, v); }

private:
    template <class T>
    bool get(std::uint64_t at, int n, T& v)
    {
        unsigned char b[4] = {0, 0, 0, 0};
        if (at + std::uint64_t(n) > std::uint64_t(m_f.size()) || !m_f.seek(qint64(at)) ||
            m_f.read(reinterpret_cast<char*>(b), n) != n)
            return false;
        std::uint32_t r = 0;
        for (int i = 0; i < n; ++i)
            r |= std::uint32_t(b[m_little ? i : n - 1 - i]) << (8 * i);
        v = T(r);
        return true;
    }

    QFile& m_f;
    bool m_little;
};

} // namespace

std::vector<TiffPage> readTiffPages(const QString& path)
{
    std::vector<TiffPage> pages;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return pages;
    char magic[4];
    if (f.read(magic, 4) != 4)
        return pages;
    bool little;
    if (magic[0] == 'I' && magic[1] == 'I')
        little = true;
    else if (magic[0] == 'M' && magic[1] == 'M')
        little = false;
    else
        return pages;
    Reader r(f, little);
    std::uint16_t version = 0;
    std::uint32_t offset = 0;
    if (!r.u16(2, version) || version != 42 || !r.u32(4, offset))
        return pages;

    std::set<std::uint32_t> seen; // a directory chain may point back on itself
    while (offset != 0 && pages.size() < kMaxPages && seen.insert(offset).second) {
        std::uint16_t count = 0;
        if (!r.u16(offset, count) || count > kMaxEntries)
            break;
        TiffPage page;
        bool ok = true;
        for (std::uint16_t i = 0; i < count && ok; ++i) {
            const std::uint64_t e = std::uint64_t(offset) + 2 + 12 * std::uint64_t(i);
            std::uint16_t tag = 0, type = 0;
            std::uint32_t n = 0;
            ok = r.u16(e, tag) && r.u16(e + 2, type) && r.u32(e + 4, n);
            if (!ok)
                break;
            // The first value: SHORT in place, LONG in place; for several
            // SHORTs beyond 2 the value field holds an offset.
            std::uint32_t value = 0;
            if (type == 3) {
                std::uint16_t s = 0;
                if (n <= 2) {
                    ok = r.u16(e + 8, s);
                } else {
                    std::uint32_t at = 0;
                    ok = r.u32(e + 8, at) && r.u16(at, s);
                }
                value = s;
            } else if (type == 4) {
                if (n <= 1) {
                    ok = r.u32(e + 8, value);
                } else {
                    std::uint32_t at = 0;
                    ok = r.u32(e + 8, at) && r.u32(at, value);
                }
            } else {
                continue;
            }
            switch (tag) {
            case 256: page.width = value; break;
            case 257: page.height = value; break;
            case 258: page.bitsPerSample = value; break;
            case 277: page.samplesPerPixel = value; break;
            case 339: page.sampleFormat = value; break;
            default: break;
            }
        }
        if (!ok)
            break;
        pages.push_back(page);
        if (!r.u32(std::uint64_t(offset) + 2 + 12 * std::uint64_t(count), offset))
            break;
    }
    return pages;
}

} // namespace zomra::exif::detail
