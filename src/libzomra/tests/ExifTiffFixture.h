#pragma once
// Writes small uncompressed little-endian TIFF files that carry image
// metadata (make, model, focal length, GPS position, an XMP packet), so that
// tests can read real files through the raster and metadata libraries
// without shipping binary fixtures.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <vector>

namespace velkad::test {

struct TiffPageSpec {
    std::uint32_t width = 4;
    std::uint32_t height = 3;
    std::uint16_t samples = 3;  // per pixel
    std::uint16_t bits = 8;     // per sample (8 or 16)
    QString make;               // empty: no tag
    QString model;              // empty: no tag
    double focalLength = 0.0;   // mm; 0: no tag
    bool gps = false;           // write lat/lon/alt below
    double lat = 0.0, lon = 0.0, alt = 0.0;
    QByteArray xmp;             // XMP packet; empty: none
};

// An XMP packet with our camera namespace listing band names and central
// wavelengths (nm).
inline QByteArray xmpBands(const QStringList& names, const std::vector<double>& waves)
{
    auto seq = [](const QStringList& items) {
        QString s = QStringLiteral("<rdf:Seq>");
        for (const QString& i : items)
            s += QStringLiteral("<rdf:li>") + i + QStringLiteral("</rdf:li>");
        return s + QStringLiteral("</rdf:Seq>");
    };
    QStringList w;
    for (double v : waves)
        w << QString::number(v);
    const QString packet =
        QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                       "xmlns:VelkadCamera=\"http://ns.velkad.org/camera/1.0/\"><VelkadCamera:BandName>") +
        seq(names) + QStringLiteral("</VelkadCamera:BandName><VelkadCamera:CentralWavelength>") + seq(w) +
        QStringLiteral("</VelkadCamera:CentralWavelength></rdf:Description></rdf:RDF></x:xmpmeta>");
    return packet.toUtf8();
}

namespace detail {

enum : std::uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    QByteArray data; // the values, little-endian
};

inline void put16(QByteArray& b, std::uint32_t v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}
inline void put32(QByteArray& b, std::uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

inline TiffEntry shortEntry(std::uint16_t tag, std::vector<std::uint32_t> values)
{
    TiffEntry e{tag, kShort, std::uint32_t(values.size()), {}};
    for (auto v : values)
        put16(e.data, v);
    return e;
}
inline TiffEntry longEntry(std::uint16_t tag, std::uint32_t v)
{
    TiffEntry e{tag, kLong, 1, {}};
    put32(e.data, v);
    return e;
}
inline TiffEntry asciiEntry(std::uint16_t tag, const QString& s)
{
    QByteArray d = s.toLatin1();
    d.append('\0');
    return TiffEntry{tag, kAscii, std::uint32_t(d.size()), d};
}
inline TiffEntry rationalEntry(std::uint16_t tag, const std::vector<double>& values, std::uint32_t denom)
{
    TiffEntry e{tag, kRational, std::uint32_t(values.size()), {}};
    for (double v : values) {
        put32(e.data, std::uint32_t(std::llround(v * denom)));
        put32(e.data, denom);
    }
    return e;
}
inline TiffEntry byteEntry(std::uint16_t tag, const QByteArray& bytes)
{
    return TiffEntry{tag, kByte, std::uint32_t(bytes.size()), bytes};
}

inline std::uint32_t ifdSize(const std::vector<TiffEntry>& entries)
{
    std::uint32_t n = 2 + 12 * std::uint32_t(entries.size()) + 4;
    for (const auto& e : entries)
        if (e.data.size() > 4)
            n += std::uint32_t(e.data.size() + (e.data.size() & 1));
    return n;
}

// One directory placed at `at`, its out-of-line values right after it.
inline QByteArray ifdBlock(const std::vector<TiffEntry>& entries, std::uint32_t at, std::uint32_t next)
{
    QByteArray head, data;
    std::uint32_t dataAt = at + 2 + 12 * std::uint32_t(entries.size()) + 4;
    put16(head, std::uint32_t(entries.size()));
    for (const auto& e : entries) {
        put16(head, e.tag);
        put16(head, e.type);
        put32(head, e.count);
        if (e.data.size() <= 4) {
            QByteArray v = e.data;
            v.append(QByteArray(4 - v.size(), '\0'));
            head.append(v);
        } else {
            put32(head, dataAt + std::uint32_t(data.size()));
            data.append(e.data);
            if (data.size() & 1)
                data.append('\0');
        }
    }
    put32(head, next);
    return head + data;
}

} // namespace detail

