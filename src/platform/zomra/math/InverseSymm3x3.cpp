#include <zomra/math/InverseSymm3x3.h>

#include <algorithm>
#include <cmath>

namespace zomra {

bool inverseSymm3x3(const double* A, double* Ainv, double& det, double tolerance, bool relative)
{
    const double a00 = A[0], a01 = A[1], a02 = A[2], a11 = A[3], a12 = A[4], a22 = A[5];
    // Cofactors of the symmetric matrix (the adjugate is symmetric too).
    const double c00 = a11 * a22 - a12 * a12;
    const double c01 = a02 * a12 - a01 * a22;
    const double c02 = a01 * a12 - a02 * a11;
    const double c11 = a00 * a22 - a02 * a02;
    const double c12 = a01 * a02 - a00 * a12;
    const double c22 = a00 * a11 - a01 * a01;
    det = a00 * c00 + a01 * c01 + a02 * c02;

    double limit = tolerance;
    if (relative) {
        double m = 0.0;
        for (int i = 0; i < 6; ++i)
            m = std::max(m, std::abs(A[i]));
        limit = tolerance * m * m * m;
    }
    if (!std::isfinite(det) || std::abs(det) <= limit)
        return false;
    const double inv = 1.0 / det;
    Ainv[0] = c00 * inv;
    Ainv[1] = c01 * inv;
    Ainv[2] = c02 * inv;
    Ainv[3] = c11 * inv;
    Ainv[4] = c12 * inv;
    Ainv[5] = c22 * inv;
    return true;
}

} // namespace zomra
