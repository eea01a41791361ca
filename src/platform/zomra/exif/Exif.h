#pragma once
// Reading image metadata (EXIF and XMP) into ExifInfo, and the rules that
// relate an image's metadata to a camera model.
//
// Image files are outside input: nothing here throws on a malformed file or
// value. A reader that fails returns false and logs at debug level; a value
// that cannot be read keeps its default.
//
// Functions are reentrant; they share no state.

#include <zomra/PlatformExport.h>

#include <zomra/model/InputImage.h>

#include <QString>

#include <cstdint>

namespace zomra {

struct CameraModelFromDB;

// The pixel layout of an image file.
struct ZOMRA_PLATFORM_EXPORT ExifImageInfo {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    DataType dataType = DNone;
    std::uint64_t bands = 0;
    std::uint64_t pages = 0; // 0 for a single-page image

    // A size and a known data type with at least one band.
    bool isValid() const { return width > 0 && height > 0 && dataType != DNone && bands > 0; }
};

namespace exif {

// The namespace URI and prefix of our own XMP properties (rig, bands,
// accuracies, orientation).
extern ZOMRA_PLATFORM_EXPORT const char* const kXmpNamespace;
extern ZOMRA_PLATFORM_EXPORT const char* const kXmpPrefix;

// The defaults getCamera uses for what the metadata does not give.
constexpr double kDefaultPixelSizeUm = 1.5;
constexpr double kDefaultFocalLength35 = 28.0; // mm

// Reads the metadata of `path` into `exif` and its pixel layout into
// `info`. `page` selects the page of a multi-page TIFF (-1: the file as a
// whole). False, with `exif` and `info` reset, when the file cannot be
// opened or parsed; never throws.
ZOMRA_PLATFORM_EXPORT bool readExif(const QString& path, ExifInfo& exif, ExifImageInfo& info, int page = -1);

// The pixel pitch in micrometres from the focal plane resolution, 0 when the
// metadata does not give it.
ZOMRA_PLATFORM_EXPORT double calcPixelSize(const ExifInfo& exif);

// Estimates a camera model from the metadata: image size, bands, pixel
// pitch (from the focal plane resolution, else kDefaultPixelSizeUm) and focal
// length (FocalLength with the pitch, else the 35 mm equivalent over the
// image diagonal, else kDefaultFocalLength35). The flags tell which values
// were defaulted. The principal point is the image centre, the source
// CameraSourceExif. False, camera unchanged, when the image size is 0.
ZOMRA_PLATFORM_EXPORT bool getCamera(const ExifInfo& exif, CameraData& camera, bool* pixelSizeDefaulted = nullptr,
               bool* focalLengthDefaulted = nullptr);

// The camera model can serve images with this metadata: same image size (a
// camera of size 0x0 takes any) and, with checkBands, the same band count
// when both give one.
ZOMRA_PLATFORM_EXPORT bool compatible(const ExifInfo& exif, const CameraData& camera, bool checkBands);
// The same against a database model. bandConfig >= 0: that band
// configuration must have the image's band count; -1: bands not checked;
// -2: some configuration (or none at all) must fit.
ZOMRA_PLATFORM_EXPORT bool compatible(const ExifInfo& exif, const CameraModelFromDB& model, int bandConfig);
// The band names and wavelengths of the metadata agree with the camera's
// (a metadata without bands agrees with any). The optional flags tell which
// of the two differ.
ZOMRA_PLATFORM_EXPORT bool compatibleBandData(const ExifInfo& exif, const CameraData& camera, bool* namesDiffer = nullptr,
                        bool* wavelengthsDiffer = nullptr);

// Copies what the metadata fixes about a camera model: the image size when
// the camera has none, and the bands (always with replaceBands, else only
// when the camera has none). Bands copied this way are not user bands.
// False, camera unchanged, when the metadata cannot describe a camera: no
// image size, or described bands that disagree with the image's band count
// (a multi-page image may describe one band per page).
ZOMRA_PLATFORM_EXPORT bool copyXmpCameraParams(const ExifInfo& exif, CameraData& camera, bool replaceBands);

// The metadata names its bands (so the camera bands follow the image).
ZOMRA_PLATFORM_EXPORT bool fixedBands(const ExifInfo& exif);
// A TIFF with more than one page.
ZOMRA_PLATFORM_EXPORT bool multipageImage(const ExifInfo& exif);
// An image of a rig that describes its rig itself: a multi-page image whose
// pages are the cameras of a rig (it names a rig or comes from a Tetracam
// multi-camera array), or a single image tagged with a rig name and the
// index of its rig camera.
ZOMRA_PLATFORM_EXPORT bool multipageRigImage(const ExifInfo& exif);
// The metadata gives rig-relative angles.
ZOMRA_PLATFORM_EXPORT bool hasRigRelatives(const ExifInfo& exif);
// The serial number of rig camera j: the image serial number followed by
// "_" and j for a multi-page rig image, the plain serial number otherwise.
ZOMRA_PLATFORM_EXPORT QString getRigCameraSerialNumber(const ExifInfo& exif, std::uint64_t j);
// The serial number of the rig camera the image belongs to.
ZOMRA_PLATFORM_EXPORT QString rigCameraSerialNumber(const ExifInfo& exif);
// The bands the metadata fix for rig camera j: for a multi-page rig image
// that names one band per page, band j alone (named after it, weight 1);
// for any other image its named bands (fixedBands); otherwise none.
ZOMRA_PLATFORM_EXPORT bands_t getRigCameraFixedBands(const ExifInfo& exif, std::uint64_t j);

} // namespace exif
} // namespace zomra
