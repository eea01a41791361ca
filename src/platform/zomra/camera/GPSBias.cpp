#include <zomra/camera/GPSBias.h>

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace zomra {
namespace gpsBias {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Weighted similarity g ~ s R c + t (Umeyama with weights).
bool fitSimilarity(const std::vector<Eigen::Vector3d>& g, const std::vector<Eigen::Vector3d>& c,
                   const std::vector<double>& w, RigidTransform3D& out)
{
    double W = 0.0;
    Eigen::Vector3d mg = Eigen::Vector3d::Zero(), mc = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < g.size(); ++i) {
        W += w[i];
        mg += w[i] * g[i];
        mc += w[i] * c[i];
    }
    if (!(W > 0.0))
        return false;
    mg /= W;
    mc /= W;
    Eigen::Matrix3d S = Eigen::Matrix3d::Zero();
    double varC = 0.0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const Eigen::Vector3d dc = c[i] - mc;
        S += w[i] * (g[i] - mg) * dc.transpose();
        varC += w[i] * dc.squaredNorm();
    }
    if (!(varC > 1e-12 * W))
        return false;
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(S, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d D = Eigen::Matrix3d::Identity();
    if ((svd.matrixU() * svd.matrixV().transpose()).determinant() < 0.0)
        D(2, 2) = -1.0;
    const Eigen::Matrix3d R = svd.matrixU() * D * svd.matrixV().transpose();
    const double s = (svd.singularValues().asDiagonal() * D).trace() / varC;
    if (!(s > 0.0) || !std::isfinite(s))
        return false;
    out.set(RotationMatrix(R), mg - s * R * mc, s);
    return true;
}

} // namespace

GPSBias estimateBiasTransformAndOutlierProbability(BiasTransform3D::Type type,
                                                   const std::vector<Eigen::Vector3d>& geotags,
                                                   const std::vector<Eigen::Vector3d>& positions,
                                                   const std::vector<Eigen::Vector3d>& accuracies,
                                                   std::vector<double>& probabilities)
{
    if (geotags.size() != positions.size() || geotags.size() != accuracies.size())
        throw std::invalid_argument("GPS bias: geotags, positions and accuracies differ in number");
    const std::size_t n = geotags.size();
    GPSBias result;
    result.bias.reset(type);
    probabilities.assign(n, 1.0);
    if (n == 0)
        return result;
    if (type == BiasTransform3D::Similarity && n < 3)
        result.bias.reset(BiasTransform3D::Shift);

    std::vector<Eigen::Vector3d> acc(n);
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            acc[i][k] = accuracies[i][k] > 0.0 ? accuracies[i][k] : 1.0;

    double sigma2 = 1.0;  // variance of the normalised residuals
    double inlier = 0.9;  // prior share of inliers
    std::vector<double> weights(n);
    for (int iteration = 0; iteration < 30; ++iteration) {
        // M-step: the transform from the current probabilities.
        for (std::size_t i = 0; i < n; ++i)
            weights[i] = probabilities[i] / acc[i].squaredNorm();
        BiasTransform3D& b = result.bias;
        if (b.type() == BiasTransform3D::Shift) {
            Eigen::Vector3d sum = Eigen::Vector3d::Zero(), wsum = Eigen::Vector3d::Zero();
            for (std::size_t i = 0; i < n; ++i) {
                const Eigen::Vector3d wi = probabilities[i] * acc[i].cwiseProduct(acc[i]).cwiseInverse();
                sum += wi.cwiseProduct(geotags[i] - positions[i]);
                wsum += wi;
            }
            if ((wsum.array() > 0.0).all())
                b.setShift(sum.cwiseQuotient(wsum));
        } else if (b.type() == BiasTransform3D::Similarity) {
            RigidTransform3D T;
            if (fitSimilarity(geotags, positions, weights, T))
                b.setRigidTransform(T);
        }

        // Residuals and the Gaussian's spread.
        std::vector<double> r2(n);
        Eigen::Vector3d lo = Eigen::Vector3d::Constant(1e300), hi = -lo;
        double num = 0.0, den = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const Eigen::Vector3d r = (geotags[i] - b.transform(positions[i])).cwiseQuotient(acc[i]);
            r2[i] = r.squaredNorm();
            lo = lo.cwiseMin(r);
            hi = hi.cwiseMax(r);
            num += probabilities[i] * r2[i];
            den += 3.0 * probabilities[i];
        }
        sigma2 = den > 0.0 ? std::max(num / den, 1e-4) : 1.0;
        // The outlier density is uniform over the box of all residuals.
        double volume = 1.0;
        for (int k = 0; k < 3; ++k)
            volume *= std::max(hi[k] - lo[k], 1.0);
        const double uniform = 1.0 / volume;

        // E-step.
        const double norm = 1.0 / std::pow(2.0 * kPi * sigma2, 1.5);
        double change = 0.0, total = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double g = inlier * norm * std::exp(-0.5 * r2[i] / sigma2);
            const double p = g / (g + (1.0 - inlier) * uniform);
            const double q = std::isfinite(p) ? p : 1.0;
            change = std::max(change, std::abs(q - probabilities[i]));
            probabilities[i] = q;
            total += q;
        }
        inlier = std::clamp(total / double(n), 0.01, 0.99);
        if (change < 1e-6 && iteration > 0)
            break;
    }
    double total = 0.0;
    for (double p : probabilities)
        total += p;
    result.outlierProbability = 1.0 - total / double(n);
    return result;
}

// --- stream output ---
std::ostream& operator<<(std::ostream& os, const GPSBias& b)
{
    return os << "GPSBias outlier probability " << b.outlierProbability << ' ' << b.bias;
}

log::LogStreamer& operator<<(log::LogStreamer& s, const GPSBias& b)
{
    std::ostringstream os;
    os << b;
    return s << os.str();
}
// --- end stream output ---

namespace io {

void writeBin(BinWriter& w, const GPSBias& b)
{
    w.write<double>(b.outlierProbability);
    b.bias.writeBin(w);
}

void readBin(BinReader& r, GPSBias& b)
{
    GPSBias out;
    out.outlierProbability = r.readDouble();
    out.bias.readBin(r);
    b = out;
}

} // namespace io

} // namespace gpsBias
} // namespace zomra
