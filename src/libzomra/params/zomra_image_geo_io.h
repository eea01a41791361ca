#pragma once
// The images' geotags as a plain text file.

#include <QString>

namespace zomra {

class Inputs;

class ImageGeoIO
{
public:
    // Writes one line per image, in image order, no header; fields joined by
    // `separator`:
    //   withName:        the image's file name without its extension, in
    //                    double quotes (inner quotes doubled) when it holds
    //                    the separator, a quote or a line break;
    //   always:          x and y of the image-system position (y first with
    //                    swapXY), then z, each in its shortest exact form;
    //   withOrientation: omega, phi, kappa in degrees (computeOPK), 6
    //                    significant digits;
    //   withAccuracy:    horizontal and vertical accuracy, 6 significant
    //                    digits.
    // Images without a geotag are written like the others (zeros).
    //
    // The file is replaced only once it is completely written: false, with
    // any existing file at `path` untouched, when it cannot be created or a
    // write fails. Never throws.
    static bool writeGeotags(const Inputs& inputs, const QString& path, const QString& separator, bool swapXY,
                             bool withName, bool withOrientation, bool withAccuracy);
};

} // namespace zomra
