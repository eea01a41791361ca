#include <zomra/exif/Radiometry.h>

namespace zomra::exif {

RadiometricCorrectionType guessRadiometricCorrectionTypeFromImage(const std::vector<InputImage>& images,
                                                                  std::uint64_t cameraId)
{
    for (const InputImage& image : images) {
        if (image.cameraId != cameraId)
            continue;
        const bands_t& bands = image.exif.bands;
        return !bands.empty() && !bands.isRGB() ? RadiometricCamera : RadiometricNone;
    }
    return RadiometricNone;
}

} // namespace zomra::exif
