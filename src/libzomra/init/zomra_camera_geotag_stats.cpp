// Geotag statistics of the calibrated camera set: the GPS noise model and the
// position and orientation errors of the geotags against the calibrated poses.

#include "libzomra/init/zomra_camera_image_vector.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"

#include <zomra/log/Log.h>
#include <zomra/log/LogEigen.h>

#include <algorithm>
#include <cmath>

namespace zomra {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kErrorBins = 12;
// A geotag with at least this inlier probability counts as an inlier.
constexpr double kInlierProbability = 0.5;

Eigen::Vector3d geotagInProc(const ProcCoordConverter& converter, const CameraImage& c)
{
    Eigen::Vector3d proc;
    converter.out2proc(c.xyzPos, proc);
    return proc;
}

// An angle difference beyond half a turn, brought back by one full turn
// (the difference of two angles of (-pi, pi] needs no more).
double wrapAngle(double d)
{
    if (std::abs(d) > kPi)
        d += d >= 0.0 ? -2.0 * kPi : 2.0 * kPi;
    return d;
}

} // namespace

void CameraImageVector::computeNoiseDistribution(const ProcCoordConverter& converter, BiasTransform3D::Type type)
{
    if (cameras.empty() || hasCalibratedWithGeo() < 3)
        return;

    ZOMRA_LOG(log::info) << "Compute noise distribution on gps with bias type " << int(type) << ".";
    ZOMRA_LOG(log::info) << gpsBias;

    std::vector<std::size_t> used;
    std::vector<Eigen::Vector3d> geotags, positions, accuracies;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraImage& c = cameras[i];
        if (!(c.hasGeo && c.isCal && c.enabled == 2))
            continue;
        used.push_back(i);
        geotags.push_back(geotagInProc(converter, c));
        positions.push_back(c.xyzOutputPos());
        accuracies.push_back(c.xyzAccuracy);
    }

    std::vector<double> probabilities;
    gpsBias = gpsBias::estimateBiasTransformAndOutlierProbability(type, geotags, positions, accuracies, probabilities);
    for (std::size_t k = 0; k < used.size() && k < probabilities.size(); ++k)
        cameras[used[k]].gpsInlierProbability = probabilities[k];

    ZOMRA_LOG(log::info) << gpsBias;
}

