#include <zomra/exif/Cexiv2.h>

#include <zomra/exif/Exif.h>
#include <zomra/exif/ExifInternal.h>
#include <zomra/log/Log.h>

#include <exiv2/exiv2.hpp>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace zomra {

namespace exif {
const char* const kXmpNamespace = "http://ns.velkad.org/camera/1.0/";
const char* const kXmpPrefix = "VelkadCamera";
} // namespace exif

namespace exif::detail {

void initMetadataLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        try {
            Exiv2::XmpProperties::registerNs(kXmpNamespace, kXmpPrefix);
        } catch (const std::exception&) {
            // Already registered under this prefix: nothing to do.
        }
    });
}

} // namespace exif::detail

namespace {

std::string xmpKey(const char* name)
{
    return std::string("Xmp.") + exif::kXmpPrefix + "." + name;
}

// The datum of `key`, or null when absent or empty.
const Exiv2::Exifdatum* findExif(const Exiv2::ExifData& data, const char* key)
{
    auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end() || it->count() == 0)
        return nullptr;
    return &*it;
}

const Exiv2::Xmpdatum* findXmp(const Exiv2::XmpData& data, const std::string& key)
{
    auto it = data.findKey(Exiv2::XmpKey(key));
    if (it == data.end() || it->count() == 0)
        return nullptr;
    return &*it;
}

// Component n of a numeric datum as a finite double; false when absent,
// not a number or not finite (such as a rational with denominator 0).
template <class Datum>
bool number(const Datum* d, double& out, long n = 0)
{
    if (!d || n >= d->count())
        return false;
    double v;
    if (d->typeId() == Exiv2::unsignedRational || d->typeId() == Exiv2::signedRational) {
        const Exiv2::Rational r = d->toRational(n);
        if (r.second == 0)
            return false;
        v = double(r.first) / double(r.second);
    } else {
        bool ok = false;
        v = QString::fromStdString(d->toString(n)).trimmed().toDouble(&ok);
        if (!ok)
            return false;
    }
    if (!std::isfinite(v))
        return false;
    out = v;
    return true;
}

QString datumText(const Exiv2::Exifdatum* d)
{
    if (!d)
        return QString();
    // ASCII fields may carry trailing NULs and padding.
    QString s = QString::fromStdString(d->toString());
    const int nul = s.indexOf(QChar(0));
    if (nul >= 0)
        s.truncate(nul);
    return s.trimmed();
}

QString datumText(const Exiv2::Xmpdatum* d)
{
    return d ? QString::fromStdString(d->toString()).trimmed() : QString();
}

// The number of items of an XMP value: the length of an array, 1 for a
// single value (whose count() is its length in characters).
long xmpItems(const Exiv2::Xmpdatum* d)
{
    if (!d)
        return 0;
    const Exiv2::TypeId t = d->typeId();
    return (t == Exiv2::xmpSeq || t == Exiv2::xmpBag || t == Exiv2::xmpAlt) ? d->count() : 1;
}

// Bands described by one image: more would be a malformed value.
constexpr long kMaxBands = 256;

// Degrees from a degrees/minutes/seconds triple.
bool dms(const Exiv2::Exifdatum* d, double& deg)
{
    double a = 0, b = 0, c = 0;
    if (!d || d->count() < 1 || !number(d, a, 0))
        return false;
    if (d->count() >= 2 && !number(d, b, 1))
        return false;
    if (d->count() >= 3 && !number(d, c, 2))
        return false;
    deg = a + b / 60.0 + c / 3600.0;
    return true;
}

// Pixels per millimetre of a focal plane resolution with its unit.
double perMm(double res, int unit)
{
    switch (unit) {
    case 2: return res / 25.4; // inch
    case 3: return res / 10.0; // centimetre
    case 4: return res;        // millimetre
    case 5: return res * 1000.0; // micrometre
    default: return 0.0;
    }
}

std::string toStdPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

struct Cexiv2::Impl {
    QString path;
    std::unique_ptr<Exiv2::Image> image;
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    bool loaded = false;

    void require() const
    {
        if (!loaded)
            throw std::runtime_error("no image metadata loaded");
    }
};

Cexiv2::Cexiv2() : m(new Impl) {}
Cexiv2::~Cexiv2() = default;

const QString& Cexiv2::path() const
{
    return m->path;
}

