#pragma once
// Minimal solvers of the essential matrix from five ray pairs, and the
// operations on an essential matrix that the two-view estimators use.
//
// Conventions: a sample is a ray x1 in the first image and a ray x2 in the
// second; an essential matrix E satisfies x2^T E x1 = 0; a pose (R, t) maps
// first-camera coordinates to second-camera coordinates, X2 = R X1 + t.
//
// The linear system of the solvers is the n x 9 matrix A whose row i holds
// x2[j] * x1[k] at column 3j + k, so that A e = 0 for e the entries of E
// read row by row. With more than five rows the four right singular vectors
// of the smallest singular values span the solution space, and every
// solution found there is then moved along the essential matrices to the
// least algebraic error |A e| (a least-squares fit on inliers).

#include <zomra/PlatformExport.h>

#include <Eigen/Core>

#include <array>
#include <vector>

namespace zomra {

// Five-point solver by a Groebner-basis elimination of the ten cubic
// constraints and the eigenvectors of the 10 x 10 action matrix of x.
// Appends every real solution (up to ten) to `out`; nothing when A has
// fewer than five rows or is degenerate.
ZOMRA_PLATFORM_EXPORT void compute5point(const Eigen::MatrixXd& A, std::vector<Eigen::Matrix3d>& out);

// Five-point solver that eliminates x and y and solves the tenth-degree
// polynomial in z given by the determinant of a 3 x 3 polynomial matrix.
// Same contract as compute5point.
ZOMRA_PLATFORM_EXPORT void computeNister(const Eigen::MatrixXd& A, std::vector<Eigen::Matrix3d>& out);

// Five-point solver by the hidden-variable resultant: z is hidden, the
// determinant of the 10 x 10 matrix C(z) is interpolated as a polynomial of
// degree ten. q and qp hold the first and second rays of the five samples.
// Writes up to ten solutions to `E` (each row by row) and their number to
// `count`; false when no real solution exists. `refine` polishes every root
// by Newton steps on the determinant.
ZOMRA_PLATFORM_EXPORT bool compute_E_matrices(const double q[5][3], const double qp[5][3], double E[10][3][3],
                                              int& count, bool refine);

// The four poses an essential matrix admits: (Ra, t), (Ra, -t), (Rb, t),
// (Rb, -t), rotations proper, t of unit length.
ZOMRA_PLATFORM_EXPORT void recoverRt(const Eigen::Matrix3d& E, std::array<Eigen::Matrix3d, 4>& R,
                                     std::array<Eigen::Vector3d, 4>& t);

// Whether the point the two rays define under (R, t) lies in front of both
// cameras along the rays. False for parallel rays.
ZOMRA_PLATFORM_EXPORT bool pointIsInDirectionOfRays(const Eigen::Matrix3d& R, const Eigen::Vector3d& t,
                                                    const Eigen::Vector3d& x1, const Eigen::Vector3d& x2);

namespace essentialMatrix {
// The squared two-sided Sampson error of a pair under E, in normalised image
// units (the rays are taken on the plane z = 1 when their z is not 0).
ZOMRA_PLATFORM_EXPORT double computeSquaredSampsonError(const Eigen::Matrix3d& E, const Eigen::Vector3d& x1,
                                                        const Eigen::Vector3d& x2);
} // namespace essentialMatrix

namespace essentialMatrixDecomposer {

// A prior relative pose: a candidate essential matrix agrees with it when
// one of its four poses has a rotation within `rotationThreshold` (radians,
// per component of the rotation vector of R * priorR^T) and a translation
// direction within `translationThreshold` (per component of the difference
// of the unit directions) of the prior.
class ZOMRA_PLATFORM_EXPORT DecomposePrior
{
public:
    DecomposePrior() = default;
    DecomposePrior(const Eigen::Matrix3d& priorR, const Eigen::Vector3d& priorT,
                   const Eigen::Vector3d& rotationThreshold, const Eigen::Vector3d& translationThreshold);

    // True when a pose of E agrees; R and t are then the agreeing pose
    // nearest to the prior.
    bool decomposePrior(const Eigen::Matrix3d& E, Eigen::Matrix3d& R, Eigen::Vector3d& t) const;

    Eigen::Matrix3d priorR = Eigen::Matrix3d::Identity();
    Eigen::Vector3d priorT = Eigen::Vector3d::Zero();
    Eigen::Vector3d rotationThreshold = Eigen::Vector3d::Zero();
    Eigen::Vector3d translationThreshold = Eigen::Vector3d::Zero();
};

} // namespace essentialMatrixDecomposer

} // namespace zomra
