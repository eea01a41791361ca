#include <zomra/exif/Exif.h>

#include <zomra/cameradb/CameraModelDb.h>
#include <zomra/exif/Cexiv2.h>
#include <zomra/exif/ExifInternal.h>
#include <zomra/log/Log.h>

#include <cmath>
#include <exception>

namespace zomra::exif {

namespace {

// Diagonal of the 36 x 24 mm frame, mm.
const double kFullFrameDiagonal = std::sqrt(36.0 * 36.0 + 24.0 * 24.0);

// Pixel pitches outside this range (um) are treated as malformed metadata.
constexpr double kMinPixelUm = 0.2;
constexpr double kMaxPixelUm = 100.0;

DataType tiffType(const detail::TiffPage& p)
{
    switch (p.sampleFormat) {
    case 3:
        return p.bitsPerSample == 32 ? DFloat32 : p.bitsPerSample == 64 ? DFloat64 : DNone;
    case 2:
        return p.bitsPerSample == 16 ? DInt16 : p.bitsPerSample == 32 ? DInt32 : DNone;
    default:
        return p.bitsPerSample == 8 ? DByte
               : p.bitsPerSample == 16 ? DUInt16
               : p.bitsPerSample == 32 ? DUInt32
                                       : DNone;
    }
}

bool sameBandCount(std::uint64_t exifBands, std::size_t cameraBands)
{
    return exifBands == 0 || cameraBands == 0 || exifBands == cameraBands;
}

} // namespace

bool readExif(const QString& path, ExifInfo& exif, ExifImageInfo& info, int page)
{
    exif = ExifInfo();
    info = ExifImageInfo();
    ExifInfo e;
    try {
        Cexiv2 reader;
        reader.read(path);
        reader.fillExifInfo(e);
    } catch (const std::exception& err) {
        log_debug() << "readExif " << path << ": " << err.what();
        return false;
    }

    info.width = e.width;
    info.height = e.height;
    info.dataType = e.dataType;
    info.bands = e.bandCount;

    const std::vector<detail::TiffPage> pages = detail::readTiffPages(path);
    if (!pages.empty()) {
        if (page >= 0 && std::size_t(page) >= pages.size()) {
            log_debug() << "readExif " << path << ": no page " << page;
            return false;
        }
        const detail::TiffPage& p = pages[page >= 0 ? std::size_t(page) : 0];
        info.width = p.width;
        info.height = p.height;
        info.dataType = tiffType(p);
        info.bands = p.samplesPerPixel;
        info.pages = pages.size() > 1 ? pages.size() : 0;
        e.width = info.width;
        e.height = info.height;
        e.dataType = info.dataType;
        if (e.bands.empty() || e.bands.size() != p.samplesPerPixel)
            e.bandCount = p.samplesPerPixel;
        e.pageCount = info.pages;
        if (page >= 0 && info.pages > 1)
            e.rigCameraIndex = std::uint64_t(page);
        e.cameraId = ExifID::make(e.model, e.focalLength, e.width, e.height);
    }
    exif = e;
    return true;
}

double calcPixelSize(const ExifInfo& exif)
{
    const double res = exif.focalPlaneResX > 0 ? exif.focalPlaneResX : exif.focalPlaneResY;
    if (!(res > 0) || !std::isfinite(res))
        return 0.0;
    const double um = 1000.0 / res;
    return um >= kMinPixelUm && um <= kMaxPixelUm ? um : 0.0;
}

bool getCamera(const ExifInfo& exif, CameraData& camera, bool* pixelSizeDefaulted, bool* focalLengthDefaulted)
{
    if (exif.zeroImageSize())
        return false;
    const double w = double(exif.width), h = double(exif.height);
    const double diagPx = std::sqrt(w * w + h * h);
    const bool hasF = exif.focalLength > 0 && std::isfinite(exif.focalLength);
    const bool hasF35 = exif.focalLength35 > 0 && std::isfinite(exif.focalLength35);

    bool pxDefault = false, flDefault = false;
    double pixel = calcPixelSize(exif);
    if (pixel <= 0 && hasF && hasF35) {
        // The crop factor gives the sensor diagonal.
        const double um = kFullFrameDiagonal * exif.focalLength / exif.focalLength35 / diagPx * 1000.0;
        if (um >= kMinPixelUm && um <= kMaxPixelUm)
            pixel = um;
    }
    if (pixel <= 0) {
        pixel = kDefaultPixelSizeUm;
        pxDefault = true;
    }

    double focalPx;
    if (hasF && !pxDefault)
        focalPx = exif.focalLength * 1000.0 / pixel;
    else if (hasF35)
        focalPx = exif.focalLength35 / kFullFrameDiagonal * diagPx;
    else if (hasF)
        focalPx = exif.focalLength * 1000.0 / pixel; // pitch defaulted
    else {
        focalPx = kDefaultFocalLength35 / kFullFrameDiagonal * diagPx;
        flDefault = true;
    }

    CameraParams& p = camera.params;
    const QString name = p.name;
    p = CameraParams();
    p.name = name;
    p.width = exif.width;
    p.height = exif.height;
    p.type = CameraPerspective;
    p.pixelSize = pixel;
    p.ppx = w / 2.0;
    p.ppy = h / 2.0;
    p.perspective.focalLengthPx = focalPx;
    p.pixel2mm();
    p.source = CameraSourceExif;
    if (camera.serial.isEmpty())
        camera.serial = exif.getSerialNumber();
    copyXmpCameraParams(exif, camera, false);
    if (pixelSizeDefaulted)
        *pixelSizeDefaulted = pxDefault;
    if (focalLengthDefaulted)
        *focalLengthDefaulted = flDefault;
    return true;
}

bool compatible(const ExifInfo& exif, const CameraData& camera, bool checkBands)
{
    if (exif.empty() || exif.zeroImageSize())
        return true;
    const CameraParams& p = camera.params;
    if ((p.width != 0 || p.height != 0) && !camera.equalImageSize(exif.width, exif.height))
        return false;
    return !checkBands || sameBandCount(exif.bandCount, camera.bands.size());
}

bool compatible(const ExifInfo& exif, const CameraModelFromDB& model, int bandConfig)
{
    if (exif.empty() || exif.zeroImageSize())
        return true;
    const CameraParams& p = model.params;
    if ((p.width != 0 || p.height != 0) && (p.width != exif.width || p.height != exif.height))
        return false;
    if (bandConfig == -1)
        return true;
    if (bandConfig >= 0) {
        if (std::size_t(bandConfig) >= model.bandConfigs.size())
            return false;
        return sameBandCount(exif.bandCount, model.bandConfigs[std::size_t(bandConfig)].size());
    }
    if (model.bandConfigs.empty())
        return true;
    for (const bands_t& b : model.bandConfigs)
        if (sameBandCount(exif.bandCount, b.size()))
            return true;
    return false;
}

bool compatibleBandData(const ExifInfo& exif, const CameraData& camera, bool* namesDiffer, bool* wavelengthsDiffer)
{
    bool names = false, waves = false;
    if (!exif.bands.empty()) {
        if (exif.bands.size() != camera.bands.size()) {
            names = waves = true;
        } else {
            names = !camera.bands.sameNames(exif.bands);
            for (std::size_t i = 0; i < exif.bands.size(); ++i) {
                const double a = exif.bands[i].centralWaveLength, b = camera.bands[i].centralWaveLength;
                // A metadata band without wavelength says nothing about it.
                if (a > 0 && std::abs(a - b) > 0.5)
                    waves = true;
            }
        }
    }
    if (namesDiffer)
        *namesDiffer = names;
    if (wavelengthsDiffer)
        *wavelengthsDiffer = waves;
    return !names && !waves;
}

bool copyXmpCameraParams(const ExifInfo& exif, CameraData& camera, bool replaceBands)
{
    if (exif.zeroImageSize())
        return false;
    // A multi-page image may name one band per page; any other count that
    // differs from the samples per pixel is malformed metadata.
    const bool onePerPage = multipageImage(exif) && exif.bands.size() == exif.pageCount;
    if (!exif.bands.empty() && exif.bandCount != 0 && exif.bandCount != exif.bands.size() && !onePerPage)
        return false;
    if (camera.params.width == 0 && camera.params.height == 0) {
        camera.params.width = exif.width;
        camera.params.height = exif.height;
    }
    if (!exif.bands.empty() && (replaceBands || camera.bands.empty()))
        camera.setBands(exif.bands, false);
    return true;
}

bool fixedBands(const ExifInfo& exif)
{
    return !exif.bands.empty();
}

bool multipageImage(const ExifInfo& exif)
{
    return exif.pageCount > 1;
}

bool multipageRigImage(const ExifInfo& exif)
{
    if (multipageImage(exif))
        return exif.isTetracamMCA() || !exif.rigName.isEmpty();
    // A single image tagged with its rig and the camera it was taken by.
    return !exif.rigName.isEmpty() && exif.rigCameraIndex != ~std::uint64_t(0);
}

bool hasRigRelatives(const ExifInfo& exif)
{
    return exif.rigRelativesPresent;
}

QString getRigCameraSerialNumber(const ExifInfo& exif, std::uint64_t j)
{
    const QString serial = exif.getSerialNumber();
    if (!multipageImage(exif) || !multipageRigImage(exif))
        return serial;
    return serial + QLatin1Char('_') + QString::number(j);
}

bands_t getRigCameraFixedBands(const ExifInfo& exif, std::uint64_t j)
{
    if (!fixedBands(exif))
        return bands_t();
    if (!multipageRigImage(exif))
        return exif.bands;
    if (exif.bands.size() != exif.pageCount || j >= exif.bands.size())
        return bands_t();
    band_t b = exif.bands[j];
    b.weight = 1.0;
    return bands_t({b}, b.name);
}

QString rigCameraSerialNumber(const ExifInfo& exif)
{
    if (exif.rigCameraIndex == ~std::uint64_t(0))
        return exif.getSerialNumber();
    return getRigCameraSerialNumber(exif, exif.rigCameraIndex);
}

} // namespace zomra::exif