void CameraImageVector::computeGeoTagError(const ProcCoordConverter& converter, Eigen::Vector3d& meanAccuracy,
                                           Eigen::Vector3d& sigmaAccuracy, Eigen::Vector3d& rmsAccuracy,
                                           std::vector<double>& binLower, std::vector<double>& binUpper,
                                           std::vector<Eigen::Vector3d>& binFractions, Eigen::Vector3d& meanError,
                                           Eigen::Vector3d& sigmaError, Eigen::Vector3d& rmsError,
                                           std::vector<double>& accuracyMultiples,
                                           std::vector<Eigen::Vector3d>& withinMultiple, std::uint64_t& nrGeotagged,
                                           std::uint64_t& nrOutliers) const
{
    const auto used = [](const CameraImage& c) { return c.hasGeo && c.isCal; };
    const auto inlier = [&](const CameraImage& c) {
        return used(c) && c.gpsInlierProbability >= kInlierProbability;
    };

    double A = 0.0;
    for (const CameraImage& c : cameras)
        if (inlier(c))
            A = std::max(A, c.xyzAccuracy.maxCoeff());
    const double G = 1.5 * A;

    accuracyMultiples = {1.0, 2.0, 3.0};
    withinMultiple.assign(accuracyMultiples.size(), Eigen::Vector3d::Zero());

    binLower.assign(kErrorBins, 0.0);
    binUpper.assign(kErrorBins, 0.0);
    binFractions.assign(kErrorBins, Eigen::Vector3d::Zero());
    binLower.front() = -1000.0 * A;
    binUpper.front() = -G;
    const double step = 2.0 * G / double(kErrorBins - 2);
    for (std::size_t k = 1; k + 1 < kErrorBins; ++k) {
        binLower[k] = -G + double(k - 1) * step;
        binUpper[k] = -G + double(k) * step;
    }
    binLower.back() = G;
    binUpper.back() = 1000.0 * A;

    meanAccuracy = sigmaAccuracy = rmsAccuracy = Eigen::Vector3d::Zero();
    meanError = sigmaError = rmsError = Eigen::Vector3d::Zero();
    nrGeotagged = 0;
    nrOutliers = 0;

    ZOMRA_LOG(log::debug) << "Current GPS Bias transform: " << gpsBias;

    Eigen::Vector3d errorSum = Eigen::Vector3d::Zero(), errorSquares = Eigen::Vector3d::Zero();
    Eigen::Vector3d accuracySum = Eigen::Vector3d::Zero(), accuracySquares = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraImage& c = cameras[i];
        if (!used(c))
            continue;
        ++nrGeotagged;
        if (!inlier(c)) {
            ++nrOutliers;
            continue;
        }
        const Eigen::Vector3d g = geotagInProc(converter, c);
        const Eigen::Vector3d p = c.xyzOutputPos();
        const Eigen::Vector3d e = g - p;
        errorSum += e;
        errorSquares += e.cwiseAbs2();
        accuracySum += c.xyzAccuracy;
        accuracySquares += c.xyzAccuracy.cwiseAbs2();

        ZOMRA_LOG(log::debug) << "Camera " << i << " gps inlier probability " << c.gpsInlierProbability
                                     << " geotag " << g.transpose() << " pose " << p.transpose();

        // The error histogram shows what is left once the bias is removed.
        const Eigen::Vector3d b = g - gpsBias.bias.transform(p);
        for (std::size_t k = 0; k < kErrorBins; ++k)
            for (int axis = 0; axis < 3; ++axis)
                if (binLower[k] < b[axis] && b[axis] <= binUpper[k])
                    binFractions[k][axis] += 1.0;
        for (std::size_t m = 0; m < accuracyMultiples.size(); ++m)
            for (int axis = 0; axis < 3; ++axis)
                if (c.xyzAccuracy[axis] * accuracyMultiples[m] + 0.000001 > std::abs(b[axis]))
                    withinMultiple[m][axis] += 1.0;
    }

    const std::uint64_t n = nrGeotagged - nrOutliers;
    if (n == 0)
        return;
    const double w = 1.0 / double(n);
    const auto stats = [w](const Eigen::Vector3d& sum, const Eigen::Vector3d& squares, Eigen::Vector3d& mean,
                           Eigen::Vector3d& sigma, Eigen::Vector3d& rms) {
        for (int axis = 0; axis < 3; ++axis) {
            rms[axis] = std::sqrt(squares[axis] * w);
            sigma[axis] = std::sqrt(std::abs((squares[axis] - sum[axis] * sum[axis] * w) * w));
            mean[axis] = sum[axis] * w;
        }
    };
    stats(errorSum, errorSquares, meanError, sigmaError, rmsError);
    stats(accuracySum, accuracySquares, meanAccuracy, sigmaAccuracy, rmsAccuracy);
    for (Eigen::Vector3d& f : binFractions)
        f *= w;
    for (Eigen::Vector3d& f : withinMultiple)
        f *= w;
}

void CameraImageVector::computeOriTagError(const ProcCoordConverter& /*converter*/, Eigen::Vector3d& rms) const
{
    ZOMRA_LOG(log::debug) << "CameraImageVector::computeOriTagError";
    if (nrWithGeo == 0)
        return;
    rms = Eigen::Vector3d::Constant(-1.0);

    std::uint64_t count = 0;
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraImage& c = cameras[i];
        if (!(c.opk.valid() && c.isCal && c.gpsInlierProbability >= kInlierProbability))
            continue;
        const Eigen::Vector3d calibrated = c.calibCamera->ext().R.getOmegaPhiKappa();
        const Eigen::Vector3d tag(c.opk.omegaRad(), c.opk.phiRad(), c.opk.kappaRad());
        Eigen::Vector3d d;
        for (int a = 0; a < 3; ++a)
            d[a] = wrapAngle(tag[a] - calibrated[a]);
        ++count;
        sum += d.cwiseAbs2();
        const Eigen::Vector3d deg = d * (180.0 / kPi);
        ZOMRA_LOG(log::debug) << c.fileName << i << "/" << cameras.size() << " dOmega " << deg[0] << " dPhi "
                                     << deg[1] << " dKappa " << deg[2];
    }
    if (count != 0)
        rms = (sum / double(count)).cwiseSqrt() * (180.0 / kPi);
}

} // namespace zomra
