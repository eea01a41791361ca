#pragma once
// Selected entries of the covariance (J^T J)^-1 of a least-squares problem
// whose trailing parameters are 3D points, each coupled only to itself (the
// point part of J^T J is block diagonal with 3x3 blocks). The camera part is
// inverted through the Schur complement, the point part block by block, and
// only the entries present in the result's pattern are computed.

#include <Eigen/SparseCore>

namespace zomra {

// `jacobian`: one row per measurement, one column per parameter; the first
// `cameraParams` columns are camera parameters, the rest points (x, y, z each).
// `result`: n x n with n the column count of the Jacobian; its stored entries
// are the ones to fill, none is added. Returns false after an error log line
// when the sizes do not fit, the Jacobian holds non-finite values, the point
// part is not block diagonal, a 3x3 point block is singular or the Schur
// complement's inverse is unusable (the result's values are then unspecified).
bool invertCovarianceSchur(const Eigen::SparseMatrix<double>& jacobian, Eigen::SparseMatrix<double>& result,
                           int cameraParams);

} // namespace zomra
