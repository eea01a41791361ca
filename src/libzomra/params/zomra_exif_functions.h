#pragma once
// Free functions over a project's images and their metadata: reading an
// image's EXIF/XMP from its file, finding images by camera id, testing a
// camera model against the images' metadata, grouping images of the same
// camera kind, and recognising senseFly images.
//
// Image files are outside input: nothing here throws on a missing, foreign
// or malformed file. Apart from readExifFromImage (which reads files), the
// functions only read their arguments and take no lock; they are reentrant.

#include <zomra/model/CameraData.h>
#include <zomra/model/InputImage.h>

#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace zomra {

// Reads the pixel layout of the image's file through the raster library
// and, when that succeeds, its EXIF/XMP record; stores the record in
// `image` (an empty record when either read fails) and returns whether both
// reads succeeded. A file the raster library cannot open is logged by it; a
// raster whose metadata cannot be read gives the warning
// "Unable to read the EXIF data of <path>".
bool readExifFromImage(InputImage& image);

// Index of the first image whose camera id is `cameraId`; -1 when there is
// none (and for an index that does not fit an int).
int firstImageIndex(const std::vector<InputImage>& images, std::uint64_t cameraId);

// Sets the camera id of every image that has `oldId` to `newId`; returns
// how many images changed.
std::uint64_t replaceCameraId(std::vector<InputImage>& images, std::uint64_t oldId, std::uint64_t newId);

// The distinct EXIF camera ids (UTF-8) of the images with camera id
// `cameraId`, ascending in QString order.
std::vector<std::string> allExifIds(const std::vector<InputImage>& images, std::uint64_t cameraId);

// Whether `camera` fits the metadata of the first image with camera id
// `cameraId` (exif::compatible with bands checked); true when no image has
// that id or that image's metadata has no image size.
bool compatibleWithId(const std::vector<InputImage>& images, std::uint64_t cameraId, const CameraData& camera);

// Whether `camera` fits the image's metadata (exif::compatible with
// `checkBands`); true when the metadata has no image size.
bool cameraCompatibleWithImage(const CameraData& camera, const InputImage& image, bool checkBands);

// Groups the images by similar metadata (ExifInfo::similar, comparing the
// EXIF camera ids when the image's own id is valid). Each image is compared
// with the first image of every group in creation order and joins the first
// similar one (with the same camera id too, unless ignoreCameraId); else it
// opens a group of its own. Groups list ascending image indices and are
// ordered by their first image; every image is in exactly one group.
std::vector<std::vector<std::uint64_t>> groupSimilarExifs(const std::vector<InputImage>& images,
                                                          bool ignoreCameraId);

namespace sensefly {

// "eBee", "eXom", "swingletCAM", in this order.
const QStringList& allPlaneNames();

// The largest difference, in metres, tolerated between the EXIF altitude
// and the project altitude of the images of a senseFly project: 1.0.
double min_max_alt_diff();

// isExifFromSensefly(const ExifInfo&) is declared with the project inputs
// (libzomra/params/zomra_inputs.h).

} // namespace sensefly

} // namespace zomra
