#include "libzomra/init/zomra_homography_decomposer.h"

#include <zomra/log/Log.h>

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <Eigen/SVD>

#include <cmath>

namespace zomra {

namespace {

HomographyDecomposer::Solution makeSolution(const Eigen::Matrix3d& R, const Eigen::Vector3d& t,
                                            const Eigen::Vector3d& n)
{
    HomographyDecomposer::Solution s{};
    for (int i = 0; i < 3; ++i)
        s[static_cast<std::size_t>(i)] = t(i);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            s[static_cast<std::size_t>(3 + 3 * c + r)] = R(r, c);
    const Eigen::Vector3d n2 = R * n;
    for (int i = 0; i < 3; ++i) {
        s[static_cast<std::size_t>(12 + i)] = n2(i);
        s[static_cast<std::size_t>(15 + i)] = n(i);
    }
    return s;
}

} // namespace

Eigen::Matrix3d HomographyDecomposer::rotation(const Solution& s)
{
    Eigen::Matrix3d R;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            R(r, c) = s[static_cast<std::size_t>(3 + 3 * c + r)];
    return R;
}

void HomographyDecomposer::decompose(bool normaliseSign)
{
    solutions.clear();
    if (!H.allFinite())
        return;
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd0(H);
    const double middle = svd0.singularValues()(1);
    if (!(middle > 0.0))
        return;
    Eigen::Matrix3d Hn = H;
    if (normaliseSign) {
        Hn /= middle;
        if (Hn.determinant() < 0.0)
            Hn = -Hn;
    }
    // H^T H = V diag(s1^2, 1, s3^2) V^T.
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(Hn, Eigen::ComputeFullV);
    const Eigen::Vector3d sv = svd.singularValues();
    const double s1 = sv(0) * sv(0), s3 = sv(2) * sv(2);
    if (s1 - s3 < 1e-12) {
        // A rotation: the plane is undetermined.
        const Eigen::JacobiSVD<Eigen::Matrix3d> r(Hn, Eigen::ComputeFullU | Eigen::ComputeFullV);
        solutions.push_back(makeSolution(r.matrixU() * r.matrixV().transpose(), Eigen::Vector3d::Zero(),
                                         Eigen::Vector3d::UnitZ()));
        return;
    }
    const Eigen::Vector3d v1 = svd.matrixV().col(0), v2 = svd.matrixV().col(1), v3 = svd.matrixV().col(2);
    const double a = std::sqrt(std::max(0.0, 1.0 - s3)), b = std::sqrt(std::max(0.0, s1 - 1.0));
    const double den = std::sqrt(s1 - s3);
    const Eigen::Vector3d u1 = (a * v1 + b * v3) / den;
    const Eigen::Vector3d u2 = (a * v1 - b * v3) / den;
    for (const Eigen::Vector3d& u : {u1, u2}) {
        Eigen::Matrix3d U, W;
        U << v2, u, v2.cross(u);
        const Eigen::Vector3d Hv2 = Hn * v2, Hu = Hn * u;
        W << Hv2, Hu, Hv2.cross(Hu);
        const Eigen::Matrix3d R = W * U.transpose();
        const Eigen::Vector3d n = v2.cross(u);
        const Eigen::Vector3d t = (Hn - R) * n;
        solutions.push_back(makeSolution(R, t, n));
        solutions.push_back(makeSolution(R, -t, -n));
    }
}

void HomographyDecomposer::visibilityConstraint(const PairSamplesWrapperFirst& first)
{
    ZOMRA_LOG(log::debug) << "HomDecomposer: Visibility constraint with " << static_cast<unsigned long long>(first.size())
                          << " points (currently " << static_cast<unsigned long long>(solutions.size())
                          << " solutions)";
    for (std::size_t k = 0; k < solutions.size();) {
        const Eigen::Matrix3d R = rotation(solutions[k]);
        const Eigen::Vector3d n = normal(solutions[k]);
        const Eigen::Vector3d Rn = R * n;
        bool fails = false;
        for (std::size_t i = 0; i < first.size() && !fails; ++i) {
            const Eigen::Vector3d x = first[i].normalized();
            // A NaN passes both tests.
            fails = n.dot(x) <= 0.0 || (H * x).dot(Rn) <= 0.0;
        }
        if (fails)
            solutions.erase(solutions.begin() + static_cast<std::ptrdiff_t>(k));
        else
            ++k;
    }
    ZOMRA_LOG(log::debug) << "Kept " << static_cast<unsigned long long>(solutions.size()) << " solutions";
}

} // namespace zomra
