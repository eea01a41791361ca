#include "libzomra/common/zomra_sequoia_images.h"

#include <zomra/exif/Sequoia.h>

#include <algorithm>
#include <iterator>

namespace zomra {

namespace {

bool hasRgbBandNames(const ExifInfo& exif)
{
    const QStringList names = exif.bandsNames();
    return names.size() == 3 && names[0] == QLatin1String("Red") && names[1] == QLatin1String("Green") &&
           names[2] == QLatin1String("Blue");
}

} // namespace

bool hasMixedSequoiaImages(const std::vector<InputImage>& images)
{
    bool rgb = false;
    bool singleBand = false;
    for (const InputImage& image : images) {
        if (!sequoia::isSequoiaImage(image.exif))
            continue;
        if (image.exif.bands.size() == 3)
            rgb = true;
        else
            singleBand = true;
        if (rgb && singleBand)
            return true;
    }
    return false;
}

std::uint64_t removeSequoiaRgbImages(std::vector<InputImage>& images)
{
    // Only the camera's own RGB frames go: an RGB image of another camera in
    // the same project is not part of the mixed multi-band set.
    const auto end = std::remove_if(images.begin(), images.end(), [](const InputImage& image) {
        return sequoia::isSequoiaImage(image.exif) && hasRgbBandNames(image.exif);
    });
    const auto removed = static_cast<std::uint64_t>(std::distance(end, images.end()));
    images.erase(end, images.end());
    return removed;
}

bool isSequoiaWithMissingIrradiance(const ExifInfo& exif)
{
    return sequoia::isSequoiaImage(exif) && exif.irradiance.empty();
}

} // namespace zomra
