#pragma once
// The radiometric correction a camera's images call for, judged from their
// metadata.
//
// Reentrant; reads only.

#include <zomra/PlatformExport.h>

#include <zomra/model/Enums.h>
#include <zomra/model/InputImage.h>

#include <cstdint>
#include <vector>

namespace zomra::exif {

// The correction suggested by the first image that uses camera `cameraId`:
// RadiometricCamera when its metadata names bands that are not plain RGB
// (a multispectral sensor that records its own bands), RadiometricNone
// otherwise or when no image uses the camera.
ZOMRA_PLATFORM_EXPORT RadiometricCorrectionType guessRadiometricCorrectionTypeFromImage(const std::vector<InputImage>& images,
                                                                  std::uint64_t cameraId);

} // namespace zomra::exif
