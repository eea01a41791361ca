#pragma once
// Image sets of the Sequoia multi-band camera. The camera writes single-band
// images (one per spectral band) and RGB images side by side; a project keeps
// only one of the two kinds, and reflectance needs the irradiance the camera's
// sun sensor records.
//
// Reentrant; the functions touch only their arguments.

#include <zomra/model/InputImage.h>

#include <cstdint>
#include <vector>

namespace zomra {

// Among the Sequoia images (sequoia::isSequoiaImage), whether there are both
// RGB images (exactly three band names) and single-band images (any other
// number of band names). False for an empty list or one without Sequoia
// images.
bool hasMixedSequoiaImages(const std::vector<InputImage>& images);

// Erases every Sequoia image whose band names are exactly "Red", "Green",
// "Blue" in that order (letter case significant); images of other cameras
// stay whatever their bands. The order of the remaining images is kept.
// Returns how many images were erased.
std::uint64_t removeSequoiaRgbImages(std::vector<InputImage>& images);

// A Sequoia image whose metadata carries no irradiance values.
bool isSequoiaWithMissingIrradiance(const ExifInfo& exif);

} // namespace zomra
