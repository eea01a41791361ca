#include "libzomra/init/zomra_covariance_schur.h"

#include <zomra/log/Log.h>

#include <Eigen/Dense>
#include <Eigen/QR>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace zomra {

namespace {

using SpMat = Eigen::SparseMatrix<double>;

bool finiteValues(const SpMat& j)
{
    std::atomic<bool> ok{true};
#pragma omp parallel for schedule(dynamic, 32)
    for (int col = 0; col < static_cast<int>(j.outerSize()); ++col)
        for (SpMat::InnerIterator it(j, col); it; ++it)
            if (!(std::abs(it.value()) <= std::numeric_limits<double>::max())) {
                ZOMRA_LOG(log::error) << "Matrix value " << static_cast<int>(it.row()) << ", " << col
                                      << " is not finite: " << it.value();
                ok = false;
            }
    if (!ok) {
        ZOMRA_LOG(log::error) << "Found non-finite values in matrix";
        ZOMRA_LOG(log::error) << "Found NaN/Infs in input jacobian";
    }
    return ok;
}

// Relative bound below which a 3x3 point block counts as singular: its
// determinant compared with the cube of its largest entry.
constexpr double kSingularBlock = 1e-12;

} // namespace

bool invertCovarianceSchur(const SpMat& jacobian, SpMat& result, int cameraParams)
{
    const Eigen::Index rows = jacobian.rows();
    const Eigen::Index cols = jacobian.cols();
    if (result.cols() != cols || result.rows() != result.cols()) {
        ZOMRA_LOG(log::error) << "Matrix size mismatch: jacobian " << static_cast<long>(rows) << "x"
                              << static_cast<long>(cols) << " vs result " << static_cast<long>(result.rows()) << "x"
                              << static_cast<long>(result.cols());
        return false;
    }
    if (rows < cols) {
        ZOMRA_LOG(log::error)
            << "Jacobian must have more measurements than variables, otherwise it is rank deficient and cannot be "
               "inverted! Jacobian is "
            << static_cast<long>(rows) << "x" << static_cast<long>(cols);
        return false;
    }
    if (!finiteValues(jacobian))
        return false;
    if (cameraParams < 0 || cameraParams >= cols) {
        ZOMRA_LOG(log::error) << "Index out of range: " << cameraParams << " camera parameters for a "
                              << static_cast<long>(cols) << " column jacobian";
        return false;
    }
    const Eigen::Index c = cameraParams;
    const Eigen::Index p = cols - c;
    if (p % 3 != 0) {
        ZOMRA_LOG(log::error) << "Point parameters must be a multiple of three, but is " << static_cast<long>(p);
        return false;
    }
    ZOMRA_LOG(log::debug) << "Schur complement inverse for jacobian with " << static_cast<long>(c)
                          << " camera parameters, " << static_cast<long>(p) << " point parameters";

    const SpMat h = SpMat(jacobian.transpose()) * jacobian;
    const SpMat a = h.block(0, 0, c, c);
    const SpMat b = h.block(0, c, c, p);
    SpMat cInv = h.block(c, c, p, p);
    for (int col = 0; col < static_cast<int>(cInv.outerSize()); ++col)
        for (SpMat::InnerIterator it(cInv, col); it; ++it)
            if (it.row() / 3 != col / 3) {
                ZOMRA_LOG(log::error) << "Matrix element " << static_cast<long>(it.row()) << ", " << col
                                      << " is not in a 3x3 block around the diagonal";
                return false;
            }

    // Inverse of the point part: every 3x3 block gets its full pattern
    // before the parallel loop writes values only.
    const Eigen::Index blocks = p / 3;
    {
        std::vector<Eigen::Triplet<double>> pattern;
        pattern.reserve(static_cast<std::size_t>(9 * blocks));
        for (Eigen::Index k = 0; k < blocks; ++k)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    pattern.emplace_back(3 * k + i, 3 * k + j, 0.0);
        SpMat full(p, p);
        full.setFromTriplets(pattern.begin(), pattern.end());
        cInv = cInv + full;
        cInv.makeCompressed();
    }
    std::atomic<long> singular{-1};
#pragma omp parallel for schedule(static)
    for (long k = 0; k < static_cast<long>(blocks); ++k) {
        Eigen::Matrix3d m;
        for (int j = 0; j < 3; ++j) {
            SpMat::InnerIterator it(cInv, 3 * k + j);
            for (; it; ++it)
                m(it.row() - 3 * k, j) = it.value();
        }
        const double det = m.determinant();
        const double scale = m.cwiseAbs().maxCoeff();
        if (!(std::abs(det) > kSingularBlock * scale * scale * scale) || !std::isfinite(det)) {
            long expected = -1;
            singular.compare_exchange_strong(expected, k);
            continue;
        }
        const Eigen::Matrix3d inv = m.inverse();
        for (int j = 0; j < 3; ++j)
            for (SpMat::InnerIterator it(cInv, 3 * k + j); it; ++it)
                it.valueRef() = inv(it.row() - 3 * k, j);
    }
    if (singular >= 0) {
        ZOMRA_LOG(log::error) << "Point block " << singular.load() << " (columns " << c + 3 * singular.load()
                              << " to " << c + 3 * singular.load() + 2 << ") is singular, cannot compute covariance";
        return false;
    }

    const SpMat bc = b * cInv;
    const Eigen::MatrixXd s = Eigen::MatrixXd(a - SpMat(bc * SpMat(b.transpose())));
    Eigen::MatrixXd sInv(c, c);
    if (c > 0) {
        const Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod(s);
        ZOMRA_LOG(log::debug) << "Matrix is invertible: "
                              << ((cod.rank() == s.rows() && cod.rank() == s.cols()) ? "true" : "false");
        sInv = cod.solve(Eigen::MatrixXd::Identity(c, c));
        if (!sInv.allFinite()) {
            ZOMRA_LOG(log::error) << "Schur complement contains non-finite values, cannot compute inverse covariance";
            return false;
        }
        const long negative = (sInv.diagonal().array() < 0.0).count();
        if (negative > 0) {
            ZOMRA_LOG(log::error) << "Schur complement contains " << negative << " negative values on the diagonal";
            return false;
        }
    }

    // Q = C^-1 B^T, kept row-major for row access; Q S^-1 dense (p x c).
    const Eigen::SparseMatrix<double, Eigen::RowMajor> q = cInv * SpMat(b.transpose());
    const Eigen::MatrixXd qs = c > 0 ? Eigen::MatrixXd(q * sInv) : Eigen::MatrixXd(p, 0);

#pragma omp parallel for schedule(dynamic, 32)
    for (int j = 0; j < static_cast<int>(c); ++j)
        for (SpMat::InnerIterator it(result, j); it; ++it) {
            const Eigen::Index i = it.row();
            it.valueRef() = i < c ? sInv(j, i) : -qs(i - c, j);
        }

#pragma omp parallel for schedule(dynamic, 32)
    for (long k = 0; k < static_cast<long>(blocks); ++k)
        for (int u = 0; u < 3; ++u) {
            const Eigen::Index col = c + 3 * k + u;
            // h = column (3k + u) of Q^T = row (3k + u) of Q.
            Eigen::VectorXd hq = Eigen::VectorXd::Zero(c);
            for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(q, 3 * k + u); it; ++it)
                hq(it.col()) = it.value();
            const Eigen::VectorXd sh = c > 0 ? Eigen::VectorXd(sInv * hq) : Eigen::VectorXd();
            for (SpMat::InnerIterator it(result, col); it; ++it) {
                const Eigen::Index i = it.row();
                if (i < c) {
                    it.valueRef() = -sh(i);
                } else {
                    const Eigen::Index r = i - c;
                    double v = (r / 3 == k) ? cInv.coeff(r, 3 * k + u) : 0.0;
                    if (c > 0)
                        v += qs.row(r).dot(hq);
                    it.valueRef() = v;
                }
            }
        }
    return true;
}

} // namespace zomra
