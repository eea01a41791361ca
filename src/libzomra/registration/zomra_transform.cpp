#include "libzomra/registration/zomra_transform.h"

#include <Eigen/SVD>

#include <limits>
#include <ostream>

namespace zomra::regist {

void TransformAffine::init() { params = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0}; }

Eigen::Vector2d TransformAffine::computeValue(const Eigen::Vector2d& p) const
{
    return {params[0] * p.x() + params[1] * p.y() + params[4], params[2] * p.x() + params[3] * p.y() + params[5]};
}

Eigen::Vector2d TransformAffine::computeDerivative(const Eigen::Vector2d& p, int i) const
{
    switch (i) {
    case 0: return {p.x(), 0.0};
    case 1: return {p.y(), 0.0};
    case 2: return {0.0, p.x()};
    case 3: return {0.0, p.y()};
    case 4: return {1.0, 0.0};
    case 5: return {0.0, 1.0};
    default: return {0.0, 0.0};
    }
}

TransformFlowAffine::TransformFlowAffine() : MatrixFlowTransform(FlowAffine, 6) { params.setZero(); }

TransformFlowAffine::TransformFlowAffine(const Eigen::Vector2d& c) : TransformFlowAffine() { center = c; }

void TransformFlowAffine::init() { params.setZero(); }

bool TransformFlowAffine::init(const std::vector<Eigen::Vector2d>& from, const std::vector<Eigen::Vector2d>& to)
{
    if (from.size() != to.size() || from.size() < 3)
        return false;
    const Eigen::Index n = static_cast<Eigen::Index>(from.size());
    Eigen::MatrixXd A(2 * n, 6), M(2, 6);
    Eigen::VectorXd b(2 * n);
    for (Eigen::Index j = 0; j < n; ++j) {
        computeDesignMatrix(from[static_cast<std::size_t>(j)], M);
        A.middleRows(2 * j, 2) = M;
        b.segment(2 * j, 2) = from[static_cast<std::size_t>(j)] - to[static_cast<std::size_t>(j)];
    }
    const Eigen::MatrixXd AtA = A.transpose() * A;
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(AtA, Eigen::ComputeThinU | Eigen::ComputeThinV);
    svd.setThreshold(6.0 * std::numeric_limits<double>::epsilon());
    params = svd.solve(A.transpose() * b);
    return true;
}

void TransformFlowAffine::transform(const Eigen::Vector2d& in, Eigen::Vector2d& out) const
{
    Eigen::MatrixXd M(2, 6);
    computeDesignMatrix(in, M);
    out = in - M * params;
}

void TransformFlowAffine::computeDesignMatrix(const Eigen::Vector2d& p, Eigen::MatrixXd& M) const
{
    M.setZero();
    M(0, 4) = 1.0;
    M(1, 5) = 1.0;
    updateDesignMatrix(p, M);
}

void TransformFlowAffine::updateDesignMatrix(const Eigen::Vector2d& p, Eigen::MatrixXd& M) const
{
    const double dx = p.x() - center.x(), dy = p.y() - center.y();
    M(0, 0) = dx;
    M(0, 1) = dy;
    M(1, 2) = dx;
    M(1, 3) = dy;
}

std::ostream& operator<<(std::ostream& os, const TransformFlowAffine& t)
{
    os << "Affine flow transform:";
    for (Eigen::Index i = 0; i < t.getParams().size(); ++i)
        os << ' ' << t.getParams()[i];
    return os << "\ncenter: " << t.center.x() << ' ' << t.center.y();
}

} // namespace zomra::regist
