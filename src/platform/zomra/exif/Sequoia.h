#pragma once
// Recognising images of the Sequoia multi-band camera, which records one
// single-band image per spectral band and, beside them, ordinary RGB images.
//
// Reentrant; reads only its argument.

#include <zomra/PlatformExport.h>

#include <zomra/model/InputImage.h>

namespace zomra::sequoia {

// The metadata's camera model, white space simplified, starts with
// "Sequoia" and its make is empty or contains "Parrot" (letter case ignored
// in both).
ZOMRA_PLATFORM_EXPORT bool isSequoiaImage(const ExifInfo& exif);

} // namespace zomra::sequoia