void Cexiv2::read(const QString& path)
{
    exif::detail::initMetadataLibrary();
    m->loaded = false;
    m->path = path;
    try {
        // A plain file IO: the path is never interpreted as a URL, "-" or a
        // data: text, which the library's own opener would fetch or read.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(toStdPath(path)));
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(io);
        if (!img.get())
            throw std::runtime_error("unsupported image format");
        img->readMetadata();
        m->image.reset(img.release());
        m->exif = m->image->exifData();
        m->xmp = m->image->xmpData();
        m->loaded = true;
    } catch (const Exiv2::AnyError& e) {
        throw std::runtime_error(std::string("cannot read image metadata: ") + e.what());
    }
}

void Cexiv2::fillExifInfo(ExifInfo& out) const
{
    m->require();
    ExifInfo e;
    const Exiv2::ExifData& d = m->exif;
    const Exiv2::XmpData& x = m->xmp;
    try {
        e.make = datumText(findExif(d, "Exif.Image.Make"));
        e.model = datumText(findExif(d, "Exif.Image.Model"));
        e.name = m->path.mid(m->path.lastIndexOf(QLatin1Char('/')) + 1);
        e.serialNumber = datumText(findExif(d, "Exif.Photo.BodySerialNumber"));
        if (e.serialNumber.isEmpty())
            e.serialNumber = datumText(findExif(d, "Exif.Image.CameraSerialNumber"));

        double v = 0;
        e.width = std::uint64_t(std::max(0, m->image->pixelWidth()));
        e.height = std::uint64_t(std::max(0, m->image->pixelHeight()));
        if (e.width == 0 && number(findExif(d, "Exif.Photo.PixelXDimension"), v) && v > 0)
            e.width = std::uint64_t(v);
        if (e.height == 0 && number(findExif(d, "Exif.Photo.PixelYDimension"), v) && v > 0)
            e.height = std::uint64_t(v);
        if (m->image->mimeType() == "image/jpeg") {
            e.dataType = DByte;
            e.bandCount = 3;
        }

        if (number(findExif(d, "Exif.Photo.FocalLength"), v) && v > 0)
            e.focalLength = v;
        if (number(findExif(d, "Exif.Photo.FocalLengthIn35mmFilm"), v) && v > 0)
            e.focalLength35 = v;
        double unit = 2; // the EXIF default unit is the inch
        number(findExif(d, "Exif.Photo.FocalPlaneResolutionUnit"), unit);
        if (number(findExif(d, "Exif.Photo.FocalPlaneXResolution"), v) && v > 0)
            e.focalPlaneResX = perMm(v, int(unit));
        if (number(findExif(d, "Exif.Photo.FocalPlaneYResolution"), v) && v > 0)
            e.focalPlaneResY = perMm(v, int(unit));
        // 0 means unknown and 0xFFFFFFFF/1 infinity: neither is a distance.
        if (number(findExif(d, "Exif.Photo.SubjectDistance"), v) && v > 0 && v < 4294967295.0)
            e.distance = v;
        if (number(findExif(d, "Exif.Photo.FNumber"), v) && v > 0)
            e.fNumber = v;
        if (number(findExif(d, "Exif.Photo.ExposureTime"), v) && v > 0)
            e.exposureTime = v;
        if (number(findExif(d, "Exif.Photo.ISOSpeedRatings"), v) && v > 0)
            e.iso = v;

        // GPS: all three of latitude, longitude and their references, the
        // altitude when present (0 otherwise).
        double lat = 0, lon = 0;
        const QString latRef = datumText(findExif(d, "Exif.GPSInfo.GPSLatitudeRef")).toUpper();
        const QString lonRef = datumText(findExif(d, "Exif.GPSInfo.GPSLongitudeRef")).toUpper();
        if (dms(findExif(d, "Exif.GPSInfo.GPSLatitude"), lat) && dms(findExif(d, "Exif.GPSInfo.GPSLongitude"), lon) &&
            std::abs(lat) <= 90.0 && std::abs(lon) <= 360.0) {
            if (latRef.startsWith(QLatin1Char('S')))
                lat = -lat;
            if (lonRef.startsWith(QLatin1Char('W')))
                lon = -lon;
            if (lon > 180.0)
                lon -= 360.0;
            double alt = 0;
            if (number(findExif(d, "Exif.GPSInfo.GPSAltitude"), alt)) {
                double ref = 0;
                if (number(findExif(d, "Exif.GPSInfo.GPSAltitudeRef"), ref) && ref == 1)
                    alt = -alt;
            }
            e.gps = Eigen::Vector3d(alt, lat, lon);
            e.gpsPresent = true;
        } else if (findExif(d, "Exif.GPSInfo.GPSLatitude") || findExif(d, "Exif.GPSInfo.GPSLongitude")) {
            // A position is recorded but unusable: the image counts as not
            // geotagged, and the user learns why.
            log_warning() << "Invalid GPS position in the EXIF data of " << m->path;
        }

        // Capture time: the local time of the camera read as UTC.
        QString t = datumText(findExif(d, "Exif.Photo.DateTimeOriginal"));
        if (t.isEmpty())
            t = datumText(findExif(d, "Exif.Image.DateTime"));
        QDateTime dt = QDateTime::fromString(t.left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        if (dt.isValid()) {
            dt.setTimeSpec(Qt::UTC);
            double secs = double(dt.toSecsSinceEpoch());
            const QString sub = datumText(findExif(d, "Exif.Photo.SubSecTimeOriginal"));
            bool ok = false;
            const double frac = (QStringLiteral("0.") + sub).toDouble(&ok);
            if (ok && !sub.isEmpty())
                secs += frac;
            e.captureTime = secs;
        }

        // Our own XMP properties.
        e.rigName = datumText(findXmp(x, xmpKey("RigName")));
        if (number(findXmp(x, xmpKey("RigCameraIndex")), v) && v >= 0 && v < 1e9 && v == std::floor(v))
            e.rigCameraIndex = std::uint64_t(v);
        if (const Exiv2::Xmpdatum* r = findXmp(x, xmpKey("RigRelatives"))) {
            const QStringList parts = datumText(r).split(QLatin1Char(','));
            bool ok = parts.size() == 3;
            Eigen::Vector3d rel;
            for (int i = 0; ok && i < 3; ++i) {
                rel[i] = parts[i].trimmed().toDouble(&ok);
                ok = ok && std::isfinite(rel[i]);
            }
            if (ok) {
                e.rigRelatives = rel;
                e.rigRelativesPresent = true;
            }
        }
        double ax = 0, az = 0;
        if (number(findXmp(x, xmpKey("GPSXYAccuracy")), ax) && number(findXmp(x, xmpKey("GPSZAccuracy")), az) &&
            ax >= 0 && az >= 0) {
            e.accuracyXY = ax;
            e.accuracyZ = az;
            e.accuracyPresent = true;
        }
        double yaw = 0, pitch = 0, roll = 0;
        if (number(findXmp(x, xmpKey("Yaw")), yaw) && number(findXmp(x, xmpKey("Pitch")), pitch) &&
            number(findXmp(x, xmpKey("Roll")), roll)) {
            e.ypr = Eigen::Vector3d(yaw, pitch, roll);
            e.yprPresent = true;
        }
        if (number(findXmp(x, xmpKey("RelativeAltitude")), v))
            e.altitude = v;
        const Exiv2::Xmpdatum* names = findXmp(x, xmpKey("BandName"));
        if (names) {
            const Exiv2::Xmpdatum* waves = findXmp(x, xmpKey("CentralWavelength"));
            const Exiv2::Xmpdatum* widths = findXmp(x, xmpKey("WavelengthFWHM"));
            bands_t bands;
            const long n = std::min(xmpItems(names), kMaxBands);
            for (long i = 0; i < n; ++i) {
                double w = 0, fw = 0;
                if (i < xmpItems(waves))
                    number(waves, w, i);
                if (i < xmpItems(widths))
                    number(widths, fw, i);
                bands.push_back(band_t(QString::fromStdString(names->toString(i)).trimmed(), w, fw, 1.0));
            }
            e.bands = bands;
            if (e.bandCount == 0)
                e.bandCount = bands.size();
        }
        e.cameraId = ExifID::make(e.model, e.focalLength, e.width, e.height);
    } catch (const Exiv2::AnyError& err) {
        throw std::runtime_error(std::string("malformed image metadata: ") + err.what());
    }
    out = e;
}

void Cexiv2::extractPageExif(std::uint64_t page, std::uint64_t pageCount)
{
    m->require();
    if (page >= pageCount)
        return;
    try {
        // The directories of the other pages (and of a thumbnail) are kept by
        // the library as metadata groups of their own; written into a page
        // file they would come back as extra pages.
        for (auto it = m->exif.begin(); it != m->exif.end();) {
            const std::string group = it->groupName();
            const bool otherPage = (group.rfind("Image", 0) == 0 && group.size() > 5) ||
                                   group.rfind("SubImage", 0) == 0 || group.rfind("Thumbnail", 0) == 0;
            it = otherPage ? m->exif.erase(it) : std::next(it);
        }
        for (const char* name : {"BandName", "CentralWavelength", "WavelengthFWHM"}) {
            auto it = m->xmp.findKey(Exiv2::XmpKey(xmpKey(name)));
            if (it == m->xmp.end() || it->count() != long(pageCount))
                continue;
            const std::string item = it->toString(long(page));
            Exiv2::XmpArrayValue one(Exiv2::xmpSeq);
            one.read(item);
            it->setValue(&one);
        }
    } catch (const Exiv2::AnyError& err) {
        throw std::runtime_error(std::string("malformed image metadata: ") + err.what());
    }
}

void Cexiv2::setRigCameraIndex(std::uint64_t index)
{
    m->require();
    m->xmp[xmpKey("RigCameraIndex")] = std::to_string(index);
}

void Cexiv2::setCameraSerialNumber(const QString& serial)
{
    m->require();
    m->exif["Exif.Photo.BodySerialNumber"] = serial.toStdString();
}

void Cexiv2::setGeoGps(const GeoData& geo)
{
    m->require();
    const double alt = geo.gps[0], lat = geo.gps[1], lon = geo.gps[2];
    if (!std::isfinite(alt) || !std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90 ||
        std::abs(lon) > 180)
        throw std::runtime_error("GPS position out of range");
    auto put = [this](const char* key, double deg) {
        deg = std::abs(deg);
        const double d = std::floor(deg);
        const double mins = std::floor((deg - d) * 60.0);
        const double secs = (deg - d - mins / 60.0) * 3600.0;
        Exiv2::URationalValue v;
        v.value_.push_back(Exiv2::URational(uint32_t(d), 1));
        v.value_.push_back(Exiv2::URational(uint32_t(mins), 1));
        v.value_.push_back(Exiv2::URational(uint32_t(std::llround(secs * 10000.0)), 10000));
        m->exif[key].setValue(&v);
    };
    put("Exif.GPSInfo.GPSLatitude", lat);
    m->exif["Exif.GPSInfo.GPSLatitudeRef"] = lat < 0 ? "S" : "N";
    put("Exif.GPSInfo.GPSLongitude", lon);
    m->exif["Exif.GPSInfo.GPSLongitudeRef"] = lon < 0 ? "W" : "E";
    Exiv2::URationalValue a;
    a.value_.push_back(Exiv2::URational(uint32_t(std::llround(std::abs(alt) * 1000.0)), 1000));
    m->exif["Exif.GPSInfo.GPSAltitude"].setValue(&a);
    Exiv2::Value::AutoPtr ref = Exiv2::Value::create(Exiv2::unsignedByte);
    ref->read(alt < 0 ? "1" : "0");
    m->exif["Exif.GPSInfo.GPSAltitudeRef"].setValue(ref.get());
    if (geo.accXY > 0 || geo.accZ > 0) {
        m->xmp[xmpKey("GPSXYAccuracy")] = QString::number(geo.accXY, 'g', 10).toStdString();
        m->xmp[xmpKey("GPSZAccuracy")] = QString::number(geo.accZ, 'g', 10).toStdString();
    }
}

void Cexiv2::setGeoOri(const GeoData& geo)
{
    m->require();
    if (!geo.ypr.valid())
        throw std::runtime_error("no orientation to write");
    const Eigen::Vector3d ypr(geo.ypr.yawDeg(), geo.ypr.pitchDeg(), geo.ypr.rollDeg());
    m->xmp[xmpKey("Yaw")] = QString::number(ypr[0], 'g', 12).toStdString();
    m->xmp[xmpKey("Pitch")] = QString::number(ypr[1], 'g', 12).toStdString();
    m->xmp[xmpKey("Roll")] = QString::number(ypr[2], 'g', 12).toStdString();
}

void Cexiv2::setTime(const QDateTime& base, unsigned long offsetMs)
{
    m->require();
    const QDateTime t = base.addMSecs(qint64(offsetMs));
    m->exif["Exif.Photo.DateTimeOriginal"] = t.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
    m->exif["Exif.Photo.SubSecTimeOriginal"] =
        QString::number(t.time().msec()).rightJustified(3, QLatin1Char('0')).toStdString();
}

void Cexiv2::write(const QString& path)
{
    m->require();
    exif::detail::initMetadataLibrary();
    try {
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(toStdPath(path)));
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(io);
        if (!img.get())
            throw std::runtime_error("unsupported image format");
        img->readMetadata();
        img->setExifData(m->exif);
        img->setXmpData(m->xmp);
        img->writeMetadata();
    } catch (const Exiv2::AnyError& e) {
        throw std::runtime_error(std::string("cannot write image metadata: ") + e.what());
    }
}

bool Cexiv2::writeToExif(const QString& path, const GeoData& geo, bool withOrientation, const QDateTime& time)
{
    try {
        read(path);
        setGeoGps(geo);
        if (withOrientation)
            setGeoOri(geo);
        if (time.isValid())
            setTime(time, 0);
        write(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace zomra
