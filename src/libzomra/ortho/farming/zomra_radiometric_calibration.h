#pragma once
// The radiometric calibration of one camera: which image shows the
// calibration target, where its reflectance area lies, the area's albedo per
// band and the camera sensitivity computed from it.
//
// A plain value. The project keeps one per camera id.

#include <Eigen/Core>

#include <QString>

#include <vector>

namespace zomrf {

struct RadiometricCalibration {
    // A point of the target outline, in pixels of the calibration image.
    using Point = Eigen::Vector2i;
    // The outline as found (corners in order, the first not repeated).
    using Ring = std::vector<Point>;

    QString imagePath;               // path of the image showing the target
    int pageIndex = -1;              // page of a multi-page image, -1 for none
    Ring poly;                       // reflectance area of the target
    std::vector<double> albedo;      // per camera band, fractions 0..1
    std::vector<double> sensitivity; // per band; computed, never stored in files

    // Empty path, page -1, no points, no albedo, no sensitivity.
    RadiometricCalibration() = default;
};

// Equal image path, page index and albedo (element by element; a NaN never
// equals). The outline and the sensitivity take no part.
bool operator==(const RadiometricCalibration& a, const RadiometricCalibration& b);
bool operator!=(const RadiometricCalibration& a, const RadiometricCalibration& b);

} // namespace zomrf
