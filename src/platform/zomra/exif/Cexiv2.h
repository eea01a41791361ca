#pragma once
// Reads and writes the metadata of one image file.
//
// Usage: read(path), then fillExifInfo() and/or the setters, then
// write(path). Every failure of the metadata library (unreadable file,
// malformed metadata, unsupported format) becomes std::runtime_error with the
// library's message; nothing else escapes. Not thread-safe: one object per
// thread.

#include <zomra/PlatformExport.h>

#include <zomra/model/InputImage.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT Cexiv2
{
public:
    Cexiv2();
    ~Cexiv2();
    Cexiv2(const Cexiv2&) = delete;
    Cexiv2& operator=(const Cexiv2&) = delete;

    // Loads the metadata of `path`; throws std::runtime_error on failure.
    void read(const QString& path);
    // The file last read (empty before).
    const QString& path() const;

    // Fills `exif` from the loaded metadata. Values that are absent or
    // malformed keep their default; the image size comes from the image
    // itself when known, else from the metadata.
    void fillExifInfo(ExifInfo& exif) const;

    // Changes to the loaded metadata; written by write().
    //
    // Keeps the metadata of page `page` of a multi-page image of `pageCount`
    // pages: the per-band XMP lists (band names, central wavelengths,
    // widths) that hold one entry per page are cut to that page's entry, and
    // the directories of the other pages are dropped; everything else
    // describes every page and stays. Nothing changes for a
    // page outside the count.
    void extractPageExif(std::uint64_t page, std::uint64_t pageCount);
    void setRigCameraIndex(std::uint64_t index);
    void setCameraSerialNumber(const QString& serial);
    // GPS position (altitude, latitude, longitude) and accuracies.
    void setGeoGps(const GeoData& geo);
    // Yaw, pitch and roll of the geotag, in degrees.
    void setGeoOri(const GeoData& geo);
    // Capture time = base + offsetMs, written as local date and time.
    void setTime(const QDateTime& base, unsigned long offsetMs);

    // Writes the loaded (and changed) metadata into the file `path`, which
    // must be an image of a format that holds metadata. Throws
    // std::runtime_error on failure.
    void write(const QString& path);
    // Reads `path`, sets the GPS position (and the orientation with
    // withOrientation, the capture time when `time` is valid) and writes the
    // file back. False on any failure; never throws.
    bool writeToExif(const QString& path, const GeoData& geo, bool withOrientation, const QDateTime& time);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace zomra
