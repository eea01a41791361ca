#include "zomra/geom/FivePoint.h"

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <Eigen/LU>
#include <Eigen/QR>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace zomra {

namespace {

// Polynomials of degree three in x, y, z over twenty monomials in graded
// order: the ten cubics, the six quadrics, x, y, z and 1.
constexpr int kMonomials = 20;
using Poly = std::array<double, kMonomials>;

constexpr int kExp[kMonomials][3] = {
    {3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {1, 1, 1}, {1, 0, 2}, {0, 3, 0}, {0, 2, 1}, {0, 1, 2}, {0, 0, 3},
    {2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

enum Mono { X3, X2Y, X2Z, XY2, XYZ, XZ2, Y3, Y2Z, YZ2, Z3, XX, XY, XZ, YY, YZ, ZZ, X1, Y1, Z1, ONE };

struct MonoTable
{
    int index[4][4][4];
    MonoTable()
    {
        for (auto& a : index)
            for (auto& b : a)
                for (int& c : b)
                    c = -1;
        for (int m = 0; m < kMonomials; ++m)
            index[kExp[m][0]][kExp[m][1]][kExp[m][2]] = m;
    }
};
const MonoTable& monoTable()
{
    static const MonoTable table;
    return table;
}

// Product of two polynomials whose supports start at monomials fromP and
// fromQ; the degrees must add up to at most three.
Poly mul(const Poly& p, int fromP, const Poly& q, int fromQ)
{
    const MonoTable& t = monoTable();
    Poly r{};
    for (int i = fromP; i < kMonomials; ++i) {
        if (p[i] == 0.0)
            continue;
        for (int j = fromQ; j < kMonomials; ++j) {
            if (q[j] == 0.0)
                continue;
            const int a = kExp[i][0] + kExp[j][0], b = kExp[i][1] + kExp[j][1], c = kExp[i][2] + kExp[j][2];
            r[t.index[a][b][c]] += p[i] * q[j];
        }
    }
    return r;
}

void addTo(Poly& r, const Poly& p, double s)
{
    for (int i = 0; i < kMonomials; ++i)
        r[i] += s * p[i];
}

// The four basis matrices of the solution space of A, row by row.
bool nullBasis(const Eigen::MatrixXd& A, Eigen::Matrix<double, 9, 4>& basis)
{
    if (A.rows() < 5 || A.cols() != 9 || !A.allFinite())
        return false;
    if (A.rows() == 5) {
        const Eigen::Matrix<double, 9, 5> At = A.transpose();
        const Eigen::HouseholderQR<Eigen::Matrix<double, 9, 5>> qr(At);
        const Eigen::Matrix<double, 9, 9> Q = qr.householderQ();
        basis = Q.rightCols<4>();
    } else {
        const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
        basis = svd.matrixV().rightCols<4>();
    }
    return true;
}

// The ten cubic constraints det(E) = 0 and 2 E E^T E - tr(E E^T) E = 0 on
// E = x X + y Y + z Z + W.
Eigen::Matrix<double, 10, kMonomials> constraints(const Eigen::Matrix<double, 9, 4>& basis)
{
    Poly E[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            Poly p{};
            p[X1] = basis(3 * r + c, 0);
            p[Y1] = basis(3 * r + c, 1);
            p[Z1] = basis(3 * r + c, 2);
            p[ONE] = basis(3 * r + c, 3);
            E[r][c] = p;
        }
    Eigen::Matrix<double, 10, kMonomials> M;
    // det(E)
    Poly det{};
    {
        auto minor = [&](int r0, int c0, int r1, int c1) {
            Poly m = mul(E[r0][c0], X1, E[r1][c1], X1);
            addTo(m, mul(E[r0][c1], X1, E[r1][c0], X1), -1.0);
            return m;
        };
        addTo(det, mul(E[0][0], X1, minor(1, 1, 2, 2), XX), 1.0);
        addTo(det, mul(E[0][1], X1, minor(1, 0, 2, 2), XX), -1.0);
        addTo(det, mul(E[0][2], X1, minor(1, 0, 2, 1), XX), 1.0);
    }
    for (int m = 0; m < kMonomials; ++m)
        M(0, m) = det[m];
    Poly EEt[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            Poly s{};
            for (int k = 0; k < 3; ++k)
                addTo(s, mul(E[i][k], X1, E[j][k], X1), 1.0);
            EEt[i][j] = s;
            EEt[j][i] = s;
        }
    Poly trace{};
    for (int i = 0; i < 3; ++i)
        addTo(trace, EEt[i][i], 1.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            Poly c{};
            for (int k = 0; k < 3; ++k)
                addTo(c, mul(EEt[i][k], XX, E[k][j], X1), 2.0);
            addTo(c, mul(trace, XX, E[i][j], X1), -1.0);
            for (int m = 0; m < kMonomials; ++m)
                M(1 + 3 * i + j, m) = c[m];
        }
    return M;
}

// Gauss-Jordan elimination of the first ten columns with partial pivoting.
bool eliminate(Eigen::Matrix<double, 10, kMonomials>& M)
{
    for (int c = 0; c < 10; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 10; ++r)
            if (std::abs(M(r, c)) > std::abs(M(pivot, c)))
                pivot = r;
        if (!(std::abs(M(pivot, c)) > 1e-14 * std::max(1.0, M.cwiseAbs().maxCoeff())))
            return false;
        M.row(c).swap(M.row(pivot));
        M.row(c) /= M(c, c);
        for (int r = 0; r < 10; ++r)
            if (r != c && M(r, c) != 0.0)
                M.row(r) -= M(r, c) * M.row(c);
    }
    return M.allFinite();
}

void appendSolution(const Eigen::Matrix<double, 9, 4>& basis, double x, double y, double z,
                    std::vector<Eigen::Matrix3d>& out)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return;
    const Eigen::Matrix<double, 9, 1> e = x * basis.col(0) + y * basis.col(1) + z * basis.col(2) + basis.col(3);
    Eigen::Matrix3d E;
    E << e(0), e(1), e(2), e(3), e(4), e(5), e(6), e(7), e(8);
    const double n = E.norm();
    if (n > 0.0)
        out.push_back(E / n);
}

// Real roots of the polynomial with coefficients c (lowest degree first).
std::vector<double> realRoots(std::vector<double> c, bool polish)
{
    std::vector<double> roots;
    double scale = 0.0;
    for (double v : c)
        scale = std::max(scale, std::abs(v));
    if (!(scale > 0.0) || !std::isfinite(scale))
        return roots;
    while (!c.empty() && std::abs(c.back()) <= 1e-13 * scale)
        c.pop_back();
    const int d = static_cast<int>(c.size()) - 1;
    if (d < 1)
        return roots;
    Eigen::MatrixXd C = Eigen::MatrixXd::Zero(d, d);
    for (int i = 1; i < d; ++i)
        C(i, i - 1) = 1.0;
    for (int i = 0; i < d; ++i)
        C(i, d - 1) = -c[static_cast<size_t>(i)] / c.back();
    const Eigen::EigenSolver<Eigen::MatrixXd> es(C, false);
    if (es.info() != Eigen::Success)
        return roots;
    for (int i = 0; i < d; ++i) {
        const std::complex<double> r = es.eigenvalues()(i);
        if (std::abs(r.imag()) > 1e-8 * std::max(1.0, std::abs(r.real())))
            continue;
        double z = r.real();
        if (polish) {
            for (int it = 0; it < 3; ++it) {
                double p = 0.0, dp = 0.0;
                for (int k = d; k >= 0; --k) {
                    dp = dp * z + p;
                    p = p * z + c[static_cast<size_t>(k)];
                }
                if (dp == 0.0 || !std::isfinite(p / dp))
                    break;
                z -= p / dp;
            }
        }
        roots.push_back(z);
    }
    return roots;
}

Eigen::Matrix3d skew(const Eigen::Vector3d& w)
{
    Eigen::Matrix3d S;
    S << 0, -w.z(), w.y(), w.z(), 0, -w.x(), -w.y(), w.x(), 0;
    return S;
}

Eigen::Matrix<double, 9, 1> flatten(const Eigen::Matrix3d& E)
{
    Eigen::Matrix<double, 9, 1> e;
    e << E(0, 0), E(0, 1), E(0, 2), E(1, 0), E(1, 1), E(1, 2), E(2, 0), E(2, 1), E(2, 2);
    return e;
}

// Least squares on many pairs: moves E along the manifold of essential
// matrices, E = U diag(1, 1, 0) V^T, to the minimum of the algebraic error
// e^T M e (M = A^T A) by damped Gauss-Newton steps on rotations of U and V.
void polishOnManifold(const Eigen::Matrix<double, 9, 9>& M, Eigen::Matrix3d& E)
{
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(E, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d U = svd.matrixU();
    Eigen::Matrix3d V = svd.matrixV();
    if (U.determinant() < 0.0)
        U = -U;
    if (V.determinant() < 0.0)
        V = -V;
    const Eigen::Matrix3d D = Eigen::Vector3d(1.0, 1.0, 0.0).asDiagonal();
    const double sign = flatten(U * D * V.transpose()).dot(flatten(E)) < 0.0 ? -1.0 : 1.0;
    auto cost = [&](const Eigen::Matrix<double, 9, 1>& e) { return e.dot(M * e); };
    Eigen::Matrix<double, 9, 1> e = flatten(U * D * V.transpose());
    double c = cost(e);
    double lambda = 1e-3;
    for (int it = 0; it < 30; ++it) {
        Eigen::Matrix<double, 9, 6> J;
        for (int k = 0; k < 3; ++k) {
            const Eigen::Matrix3d Sk = skew(Eigen::Vector3d::Unit(k));
            J.col(k) = flatten(U * Sk * D * V.transpose());
            J.col(3 + k) = flatten(U * D * Sk.transpose() * V.transpose());
        }
        const Eigen::Matrix<double, 6, 6> H = J.transpose() * M * J;
        const Eigen::Matrix<double, 6, 1> g = J.transpose() * M * e;
        bool improved = false;
        while (lambda < 1e8) {
            Eigen::Matrix<double, 6, 6> Hd = H;
            Hd.diagonal().array() += lambda * (H.diagonal().array() + 1e-12);
            const Eigen::Matrix<double, 6, 1> step = Hd.ldlt().solve(-g);
            if (!step.allFinite())
                break;
            const Eigen::Matrix3d Un = U * Eigen::AngleAxisd(step.head<3>().norm(), step.head<3>().norm() > 0
                                                                                     ? Eigen::Vector3d(step.head<3>().normalized())
                                                                                     : Eigen::Vector3d::UnitX())
                                              .toRotationMatrix();
            const Eigen::Matrix3d Vn = V * Eigen::AngleAxisd(step.tail<3>().norm(), step.tail<3>().norm() > 0
                                                                                     ? Eigen::Vector3d(step.tail<3>().normalized())
                                                                                     : Eigen::Vector3d::UnitX())
                                              .toRotationMatrix();
            const Eigen::Matrix<double, 9, 1> en = flatten(Un * D * Vn.transpose());
            const double cn = cost(en);
            if (cn < c) {
                U = Un;
                V = Vn;
                e = en;
                improved = c - cn > 1e-12 * c;
                c = cn;
                lambda = std::max(1e-9, lambda * 0.1);
                break;
            }
            lambda *= 10.0;
        }
        if (!improved)
            break;
    }
    E = sign * (U * D * V.transpose()) / std::sqrt(2.0);
}

void polishAll(const Eigen::MatrixXd& A, std::vector<Eigen::Matrix3d>& out, std::size_t from)
{
    if (A.rows() <= 5)
        return;
    const Eigen::Matrix<double, 9, 9> M = A.transpose() * A;
    for (std::size_t i = from; i < out.size(); ++i)
        polishOnManifold(M, out[i]);
}

std::vector<double> polyMul(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            r[i + j] += a[i] * b[j];
    return r;
}

std::vector<double> polyAdd(std::vector<double> a, const std::vector<double>& b, double s)
{
    if (a.size() < b.size())
        a.resize(b.size(), 0.0);
    for (size_t i = 0; i < b.size(); ++i)
        a[i] += s * b[i];
    return a;
}

void solveGroebner(const Eigen::MatrixXd& A, std::vector<Eigen::Matrix3d>& out);
void solveNister(const Eigen::MatrixXd& A, std::vector<Eigen::Matrix3d>& out);

} // namespace

void compute5point(const Eigen::MatrixXd& A, std::vector<Eigen::Matrix3d>& out)
{
    const std::size_t from = out.size();
    solveGroebner(A, out);
    polishAll(A, out, from);
}

void computeNister(const Eigen::MatrixXd& A, std::vector<Eigen::Matrix3d>& out)
{
    const std::size_t from = out.size();
    solveNister(A, out);
    polishAll(A, out, from);
}

namespace {

void solveGroebner(const Eigen::MatrixXd& A, std::vector<Eigen::Matrix3d>& out)
{
    Eigen::Matrix<double, 9, 4> basis;
    if (!nullBasis(A, basis))
        return;
    Eigen::Matrix<double, 10, kMonomials> M = constraints(basis);
    if (!eliminate(M))
        return;
    // Multiplication by x on the basis (x^2, xy, xz, y^2, yz, z^2, x, y, z, 1):
    // the cubics x^3 .. xz^2 come from the reduced rows, the rest shift.
    const Eigen::Matrix<double, 10, 10> B = M.rightCols<10>();
    Eigen::Matrix<double, 10, 10> action = Eigen::Matrix<double, 10, 10>::Zero();
    action.topRows<6>() = -B.topRows<6>();
    action(6, 0) = 1.0;
    action(7, 1) = 1.0;
    action(8, 2) = 1.0;
    action(9, 6) = 1.0;
    const Eigen::EigenSolver<Eigen::Matrix<double, 10, 10>> es(action);
    if (es.info() != Eigen::Success)
        return;
    for (int i = 0; i < 10; ++i) {
        const std::complex<double> lambda = es.eigenvalues()(i);
        if (std::abs(lambda.imag()) > 1e-8 * std::max(1.0, std::abs(lambda.real())))
            continue;
        const Eigen::Matrix<double, 10, 1> v = es.eigenvectors().col(i).real();
        if (v(9) == 0.0)
            continue;
        appendSolution(basis, v(6) / v(9), v(7) / v(9), v(8) / v(9), out);
    }
}

void solveNister(const Eigen::MatrixXd& A, std::vector<Eigen::Matrix3d>& out)
{
    Eigen::Matrix<double, 9, 4> basis;
    if (!nullBasis(A, basis))
        return;
    const Eigen::Matrix<double, 10, kMonomials> M0 = constraints(basis);
    // Column order: ten monomials to eliminate, then xz^2, xz, x, yz^2, yz,
    // y, z^3, z^2, z, 1.
    static const int order[kMonomials] = {X3, Y3, X2Y, XY2, X2Z, XX, Y2Z, YY, XYZ, XY,
                                          XZ2, XZ, X1, YZ2, YZ, Y1, Z3, ZZ, Z1, ONE};
    Eigen::Matrix<double, 10, kMonomials> M;
    for (int c = 0; c < kMonomials; ++c)
        M.col(c) = M0.col(order[c]);
    if (!eliminate(M))
        return;
    // Rows (x^2 z, x^2), (y^2 z, y^2) and (xyz, xy): row_a - z row_b leaves
    // x p1(z) + y p2(z) + p3(z) = 0 with p1, p2 cubic and p3 quartic.
    std::vector<double> Bz[3][3];
    for (int k = 0; k < 3; ++k) {
        const auto a = M.row(4 + 2 * k).rightCols<10>();
        const auto b = M.row(5 + 2 * k).rightCols<10>();
        Bz[k][0] = {a(2), a(1) - b(2), a(0) - b(1), -b(0)};
        Bz[k][1] = {a(5), a(4) - b(5), a(3) - b(4), -b(3)};
        Bz[k][2] = {a(9), a(8) - b(9), a(7) - b(8), a(6) - b(7), -b(6)};
    }
    auto cof = [&](int r0, int c0, int r1, int c1) {
        return polyAdd(polyMul(Bz[r0][c0], Bz[r1][c1]), polyMul(Bz[r0][c1], Bz[r1][c0]), -1.0);
    };
    std::vector<double> det = polyMul(Bz[0][0], cof(1, 1, 2, 2));
    det = polyAdd(det, polyMul(Bz[0][1], cof(1, 0, 2, 2)), -1.0);
    det = polyAdd(det, polyMul(Bz[0][2], cof(1, 0, 2, 1)), 1.0);
    for (double z : realRoots(det, true)) {
        Eigen::Matrix3d Bv;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double v = 0.0;
                for (size_t k = Bz[r][c].size(); k-- > 0;)
                    v = v * z + Bz[r][c][k];
                Bv(r, c) = v;
            }
        // (x, y, 1) is the null vector of Bv: the best-conditioned cross
        // product of two of its rows.
        Eigen::Vector3d best = Bv.row(0).cross(Bv.row(1));
        for (const Eigen::Vector3d& cand : {Eigen::Vector3d(Bv.row(0).cross(Bv.row(2))),
                                           Eigen::Vector3d(Bv.row(1).cross(Bv.row(2)))})
            if (cand.norm() > best.norm())
                best = cand;
        if (best(2) == 0.0)
            continue;
        appendSolution(basis, best(0) / best(2), best(1) / best(2), z, out);
    }
}

} // namespace

bool compute_E_matrices(const double q[5][3], const double qp[5][3], double Eout[10][3][3], int& count, bool refine)
{
    count = 0;
    Eigen::MatrixXd A(5, 9);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                A(i, 3 * j + k) = qp[i][j] * q[i][k];
    Eigen::Matrix<double, 9, 4> basis;
    if (!nullBasis(A, basis))
        return false;
    const Eigen::Matrix<double, 10, kMonomials> M = constraints(basis);
    // Hide z: columns are x^3, x^2y, xy^2, y^3, x^2, xy, y^2, x, y, 1 with
    // coefficients polynomial in z (terms listed from z^0 upwards).
    static const std::vector<int> terms[10] = {{X3}, {X2Y}, {XY2}, {Y3}, {XX, X2Z}, {XY, XYZ}, {YY, Y2Z},
                                               {X1, XZ, XZ2}, {Y1, YZ, YZ2}, {ONE, Z1, ZZ, Z3}};
    auto evalC = [&](auto z) {
        using T = decltype(z);
        Eigen::Matrix<T, 10, 10> C;
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 10; ++c) {
                T v(0), p(1);
                for (int m : terms[c]) {
                    v += p * M(r, m);
                    p *= z;
                }
                C(r, c) = v;
            }
        return C;
    };
    // det C(z) has degree ten: interpolate it at the eleven roots of unity.
    constexpr int n = 11;
    const double pi = 3.141592653589793;
    std::complex<double> values[n];
    for (int k = 0; k < n; ++k) {
        const std::complex<double> z = std::polar(1.0, 2.0 * pi * k / n);
        values[k] = evalC(z).partialPivLu().determinant();
    }
    std::vector<double> coeff(n);
    for (int j = 0; j < n; ++j) {
        std::complex<double> s(0.0);
        for (int k = 0; k < n; ++k)
            s += values[k] * std::polar(1.0, -2.0 * pi * j * k / n);
        coeff[static_cast<size_t>(j)] = s.real() / n;
    }
    std::vector<Eigen::Matrix3d> solutions;
    for (double z : realRoots(coeff, refine)) {
        const Eigen::Matrix<double, 10, 10> C = evalC(z);
        const Eigen::JacobiSVD<Eigen::Matrix<double, 10, 10>> svd(C, Eigen::ComputeFullV);
        const Eigen::Matrix<double, 10, 1> v = svd.matrixV().col(9);
        if (v(9) == 0.0)
            continue;
        appendSolution(basis, v(7) / v(9), v(8) / v(9), z, solutions);
    }
    for (const Eigen::Matrix3d& E : solutions) {
        if (count >= 10)
            break;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                Eout[count][r][c] = E(r, c);
        ++count;
    }
    return count > 0;
}