// Writes the pages as one TIFF (several pages: a multi-page TIFF); the
// metadata of every page goes into its own directory. Pixels are a simple
// ramp. False when the file cannot be written.
inline bool writeTiff(const QString& path, const std::vector<TiffPageSpec>& pages)
{
    using namespace detail;
    // Layout: header, then per page: IFD, EXIF IFD, GPS IFD, pixels.
    QByteArray out("II");
    put16(out, 42);
    put32(out, 8);
    std::uint32_t at = 8;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const TiffPageSpec& s = pages[p];
        const std::uint32_t bytesPerSample = s.bits / 8;
        const std::uint32_t stripBytes = s.width * s.height * s.samples * bytesPerSample;

        std::vector<TiffEntry> exifIfd;
        if (s.focalLength > 0)
            exifIfd.push_back(rationalEntry(37386, {s.focalLength}, 1000));
        std::vector<TiffEntry> gpsIfd;
        if (s.gps) {
            auto dms = [](double deg) {
                deg = std::abs(deg);
                const double d = std::floor(deg), m = std::floor((deg - d) * 60.0);
                return std::vector<double>{d, m, (deg - d - m / 60.0) * 3600.0};
            };
            gpsIfd.push_back(byteEntry(0, QByteArray("\x02\x03\x00\x00", 4)));
            gpsIfd.push_back(asciiEntry(1, s.lat < 0 ? QStringLiteral("S") : QStringLiteral("N")));
            gpsIfd.push_back(rationalEntry(2, dms(s.lat), 10000));
            gpsIfd.push_back(asciiEntry(3, s.lon < 0 ? QStringLiteral("W") : QStringLiteral("E")));
            gpsIfd.push_back(rationalEntry(4, dms(s.lon), 10000));
            gpsIfd.push_back(byteEntry(5, QByteArray(1, s.alt < 0 ? '\x01' : '\x00')));
            gpsIfd.push_back(rationalEntry(6, {std::abs(s.alt)}, 1000));
        }

        // The main directory; sub-directory and strip offsets are patched
        // below (they are inline LONGs, so sizes do not depend on them).
        auto mainEntries = [&](std::uint32_t exifAt, std::uint32_t gpsAt, std::uint32_t stripAt) {
            std::vector<TiffEntry> e;
            e.push_back(longEntry(256, s.width));
            e.push_back(longEntry(257, s.height));
            e.push_back(shortEntry(258, std::vector<std::uint32_t>(s.samples, s.bits)));
            e.push_back(shortEntry(259, {1}));
            e.push_back(shortEntry(262, {s.samples >= 3 ? 2u : 1u}));
            if (!s.make.isEmpty())
                e.push_back(asciiEntry(271, s.make));
            if (!s.model.isEmpty())
                e.push_back(asciiEntry(272, s.model));
            e.push_back(longEntry(273, stripAt));
            e.push_back(shortEntry(277, {s.samples}));
            e.push_back(longEntry(278, s.height));
            e.push_back(longEntry(279, stripBytes));
            e.push_back(shortEntry(284, {1}));
            const std::uint32_t colour = s.samples >= 3 ? 3 : 1;
            if (s.samples > colour)
                e.push_back(shortEntry(338, std::vector<std::uint32_t>(s.samples - colour, 0)));
            if (!s.xmp.isEmpty())
                e.push_back(byteEntry(700, s.xmp));
            if (!exifIfd.empty())
                e.push_back(longEntry(34665, exifAt));
            if (!gpsIfd.empty())
                e.push_back(longEntry(34853, gpsAt));
            return e;
        };
        const std::uint32_t mainSize = ifdSize(mainEntries(0, 0, 0));
        const std::uint32_t exifAt = at + mainSize;
        const std::uint32_t gpsAt = exifAt + (exifIfd.empty() ? 0 : ifdSize(exifIfd));
        const std::uint32_t stripAt = gpsAt + (gpsIfd.empty() ? 0 : ifdSize(gpsIfd));
        std::uint32_t end = stripAt + stripBytes;
        end += end & 1;
        const std::uint32_t next = p + 1 < pages.size() ? end : 0;

        out.append(ifdBlock(mainEntries(exifAt, gpsAt, stripAt), at, next));
        if (!exifIfd.empty())
            out.append(ifdBlock(exifIfd, exifAt, 0));
        if (!gpsIfd.empty())
            out.append(ifdBlock(gpsIfd, gpsAt, 0));
        for (std::uint32_t i = 0; i < stripBytes; ++i)
            out.append(char((i * 7 + p * 31) & 0xff));
        if (out.size() & 1)
            out.append('\0');
        at = end;
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

inline bool writeTiff(const QString& path, const TiffPageSpec& page)
{
    return writeTiff(path, std::vector<TiffPageSpec>{page});
}

} // namespace velkad::test
