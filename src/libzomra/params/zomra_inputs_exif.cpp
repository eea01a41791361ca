// EXIF loading of the project inputs.

#include "libzomra/params/zomra_inputs.h"

#include "libzomra/params/zomra_exif_functions.h"

#include <zomra/cameradb/CameraModelDb.h>
#include <zomra/exif/Exif.h>
#include <zomra/geo/GeoRecords.h>

namespace zomra {

bool Inputs::loadExif(std::uint64_t i)
{
    InputImage& img = images.at(i);
    const bool ok = readExifFromImage(img);
    if (!ok || img.cameraId == kNoCameraId)
        return ok;

    const std::uint64_t id = img.cameraId;
    CameraData copy = camera(i);
    const ExifInfo& e = img.exif;
    if (!validCameraName(copy.uniqueName())) {
        copy.params.width = e.width;
        copy.params.height = e.height;
    }
    bool copyBands = true;
    if (copy.bands.size() == e.bandCount)
        copyBands = !exif::compatibleBandData(e, copy);
    if (!exif::copyXmpCameraParams(e, copy, copyBands))
        return ok;
    if (compatibleWithId(images, id, copy))
        cameras.update(id, copy);
    return ok;
}

std::uint64_t Inputs::loadAllExifAndSort()
{
    std::uint64_t read = 0;
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        if (loadExif(i))
            ++read;
        InputImage& img = images[i];
        if (img.exif.validCameraId())
            img.geo = geo::geoFromExif(img.exif, imgCS);
    }
    sortImages();
    return read;
}

} // namespace zomra
