#pragma once
// Inverse of a symmetric 3x3 matrix in packed storage: the six entries of
// the upper triangle in the order 00, 01, 02, 11, 12, 22. The normal
// matrices of single 3D points (triangulation, structure refinement,
// uncertainty) are kept in this form.

#include <zomra/PlatformExport.h>

namespace zomra {

// Writes the inverse of A (packed, same order) to Ainv and the determinant
// of A to det. False, Ainv untouched, when A is singular at the tolerance:
// |det| <= tolerance, or, when relative is set, |det| <= tolerance * m^3
// with m the largest absolute entry of A (a test that does not depend on
// the units of A). A non-finite determinant counts as singular. A and Ainv
// may be the same array.
ZOMRA_PLATFORM_EXPORT bool inverseSymm3x3(const double* A, double* Ainv, double& det, double tolerance,
                                          bool relative);

} // namespace zomra
