#include <zomra/model/InputImage.h>

#include <zomra/model/Validity.h>

#include <cmath>

namespace zomra {

ExifID ExifID::make(const QString& model, double focalLengthMm, std::uint64_t width, std::uint64_t height)
{
    QString compact;
    compact.reserve(model.size());
    for (const QChar c : model)
        if (!c.isSpace())
            compact += c;
    return ExifID(compact + QLatin1Char('_') + QString::number(focalLengthMm, 'f', 1) + QLatin1Char('_') +
                  QString::number(width) + QLatin1Char('x') + QString::number(height));
}

void GeoData::clearGeotag()
{
    gps.setZero();
    xyz.setZero();
    opk = OmegaPhiKappa(UnitDegrees);
    opkSelected = false;
    ypr = YawPitchRoll(UnitDegrees);
    accXY = 0.0;
    accZ = 0.0;
}

bool GeoData::validGps(bool geographic) const
{
    return geographic ? gpsValid(gps) : xyzValid(xyz);
}

bool GeoData::validOri() const
{
    return opkSelected ? opk.valid() : ypr.valid();
}

InputImage::InputImage(const QString& path, const QString& group, const GeoData& geo, const ExifInfo& exif,
                       std::uint64_t cameraId, const std::map<std::uint64_t, GcpOnImage>& marks)
    : exif(exif), group(group), geo(geo), cameraId(cameraId), marks(marks)
{
    setPath(path);
}

void InputImage::setPath(const QString& newPath)
{
    path = newPath;
    fileName = newPath.mid(newPath.lastIndexOf(QLatin1Char('/')) + 1);
}

bool InputImage::hasTime() const
{
    return std::isfinite(geo.time) && geo.time != 0.0;
}

bool InputImage::isTiff() const
{
    return path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive);
}

bool InputImage::isStandard() const
{
    const std::uint64_t b = exif.bandCount;
    return exif.dataType == DByte && (b == 1 || b == 3 || b == 4) && exif.pageCount <= 1;
}

// ---- ExifInfo ---------------------------------------------------------------

bool ExifInfo::empty() const
{
    return make.isEmpty() && model.isEmpty() && cameraId.empty() && width == 0 && height == 0;
}

bool ExifInfo::zeroImageSize() const
{
    return width == 0 || height == 0;
}

bool ExifInfo::validCameraId() const
{
    const QString& id = cameraId.text();
    if (id.isEmpty())
        return false;
    if (!id.startsWith(QLatin1Char('_')))
        return true;
    // No camera model: the focal length between the first two "_" must name
    // the optics ("_4.3_1024x768"); a size alone ("_0.0_4000x3000") does not.
    const int end = id.indexOf(QLatin1Char('_'), 1);
    if (end < 0)
        return false;
    bool ok = false;
    const double focal = id.mid(1, end - 1).toDouble(&ok);
    return ok && focal > 0.0 && std::isfinite(focal);
}

bool ExifInfo::similar(const ExifInfo& o, bool compareCameraId) const
{
    if (compareCameraId && cameraId != o.cameraId)
        return false;
    return make == o.make && model == o.model && width == o.width && height == o.height &&
           dataType == o.dataType && bandCount == o.bandCount && bands.sameNames(o.bands);
}

QString ExifInfo::getSerialNumber() const
{
    return serialNumber.trimmed();
}

QString ExifInfo::safeCameraModel() const
{
    const QString m = model.simplified();
    if (!m.isEmpty())
        return m;
    const QString k = make.simplified();
    return k.isEmpty() ? QStringLiteral("Unknown") : k;
}

bool ExifInfo::isTetracamMCA() const
{
    return make.contains(QLatin1String("Tetracam"), Qt::CaseInsensitive) &&
           model.contains(QLatin1String("MCA"), Qt::CaseInsensitive) && pageCount > 1;
}

} // namespace zomra
