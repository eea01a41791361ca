#include "libzomra/init/zomra_calibration_uncertainties.h"

#include "libzomra/init/zomra_ceres_rotation.h"

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>
#include <zomra/math/Median.h>

#include <ceres/jet.h>

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zomra::calibrationUncertainties {

namespace {

// Smallest square matrices that hold the parameters asked for. Files from
// the adjustment always meet them; a damaged file may not, and reading past
// a matrix's end must not happen.
constexpr Eigen::Index kPoseSize = 6;
constexpr Eigen::Index kDisplacementSize = 9;
constexpr Eigen::Index kRotationSize = 3;
constexpr Eigen::Index kRelativePoseSize = 6;

bool holds(const Eigen::MatrixXd& m, Eigen::Index n)
{
    return m.rows() >= n && m.cols() >= n;
}

Eigen::Vector3d sigmas(const Eigen::MatrixXd& m, Eigen::Index first)
{
    return Eigen::Vector3d(std::sqrt(m(first, first)), std::sqrt(m(first + 1, first + 1)),
                           std::sqrt(m(first + 2, first + 2)));
}

template <class Map, class Key>
const Eigen::MatrixXd* find(const Map& map, const Key& key, Eigen::Index minSize)
{
    const auto it = map.find(key);
    if (it == map.end() || !holds(it->second, minSize))
        return nullptr;
    return &it->second;
}

double medianTranslationSigma(const std::map<std::size_t, Eigen::MatrixXd>& externals)
{
    std::vector<double> variances;
    variances.reserve(externals.size());
    for (const auto& entry : externals)
        if (holds(entry.second, kPoseSize))
            variances.push_back(std::max(entry.second(3, 3), entry.second(4, 4)));
    if (variances.empty()) {
        ZOMRA_LOG(log::info) << "No covariance data available, cannot compute average translation uncertainty";
        return 0.0;
    }
    const double s = std::sqrt(math::median(variances, variances.size() / 2));
    if (std::isnan(s)) {
        ZOMRA_LOG(log::warning) << "Bad data in uncertainty computations, found NaN";
        return 0.0;
    }
    return s;
}

bool rotationSigmaOPKOf(const Eigen::MatrixXd* m, const RotationMatrix& rotation, Eigen::Vector3d& out)
{
    if (!m)
        return false;
    const Eigen::Matrix3d c = m->topLeftCorner<3, 3>();
    const Eigen::Vector3d e = rotation.eulerAngles().transpose();
    const Eigen::Matrix3d opk = implCovarianceToOPK::rotationCovarianceToOPK(e, c);
    out = opk.diagonal().cwiseSqrt();
    return true;
}

template <class Target>
bool readInto(Target& target, const QString& path)
{
    BinReader reader;
    if (!reader.open(path))
        return false;
    CovarianceData data;
    const bool ok = implIO::readCovarianceData(data, reader);
    target = std::move(data);
    return ok;
}

template <class Target>
void assign(Target& target, const CovarianceData& data)
{
    target.internals = data.internals;
    target.externals = data.externals;
    target.rigRelatives = data.rigRelatives;
}

} // namespace

// --- CalibrationUncertaintiesReport ---

CalibrationUncertaintiesReport::CalibrationUncertaintiesReport(const CovarianceData&& data)
{
    assign(*this, data);
}

CalibrationUncertaintiesReport& CalibrationUncertaintiesReport::operator=(const CovarianceData&& data)
{
    assign(*this, data);
    return *this;
}

bool CalibrationUncertaintiesReport::isEmpty() const
{
    return internals.empty() && externals.empty() && rigRelatives.empty();
}

bool CalibrationUncertaintiesReport::translationSigma(std::size_t camera, Eigen::Vector3d& out) const
{
    const Eigen::MatrixXd* m = find(externals, camera, kPoseSize);
    if (!m)
        return false;
    out = sigmas(*m, 3);
    return true;
}

bool CalibrationUncertaintiesReport::rotationSigma(std::size_t camera, Eigen::Vector3d& out) const
{
    const Eigen::MatrixXd* m = find(externals, camera, kPoseSize);
    if (!m)
        return false;
    out = sigmas(*m, 0);
    return true;
}

bool CalibrationUncertaintiesReport::displacementSigma(std::size_t camera, Eigen::Vector3d& out) const
{
    const Eigen::MatrixXd* m = find(externals, camera, kDisplacementSize);
    if (!m || m->cols() != kDisplacementSize)
        return false;
    out = sigmas(*m, 6);
    return true;
}

bool CalibrationUncertaintiesReport::hasAnyDisplacementSigma() const
{
    return std::any_of(externals.begin(), externals.end(),
                       [](const auto& entry) { return entry.second.cols() == kDisplacementSize; });
}

bool CalibrationUncertaintiesReport::rigRelativesRotationSigma(const std::pair<std::size_t, std::size_t>& key,
                                                               Eigen::Vector3d& out) const
{
    const Eigen::MatrixXd* m = find(rigRelatives, key, kRotationSize);
    if (!m)
        return false;
    out = sigmas(*m, 0);
    return true;
}

bool CalibrationUncertaintiesReport::rigRelativesTranslationSigma(const std::pair<std::size_t, std::size_t>& key,
                                                                  Eigen::Vector3d& out) const
{
    const Eigen::MatrixXd* m = find(rigRelatives, key, kRelativePoseSize);
    if (!m || m->rows() != kRelativePoseSize || m->cols() != kRelativePoseSize)
        return false;
    out = sigmas(*m, 3);
    return true;
}

bool CalibrationUncertaintiesReport::internalsSigma(std::size_t cameraModel, Eigen::VectorXd& out) const
{
    const auto it = internals.find(cameraModel);
    if (it == internals.end()) {
        ZOMRA_LOG(log::debug) << "Could not find camera with id " << static_cast<unsigned long long>(cameraModel)
                                     << " in covariance map";
        return false;
    }
    out = it->second.diagonal().cwiseSqrt();
    return true;
}

bool CalibrationUncertaintiesReport::rotationSigmaOPK(std::size_t camera, const RotationMatrix& rotation,
                                                      Eigen::Vector3d& out) const
{
    return rotationSigmaOPKOf(find(externals, camera, kPoseSize), rotation, out);
}

bool CalibrationUncertaintiesReport::rigRelativesRotationSigmaOPK(const std::pair<std::size_t, std::size_t>& key,
                                                                  const RotationMatrix& rotation,
                                                                  Eigen::Vector3d& out) const
{
    return rotationSigmaOPKOf(find(rigRelatives, key, kRotationSize), rotation, out);
}

double CalibrationUncertaintiesReport::medianTranslationSigma() const
{
    return calibrationUncertainties::medianTranslationSigma(externals);
}

// --- CalibrationUncertaintiesEllipsoids ---

CalibrationUncertaintiesEllipsoids::CalibrationUncertaintiesEllipsoids(const CovarianceData&& data)
{
    assign(*this, data);
}

CalibrationUncertaintiesEllipsoids& CalibrationUncertaintiesEllipsoids::operator=(const CovarianceData&& data)
{
    assign(*this, data);
    return *this;
}

bool CalibrationUncertaintiesEllipsoids::translationCovariance(std::size_t camera, Eigen::Matrix3d& out) const
{
    const Eigen::MatrixXd* m = find(externals, camera, kPoseSize);
    if (!m)
        return false;
    out = m->block<3, 3>(3, 3);
    return true;
}

bool CalibrationUncertaintiesEllipsoids::ellipsoidHalfAxes(std::size_t camera, Eigen::Matrix3d& out) const
{
    Eigen::Matrix3d c;
    if (!translationCovariance(camera, c))
        return false;
    out = impl::computeEllipsoidHalfAxes(c);
    return true;
}

bool CalibrationUncertaintiesEllipsoids::ellipsoidHalfAxes2D(std::size_t camera, const Eigen::Vector2i& axes,
                                                             Eigen::Matrix2d& out) const
{
    if (axes.minCoeff() < 0 || axes.maxCoeff() > 2)
        return false;
    Eigen::Matrix3d c;
    if (!translationCovariance(camera, c))
        return false;
    out = impl::computeEllipsoidHalfAxes2d(axes, c);
    return true;
}

double CalibrationUncertaintiesEllipsoids::medianTranslationSigma() const
{
    return calibrationUncertainties::medianTranslationSigma(externals);
}

// --- file readers ---

bool readReportCovarianceData(CalibrationUncertaintiesReport& report, const QString& path)
{
    return readInto(report, path);
}

bool readEllipsoidCovarianceData(CalibrationUncertaintiesEllipsoids& ellipsoids, const QString& path)
{
    return readInto(ellipsoids, path);
}

// --- conversions ---

namespace implCovarianceToOPK {

Eigen::Matrix3d rotationCovarianceToOPK(const Eigen::Vector3d& eulerAngles, const Eigen::Matrix3d& covariance)
{
    using Jet = ceres::Jet<double, 3>;
    const Jet e0(eulerAngles(0), 0), e1(eulerAngles(1), 1), e2(eulerAngles(2), 2);
    const Eigen::Matrix<Jet, 3, 1> opk =
        zomraCeres::rotationMatrixToOPK<Jet>(zomraCeres::rotationMatrixFromEulerAngles<Jet>(e0, e1, e2));
    Eigen::Matrix3d j;
    for (int i = 0; i < 3; ++i)
        j.row(i) = opk(i).v.transpose();
    return j * covariance * j.transpose();
}

} // namespace implCovarianceToOPK

namespace impl {

Eigen::Matrix3d computeEllipsoidHalfAxes(const Eigen::Matrix3d& covariance)
{
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(covariance, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d h;
    for (int j = 0; j < 3; ++j)
        h.col(j) = std::sqrt(svd.singularValues()(j)) * svd.matrixU().col(j);
    return h;
}

Eigen::Matrix2d computeEllipsoidHalfAxes2d(const Eigen::Vector2i& axes, const Eigen::Matrix3d& covariance)
{
    const int a = axes(0);
    const int b = axes(1);
    Eigen::Matrix2d m;
    m << covariance(a, a), covariance(a, b), covariance(b, a), covariance(b, b);
    const Eigen::JacobiSVD<Eigen::Matrix2d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix2d h;
    for (int j = 0; j < 2; ++j)
        h.col(j) = std::sqrt(svd.singularValues()(j)) * svd.matrixU().col(j);
    return h;
}

} // namespace impl

} // namespace zomra::calibrationUncertainties
