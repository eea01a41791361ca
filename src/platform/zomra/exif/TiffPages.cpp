#include <zomra/exif/ExifInternal.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <iterator>
#include <map>

namespace zomra::exif::detail {

namespace {

constexpr std::size_t kMaxPages = 65536;
constexpr std::uint16_t kMaxEntries = 4096;
constexpr std::uint64_t kEntryBytes = 12;

std::uint32_t decode(const unsigned char* b, int n, bool little)
{
    std::uint32_t r = 0;
    for (int i = 0; i < n; ++i)
        r |= std::uint32_t(b[little ? i : n - 1 - i]) << (8 * i);
    return r;
}

class Reader
{
public:
    Reader(QFile& f, bool little) : m_f(f), m_little(little), m_size(std::uint64_t(f.size())) {}

    std::uint64_t size() const { return m_size; }
    bool little() const { return m_little; }

    bool u16(std::uint64_t at, std::uint16_t& v) { return get(at, 2, v); }
    bool u32(std::uint64_t at, std::uint32_t& v) { return get(at, 4, v); }
    // n bytes at `at` in one read; false when they do not lie in the file.
    bool bytes(std::uint64_t at, std::uint64_t n, QByteArray& out)
    {
        if (at > m_size || n > m_size - at || !m_f.seek(qint64(at)))
            return false;
        out = m_f.read(qint64(n));
        return std::uint64_t(out.size()) == n;
    }

private:
    template <class T>
    bool get(std::uint64_t at, int n, T& v)
    {
        unsigned char b[4] = {0, 0, 0, 0};
        if (at > m_size || std::uint64_t(n) > m_size - at || !m_f.seek(qint64(at)) ||
            m_f.read(reinterpret_cast<char*>(b), n) != n)
            return false;
        v = T(decode(b, n, m_little));
        return true;
    }

    QFile& m_f;
    bool m_little;
    std::uint64_t m_size;
};

// The byte ranges [begin, end) of the directories walked so far. The
// directories of a file never share bytes; a chain that comes back to one,
// or into the middle of one, is damaged or crafted. Refusing both keeps the
// walk within one pass over the file, whatever the chain says.
class Walked
{
public:
    bool overlaps(std::uint64_t begin, std::uint64_t end) const
    {
        auto next = m_ranges.lower_bound(begin);
        if (next != m_ranges.end() && next->first < end)
            return true;
        return next != m_ranges.begin() && std::prev(next)->second > begin;
    }
    void add(std::uint64_t begin, std::uint64_t end) { m_ranges.emplace(begin, end); }

private:
    std::map<std::uint64_t, std::uint64_t> m_ranges; // begin -> end
};

bool wanted(std::uint16_t tag)
{
    return tag == 256 || tag == 257 || tag == 258 || tag == 277 || tag == 339;
}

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

    Walked walked;
    QByteArray dir;
    while (offset != 0 && pages.size() < kMaxPages) {
        std::uint16_t count = 0;
        if (!r.u16(offset, count) || count > kMaxEntries)
            break;
        // Every entry must lie in the file; the link to the next directory
        // may be cut off, which ends the chain after this page.
        const std::uint64_t entriesEnd = std::uint64_t(offset) + 2 + kEntryBytes * count;
        if (entriesEnd > r.size())
            break;
        const std::uint64_t end = std::min(entriesEnd + 4, r.size());
        if (walked.overlaps(offset, end))
            break;
        walked.add(offset, end);
        if (!r.bytes(offset, end - offset, dir))
            break;
        const auto* d = reinterpret_cast<const unsigned char*>(dir.constData());

        TiffPage page;
        bool ok = true;
        for (std::uint16_t i = 0; i < count && ok; ++i) {
            const unsigned char* e = d + 2 + kEntryBytes * i;
            const auto tag = std::uint16_t(decode(e, 2, little));
            const auto type = std::uint16_t(decode(e + 2, 2, little));
            const std::uint32_t n = decode(e + 4, 4, little);
            if (!wanted(tag) || (type != 3 && type != 4))
                continue;
            // The first value: SHORT in place, LONG in place; for several
            // SHORTs beyond 2 the value field holds an offset.
            std::uint32_t value = 0;
            if (type == 3) {
                if (n <= 2) {
                    value = decode(e + 8, 2, little);
                } else {
                    std::uint16_t s = 0;
                    ok = r.u16(decode(e + 8, 4, little), s);
                    value = s;
                }
            } else if (n <= 1) {
                value = decode(e + 8, 4, little);
            } else {
                ok = r.u32(decode(e + 8, 4, little), value);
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
        if (end - entriesEnd < 4)
            break;
        offset = decode(d + (entriesEnd - offset), 4, little);
    }
    return pages;
}

} // namespace zomra::exif::detail
