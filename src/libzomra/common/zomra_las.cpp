#include "libzomra/common/zomra_las.h"

#include "libzomra/common/zomra_laz.h"

#include <zomra/geo/CoordSystem.h>
#include <zomra/log/Log.h>

#include <QDate>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace zomra {
namespace io {
namespace {

constexpr int kHeaderSize12 = 227;
constexpr double kScale = 0.001;
constexpr std::uint16_t kWktRecordId = 2112;
constexpr int kVlrHeaderSize = 54;
const int kPointSize[4] = {20, 28, 26, 34};

// Little-endian field access into a byte buffer (the format's byte order,
// independent of the machine's).
template <class T>
T get(const char* p)
{
    std::array<unsigned char, sizeof(T)> b;
    std::memcpy(b.data(), p, sizeof(T));
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        u |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    T v;
    if constexpr (std::is_floating_point_v<T>) {
        if constexpr (sizeof(T) == 8) {
            std::memcpy(&v, &u, 8);
        } else {
            const auto u32 = static_cast<std::uint32_t>(u);
            std::memcpy(&v, &u32, 4);
        }
    } else {
        v = static_cast<T>(u);
    }
    return v;
}

template <class T>
void put(QByteArray& out, T value)
{
    std::uint64_t u = 0;
    if constexpr (std::is_floating_point_v<T>) {
        if constexpr (sizeof(T) == 8) {
            std::memcpy(&u, &value, 8);
        } else {
            std::uint32_t u32;
            std::memcpy(&u32, &value, 4);
            u = u32;
        }
    } else {
        u = static_cast<std::uint64_t>(value);
    }
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.append(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Stores a value little-endian at p.
template <class T>
void set(char* p, T value)
{
    static_assert(std::is_integral_v<T>, "integers only");
    using U = std::make_unsigned_t<T>;
    const auto u = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

void putText(QByteArray& out, const QByteArray& text, int size)
{
    QByteArray t = text.left(size);
    t.append(QByteArray(size - t.size(), '\0'));
    out.append(t);
}

template <class Vec>
bool readLAST(const QString& path, std::vector<Vec>& points, bool wantPoints, std::vector<color::rgb_t>& colors,
              bool wantColors, QString& wkt, double& ox, double& oy, double& oz, std::vector<std::uint8_t>& classes,
              bool wantClasses)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        log_error() << "Cannot open LAS file: " << path;
        return false;
    }
    const qint64 fileSize = f.size();
    const QByteArray h = f.read(kHeaderSize12);
    if (h.size() < kHeaderSize12 || !h.startsWith("LASF")) {
        log_error() << "Not a LAS file: " << path;
        return false;
    }
    const char* p = h.constData();
    const auto headerSize = get<std::uint16_t>(p + 94);
    const auto pointOffset = get<std::uint32_t>(p + 96);
    const auto vlrCount = get<std::uint32_t>(p + 100);
    const auto rawFormat = get<std::uint8_t>(p + 104);
    const auto recordLength = get<std::uint16_t>(p + 105);
    std::uint64_t count = get<std::uint32_t>(p + 107);
    const double sx = get<double>(p + 131), sy = get<double>(p + 139), sz = get<double>(p + 147);
    ox = get<double>(p + 155);
    oy = get<double>(p + 163);
    oz = get<double>(p + 171);
    // Compressed files mark their point format with bit 7 (or 6).
    const bool compressed = (rawFormat & 0xC0) != 0;
    const int format = rawFormat & 0x3F;
    if (format > 3) {
        log_error() << "Unsupported LAS point format " << format << ": " << path;
        return false;
    }
    // LAS 1.4 keeps larger counts in a 64-bit field.
    if (count == 0 && headerSize >= 255 && h.size() >= kHeaderSize12) {
        f.seek(247);
        const QByteArray c = f.read(8);
        if (c.size() == 8)
            count = get<std::uint64_t>(c.constData());
    }
    // A compressed file's points take fewer bytes than their records; the
    // chunk table is checked against the file instead.
    if (headerSize < kHeaderSize12 || recordLength < kPointSize[format] || pointOffset < headerSize
        || pointOffset > fileSize
        || (!compressed && count > static_cast<std::uint64_t>(fileSize - pointOffset) / recordLength)) {
        log_error() << "Damaged LAS file (counts do not fit the file): " << path;
        return false;
    }

    wkt.clear();
    QByteArray lazRecord;
    qint64 pos = headerSize;
    for (std::uint32_t i = 0; i < vlrCount && pos + kVlrHeaderSize <= pointOffset; ++i) {
        f.seek(pos);
        const QByteArray vh = f.read(kVlrHeaderSize);
        if (vh.size() < kVlrHeaderSize)
            break;
        const QByteArray user = QByteArray(vh.constData() + 2, 16).split('\0').first();
        const auto id = get<std::uint16_t>(vh.constData() + 18);
        const auto length = get<std::uint16_t>(vh.constData() + 20);
        pos += kVlrHeaderSize;
        if (pos + length > pointOffset)
            break;
        if (user == "LASF_Projection" && id == kWktRecordId) {
            const QByteArray text = f.read(length);
            wkt = QString::fromUtf8(text.split('\0').first());
        } else if (user == laz::kRecordUserId && id == laz::kRecordId) {
            lazRecord = f.read(length);
        }
        pos += length;
    }

    laz::PointReader lazReader;
    if (compressed) {
        laz::CompressionRecord record;
        laz::Error e = lazRecord.isEmpty() ? laz::Error::DamagedCompressionRecord
                                           : laz::decodeCompressionRecord(
                                                 reinterpret_cast<const std::uint8_t*>(lazRecord.constData()),
                                                 static_cast<std::size_t>(lazRecord.size()), record);
        if (e == laz::Error::None)
            e = laz::checkCompressionRecord(record, format, recordLength);
        if (e == laz::Error::None)
            e = lazReader.open(f, pointOffset, count, record, recordLength);
        if (e != laz::Error::None) {
            log_error() << "Damaged LAZ file (" << laz::errorText(e) << "): " << path;
            return false;
        }
    } else {
        f.seek(pointOffset);
    }

    const std::size_t n = static_cast<std::size_t>(count);
    // Compressed points take about two to five bytes each; reserve no more
    // than the file's bytes can hold, the rest grows as points come.
    const std::size_t expected =
        compressed ? std::min<std::size_t>(n, static_cast<std::size_t>(fileSize - pointOffset) * 4) : n;
    if (wantPoints)
        points.reserve(points.size() + expected);
    const bool hasColor = format == 2 || format == 3;
    const bool readColors = wantColors && hasColor;
    const int colorAt = format == 2 ? 20 : 28;
    // The colour depth is the file's: when any component anywhere reaches
    // 256 the file holds 16-bit colours and every component gives its high
    // byte; otherwise it holds 8-bit values, kept as they are. Both forms are
    // gathered until the first wide component decides.
    const std::size_t firstColor = colors.size();
    bool wideColors = false;
    std::vector<color::rgb_t> narrowColors;
    if (readColors)
        colors.reserve(colors.size() + expected);
    // Read in blocks of about 16 MiB whatever the record length.
    const std::size_t chunk = std::max<std::size_t>(1, (std::size_t(16) << 20) / recordLength);
    QByteArray buffer;
    for (std::size_t done = 0; done < n;) {
        const std::size_t m = std::min(chunk, n - done);
        if (compressed) {
            buffer.resize(static_cast<int>(m * recordLength));
            const laz::Error e = lazReader.read(reinterpret_cast<std::uint8_t*>(buffer.data()), m);
            if (e != laz::Error::None) {
                log_error() << "Damaged LAZ file (" << laz::errorText(e) << "): " << path;
                return false;
            }
        } else {
            buffer = f.read(static_cast<qint64>(m) * recordLength);
            if (buffer.size() != static_cast<int>(m * recordLength)) {
                log_error() << "Damaged LAS file (file too small): " << path;
                return false;
            }
        }
        for (std::size_t i = 0; i < m; ++i) {
            const char* r = buffer.constData() + i * recordLength;
            if (wantPoints) {
                const double x = get<std::int32_t>(r) * sx;
                const double y = get<std::int32_t>(r + 4) * sy;
                const double z = get<std::int32_t>(r + 8) * sz;
                using S = typename Vec::Scalar;
                points.emplace_back(static_cast<S>(x), static_cast<S>(y), static_cast<S>(z));
            }
            if (readColors) {
                const auto red = get<std::uint16_t>(r + colorAt);
                const auto green = get<std::uint16_t>(r + colorAt + 2);
                const auto blue = get<std::uint16_t>(r + colorAt + 4);
                colors.push_back({static_cast<std::uint8_t>(red >> 8), static_cast<std::uint8_t>(green >> 8),
                                  static_cast<std::uint8_t>(blue >> 8)});
                if (!wideColors && (red | green | blue) >= 256) {
                    wideColors = true;
                    std::vector<color::rgb_t>().swap(narrowColors);
                }
                if (!wideColors)
                    narrowColors.push_back({static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                            static_cast<std::uint8_t>(blue)});
            }
            if (wantClasses)
                classes.push_back(static_cast<std::uint8_t>(get<std::uint8_t>(r + 15) & 0x1F));
        }
        done += m;
    }
    if (readColors && !wideColors)
        std::copy(narrowColors.begin(), narrowColors.end(), colors.begin() + static_cast<std::ptrdiff_t>(firstColor));
    return true;
}

template <class Vec>
bool writeLAST(const QString& path, const std::vector<Vec>& points, const std::vector<color::rgb_t>& colors,
               const QString& wkt, double ox, double oy, double oz, const std::vector<std::uint8_t>& classes,
               LASCompression compression)
{
    if (points.empty()) {
        log_error() << "No points to write: " << path;
        return false;
    }
    const Eigen::Vector3d shift(ox, oy, oz);
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(std::numeric_limits<double>::max());
    Eigen::Vector3d hi = -lo;
    for (const Vec& p : points) {
        const Eigen::Vector3d q = p.template cast<double>() + shift;
        lo = lo.cwiseMin(q);
        hi = hi.cwiseMax(q);
    }
    Eigen::Vector3d headerOffset;
    for (int k = 0; k < 3; ++k)
        headerOffset[k] = std::trunc(0.5 * (lo[k] + hi[k]) / 1000.0) * 1000.0;
    const double limit = std::numeric_limits<std::int32_t>::max() * kScale;
    if ((hi - headerOffset).maxCoeff() >= limit || (headerOffset - lo).maxCoeff() >= limit || !lo.allFinite()
        || !hi.allFinite()) {
        log_error() << "Point extent too large for LAS coordinates: " << path;
        return false;
    }

    const bool withColor = colors.size() == points.size();
    const bool compressed = compression == LASCompressed;
    const int format = withColor ? 3 : 0;
    const auto recordLength = static_cast<std::uint16_t>(kPointSize[format]);
    const QByteArray wktBytes = wkt.toUtf8() + QByteArray(1, '\0');
    // Only a system the geo library knows goes into the file; other texts
    // (arbitrary systems, broken definitions) would mislead other readers.
    const bool withWkt = wktBytes.size() <= 0xFFFF && geo::isStandardWkt(wkt);
    const laz::CompressionRecord lazRecord = laz::compressionRecord(format, recordLength);
    const std::vector<std::uint8_t> lazBytes = compressed ? laz::encodeCompressionRecord(lazRecord)
                                                          : std::vector<std::uint8_t>();
    const std::uint32_t pointOffset = kHeaderSize12 + (withWkt ? kVlrHeaderSize + wktBytes.size() : 0)
                                      + (compressed ? kVlrHeaderSize + static_cast<int>(lazBytes.size()) : 0);

    QByteArray out;
    out.reserve(static_cast<int>(pointOffset));
    out.append("LASF", 4);
    put<std::uint16_t>(out, 0);   // file source id
    put<std::uint16_t>(out, 0);   // global encoding
    out.append(QByteArray(16, '\0')); // project id
    put<std::uint8_t>(out, 1);
    put<std::uint8_t>(out, 2);
    putText(out, "velkad", 32);   // system identifier
    putText(out, "velkad", 32);   // generating software
    const QDate today = QDate::currentDate();
    put<std::uint16_t>(out, static_cast<std::uint16_t>(today.dayOfYear()));
    put<std::uint16_t>(out, static_cast<std::uint16_t>(today.year()));
    put<std::uint16_t>(out, kHeaderSize12);
    put<std::uint32_t>(out, pointOffset);
    put<std::uint32_t>(out, (withWkt ? 1 : 0) + (compressed ? 1 : 0));
    // A compressed file marks its point format with bit 7.
    put<std::uint8_t>(out, static_cast<std::uint8_t>(format | (compressed ? 0x80 : 0)));
    put<std::uint16_t>(out, recordLength);
    const std::uint64_t n = points.size();
    put<std::uint32_t>(out, n > 0xFFFFFFFFull ? 0u : static_cast<std::uint32_t>(n));
    put<std::uint32_t>(out, n > 0xFFFFFFFFull ? 0u : static_cast<std::uint32_t>(n)); // all return number 1
    for (int i = 0; i < 4; ++i)
        put<std::uint32_t>(out, 0);
    for (int k = 0; k < 3; ++k)
        put<double>(out, kScale);
    for (int k = 0; k < 3; ++k)
        put<double>(out, headerOffset[k]);
    for (int k = 0; k < 3; ++k) {
        put<double>(out, hi[k]);
        put<double>(out, lo[k]);
    }
    if (withWkt) {
        put<std::uint16_t>(out, 0);
        putText(out, "LASF_Projection", 16);
        put<std::uint16_t>(out, kWktRecordId);
        put<std::uint16_t>(out, static_cast<std::uint16_t>(wktBytes.size()));
        putText(out, "OGC WKT", 32);
        out.append(wktBytes);
    }
    if (compressed) {
        put<std::uint16_t>(out, 0);
        putText(out, laz::kRecordUserId, 16);
        put<std::uint16_t>(out, laz::kRecordId);
        put<std::uint16_t>(out, static_cast<std::uint16_t>(lazBytes.size()));
        putText(out, "velkad LAZ", 32);
        out.append(reinterpret_cast<const char*>(lazBytes.data()), static_cast<int>(lazBytes.size()));
    }
    if (n > 0xFFFFFFFFull) {
        log_error() << "Too many points for LAS 1.2: " << path;
        return false;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        log_error() << "Unable to write " << path << ": " << file.errorString();
        return false;
    }
    std::unique_ptr<laz::PointWriter> lazWriter;
    if (compressed)
        lazWriter = std::make_unique<laz::PointWriter>(file, lazRecord, recordLength);
    // Records go out in blocks of about 1 MiB.
    const std::size_t block = (std::size_t(1) << 20) / recordLength;
    std::vector<char> records(block * recordLength, 0);
    std::size_t filled = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        char* r = records.data() + filled * recordLength;
        const Eigen::Vector3d q = points[i].template cast<double>() + shift - headerOffset;
        for (int k = 0; k < 3; ++k)
            set<std::int32_t>(r + 4 * k, static_cast<std::int32_t>(std::llround(q[k] / kScale)));
        // Intensity, scan angle, user data and point source id stay 0.
        r[14] = 0x09; // return 1 of 1
        r[15] = static_cast<char>(i < classes.size() ? classes[i] & 0x1F : 0);
        if (format == 3) {
            // GPS time stays 0.
            set<std::uint16_t>(r + 28, static_cast<std::uint16_t>(colors[i].r * 256));
            set<std::uint16_t>(r + 30, static_cast<std::uint16_t>(colors[i].g * 256));
            set<std::uint16_t>(r + 32, static_cast<std::uint16_t>(colors[i].b * 256));
        }
        if (++filled == block || i + 1 == points.size()) {
            const qint64 bytes = static_cast<qint64>(filled * recordLength);
            const bool written = lazWriter
                                     ? lazWriter->write(reinterpret_cast<const std::uint8_t*>(records.data()), filled)
                                     : file.write(records.data(), bytes) == bytes;
            if (!written) {
                log_error() << "Unable to write " << path << ": " << file.errorString();
                return false;
            }
            filled = 0;
        }
    }
    if ((lazWriter && !lazWriter->finish()) || !file.commit()) {
        log_error() << "Unable to write " << path << ": " << file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool readLAS(const QString& path, std::vector<Eigen::Vector3d>& points, bool wantPoints,
             std::vector<color::rgb_t>& colors, bool wantColors, QString& wkt, double& offsetX, double& offsetY,
             double& offsetZ, std::vector<std::uint8_t>& classes, bool wantClasses)
{
    return readLAST(path, points, wantPoints, colors, wantColors, wkt, offsetX, offsetY, offsetZ, classes, wantClasses);
}

bool readLAS(const QString& path, std::vector<Eigen::Vector3f>& points, bool wantPoints,
             std::vector<color::rgb_t>& colors, bool wantColors, QString& wkt, double& offsetX, double& offsetY,
             double& offsetZ, std::vector<std::uint8_t>& classes, bool wantClasses)
{
    return readLAST(path, points, wantPoints, colors, wantColors, wkt, offsetX, offsetY, offsetZ, classes, wantClasses);
}

bool writeLAS(const QString& path, const std::vector<Eigen::Vector3d>& points, const std::vector<color::rgb_t>& colors,
              const QString& wkt, double offsetX, double offsetY, double offsetZ,
              const std::vector<std::uint8_t>& classes, LASCompression compression)
{
    return writeLAST(path, points, colors, wkt, offsetX, offsetY, offsetZ, classes, compression);
}

bool writeLAS(const QString& path, const std::vector<Eigen::Vector3f>& points, const std::vector<color::rgb_t>& colors,
              const QString& wkt, double offsetX, double offsetY, double offsetZ,
              const std::vector<std::uint8_t>& classes, LASCompression compression)
{
    return writeLAST(path, points, colors, wkt, offsetX, offsetY, offsetZ, classes, compression);
}

} // namespace io
} // namespace zomra