void recoverRt(const Eigen::Matrix3d& E, std::array<Eigen::Matrix3d, 4>& R, std::array<Eigen::Vector3d, 4>& t)
{
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(E, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d U = svd.matrixU();
    Eigen::Matrix3d V = svd.matrixV();
    if (U.determinant() < 0.0)
        U = -U;
    if (V.determinant() < 0.0)
        V = -V;
    Eigen::Matrix3d W;
    W << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    const Eigen::Matrix3d Ra = U * W * V.transpose();
    const Eigen::Matrix3d Rb = U * W.transpose() * V.transpose();
    const Eigen::Vector3d u = U.col(2);
    R = {Ra, Ra, Rb, Rb};
    t = {u, -u, u, -u};
}

bool pointIsInDirectionOfRays(const Eigen::Matrix3d& R, const Eigen::Vector3d& t, const Eigen::Vector3d& x1,
                              const Eigen::Vector3d& x2)
{
    // lambda x1 = c + mu r2 in the first frame, in the least-squares sense.
    const Eigen::Vector3d c = -R.transpose() * t;
    const Eigen::Vector3d r2 = R.transpose() * x2;
    const double a = x1.dot(x1), b = x1.dot(r2), d = r2.dot(r2);
    const double e = x1.dot(c), f = r2.dot(c);
    const double den = a * d - b * b;
    if (!(std::abs(den) > 1e-14 * a * d))
        return false;
    const double lambda = (e * d - f * b) / den;
    const double mu = (e * b - f * a) / den;
    return lambda > 0.0 && mu > 0.0;
}

namespace essentialMatrix {

double computeSquaredSampsonError(const Eigen::Matrix3d& E, const Eigen::Vector3d& x1, const Eigen::Vector3d& x2)
{
    const Eigen::Vector3d p1 = x1.z() != 0.0 ? Eigen::Vector3d(x1 / x1.z()) : x1;
    const Eigen::Vector3d p2 = x2.z() != 0.0 ? Eigen::Vector3d(x2 / x2.z()) : x2;
    const Eigen::Vector3d a = E * p1;
    const Eigen::Vector3d b = E.transpose() * p2;
    const double e = p2.dot(a);
    return e * e / (a(0) * a(0) + a(1) * a(1) + b(0) * b(0) + b(1) * b(1));
}

} // namespace essentialMatrix

namespace essentialMatrixDecomposer {

DecomposePrior::DecomposePrior(const Eigen::Matrix3d& priorR, const Eigen::Vector3d& priorT,
                               const Eigen::Vector3d& rotationThreshold, const Eigen::Vector3d& translationThreshold)
    : priorR(priorR), priorT(priorT), rotationThreshold(rotationThreshold), translationThreshold(translationThreshold)
{
}

bool DecomposePrior::decomposePrior(const Eigen::Matrix3d& E, Eigen::Matrix3d& R, Eigen::Vector3d& t) const
{
    std::array<Eigen::Matrix3d, 4> Rs;
    std::array<Eigen::Vector3d, 4> ts;
    recoverRt(E, Rs, ts);
    const double tn = priorT.norm();
    double bestScore = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 4; ++i) {
        const Eigen::AngleAxisd aa(Rs[static_cast<size_t>(i)] * priorR.transpose());
        const Eigen::Vector3d rv = aa.angle() * aa.axis();
        if ((rv.cwiseAbs() - rotationThreshold).maxCoeff() > 0.0)
            continue;
        Eigen::Vector3d dt = Eigen::Vector3d::Zero();
        if (tn > 0.0) {
            dt = ts[static_cast<size_t>(i)] - priorT / tn;
            if ((dt.cwiseAbs() - translationThreshold).maxCoeff() > 0.0)
                continue;
        }
        const double score = rv.norm() + dt.norm();
        if (score < bestScore) {
            bestScore = score;
            R = Rs[static_cast<size_t>(i)];
            t = ts[static_cast<size_t>(i)];
        }
    }
    return std::isfinite(bestScore);
}

} // namespace essentialMatrixDecomposer

} // namespace zomra
