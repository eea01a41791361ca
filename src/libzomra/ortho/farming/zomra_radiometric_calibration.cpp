#include "libzomra/ortho/farming/zomra_radiometric_calibration.h"

namespace zomrf {

bool operator==(const RadiometricCalibration& a, const RadiometricCalibration& b)
{
    // std::vector's == compares elements with ==, so a NaN albedo never matches.
    return a.imagePath == b.imagePath && a.pageIndex == b.pageIndex && a.albedo == b.albedo;
}

bool operator!=(const RadiometricCalibration& a, const RadiometricCalibration& b)
{
    return !(a == b);
}

} // namespace zomrf
