#include "libzomra/bundle/zomra_bundle_error_models.h"

#include "libzomra/init/zomra_bundle.h"

#include <zomra/camera/CostFunctionMotionStructure.h>
#include <zomra/camera/Projection.h>
#include <zomra/log/Log.h>

#include <ceres/sized_cost_function.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zomra {
namespace bundle {

namespace {

bool usable(const CameraImage& image)
{
    return image.isCal && image.enabled == 2 && image.calibCamera;
}

std::vector<PointTrack>& items(PointTrackVector& v) { return v.tracks; }
std::vector<PointTrackControl>& items(PointTrackControlVector& v) { return v.controlPoints; }

bool skipped(const PointTrack& t) { return !t.useInBundle; }
bool skipped(const PointTrackControl& t) { return t.type == MTP_CHECK_POINT; }

} // namespace

namespace projection {

template <class T>
TrackErrorModel<T>::TrackErrorModel(T& tracks, const CameraImageVector& cameras,
                                    const std::vector<double*>& motionBlocks,
                                    const std::vector<double*>& internalBlocks,
                                    const std::vector<double*>& relativeBlocks,
                                    const std::vector<double*>& pointBlocks,
                                    const std::vector<common::eOptimType>& optimTypes, OptimExtType extType,
                                    OptimIntType intType, const std::vector<OptimRigType>& rigTypes,
                                    unsigned minObservations, bool adjustStructure, double outlierDensity,
                                    const double& scaleDivisor)
    : scaleDivisor(scaleDivisor), tracks(tracks), cameras(cameras), motionBlocks(motionBlocks),
      internalBlocks(internalBlocks), relativeBlocks(relativeBlocks), pointBlocks(pointBlocks),
      optimTypes(optimTypes), extType(extType), intType(intType), rigTypes(rigTypes),
      minObservations(minObservations), adjustStructure(adjustStructure)
{
    distribution.noise.minVariance = 0.01;
    distribution.noise.maxVariance = 1e20;
    distribution.outlierDensity = outlierDensity;
}

template <class T>
int TrackErrorModel<T>::construct(int group, zomraCeres::EMProblem* problem,
                                  std::shared_ptr<ceres::OrderedGroups<double*>>& ordering)
{
    nrPartlyFixedTracks = 0;
    structurePoints.clear();
    unsigned added = 0;
    auto& list = items(tracks);
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto& track = list[i];
        if (skipped(track))
            continue;
        track.useInBundle = false;
        std::vector<std::pair<bool, std::size_t>> used;
        std::size_t adjusted = 0;
        for (std::size_t j = 0; j < track.points.size(); ++j) {
            CalibratedImagePoint& o = track.points[j];
            o.weight = 1.0;
            if (o.cam < 0 || static_cast<std::size_t>(o.cam) >= cameras.size() || !usable(cameras[o.cam]))
                continue;
            if (o.p2h.isZero() && !zomra::inverseTransform(*cameras[o.cam].calibCamera, o.p2, o.p2h)) {
                o.p2h.setZero();
                o.weight = 0.0;
            }
            if (optimTypes[o.cam] > 0) {
                used.emplace_back(true, j);
                ++adjusted;
            } else if (adjustStructure) {
                used.emplace_back(false, j);
            }
        }
        if (adjusted != used.size())
            ++nrPartlyFixedTracks;
        double* p = i < pointBlocks.size() ? pointBlocks[i] : nullptr;
        if (used.size() < minObservations || adjusted == 0 || !p)
            continue;
        for (const auto& [isAdjusted, j] : used) {
            const CalibratedImagePoint& o = track.points[j];
            const std::size_t c = static_cast<std::size_t>(o.cam);
            double* m = motionBlocks[c];
            double* n = internalBlocks[c];
            double* r = relativeBlocks[c];
            // The motion is a parameter only where the image owns its block or
            // shares its primary's; the pose a rig secondary reads from a
            // primary that is not adjusted stays fixed.
            const OptimExtType e = isAdjusted && m && (optimTypes[c] & 6) ? extType : OptimExtNone;
            const OptimIntType in = isAdjusted && n ? intType : OptimIntNone;
            const OptimRigType g = isAdjusted && r ? rigTypes[c] : OptimRigNone;
            auto* cost = new CostFunctionMotionStructure(
                std::make_shared<CalibCamera>(*cameras[c].calibCamera), o.p2,
                static_cast<float>(o.scale / scaleDivisor), e, in, g, (m && r) ? m : nullptr, r);
            std::vector<double*> blocks;
            if (e != OptimExtNone)
                blocks.push_back(m);
            if (g != OptimRigNone)
                blocks.push_back(r);
            if (in != OptimIntNone)
                blocks.push_back(n);
            blocks.push_back(p);
            switch (blocks.size()) {
            case 1: problem->addResidualBlock(cost, nullptr, group, o.weight, blocks[0]); break;
            case 2: problem->addResidualBlock(cost, nullptr, group, o.weight, blocks[0], blocks[1]); break;
            case 3:
                problem->addResidualBlock(cost, nullptr, group, o.weight, blocks[0], blocks[1], blocks[2]);
                break;
            default:
                problem->addResidualBlock(cost, nullptr, group, o.weight, blocks[0], blocks[1], blocks[2],
                                          blocks[3]);
            }
            if (in != OptimIntNone)
                ordering->AddElementToGroup(n, 1);
            if (e != OptimExtNone)
                ordering->AddElementToGroup(m, 1);
            if (g != OptimRigNone)
                ordering->AddElementToGroup(r, 1);
        }
        added += static_cast<unsigned>(used.size());
        if (adjustStructure)
            structurePoints.emplace_back(static_cast<unsigned>(i), p);
        else
            problem->setParameterBlockConstant(p);
        ordering->AddElementToGroup(p, 0);
        track.useInBundle = true;
    }
    nrResiduals = static_cast<int>(added);
    return nrResiduals;
}

template class TrackErrorModel<PointTrackVector>;
template class TrackErrorModel<PointTrackControlVector>;

bool ProjectionOutliersCallback::operator()(const zomraCeres::ErrorDistribution* d)
{
    const Eigen::MatrixXd c = d->covariance();
    if (c.cols() > 2) {
        ZOMRA_LOG(log::warning) << "Called with covariance of dimension D > 2 d=" << static_cast<int>(c.cols());
        throw std::runtime_error(
            "EMProblem::NoiseDistributionCallback::EMOutliersCallback - called with errors of dimension D > 2");
    }
    auto weigh = [&](PointTrack& t) {
        double s = 0.0;
        for (CalibratedImagePoint& o : t.points) {
            if (o.cam < 0 || static_cast<std::size_t>(o.cam) >= cameras.size() || !usable(cameras[o.cam]))
                continue;
            double ex = 0.0, ey = 0.0;
            zomra::compErr(*cameras[o.cam].calibCamera, t.p3, o.p2.x(), o.p2.y(), 1.0 / o.scale, ex, ey);
            Eigen::VectorXd r(2);
            r << ex, ey;
            o.weight = d->probability(r);
            s += o.weight;
        }
        return s;
    };
    const int n = static_cast<int>(tracks.tracks.size());
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        PointTrack& t = tracks.tracks[static_cast<std::size_t>(i)];
        if (!t.useInBundle)
            continue;
        const double s = weigh(t);
        if (s <= 1.0) {
            if (compute3DPointLinearRobust(t, cameras))
                weigh(t);
            if (static_cast<std::size_t>(i) < pointBlocks.size() && pointBlocks[i])
                Eigen::Map<Eigen::Vector3d>{pointBlocks[i]} = t.p3;
        }
    }
    return true;
}

} // namespace projection

namespace GCP {

namespace {

int dimensions(const PointTrackControl& p)
{
    return p.type == GCP_3D ? 3 : 2;
}

Eigen::Vector3d gcpResidual(const PointTrackControl& p, const ProcCoordConverter& conv, const Eigen::Vector3d& x,
                            double w)
{
    Eigen::Vector3d g;
    conv.out2proc(p.xyz, g);
    Eigen::Vector3d r((g.x() - x.x()) * w / p.accuracy.x(), (g.y() - x.y()) * w / p.accuracy.y(),
                      (g.z() - x.z()) * w / p.accuracy.z());
    if (dimensions(p) < 3)
        r.z() = 0.0;
    return r;
}

class CostFunctionGCP : public ceres::CostFunction
{
public:
    CostFunctionGCP(const PointTrackControl& p, const ProcCoordConverter& conv, const double& w)
        : m_p(p), m_conv(conv), m_w(w)
    {
        set_num_residuals(dimensions(p));
        mutable_parameter_block_sizes()->push_back(3);
    }
    bool Evaluate(double const* const* params, double* residuals, double** jacobians) const override
    {
        const Eigen::Vector3d x = params[0] ? Eigen::Vector3d(Eigen::Map<const Eigen::Vector3d>(params[0])) : m_p.p3;
        const Eigen::Vector3d r = gcpResidual(m_p, m_conv, x, m_w);
        const int n = num_residuals();
        for (int k = 0; k < n; ++k)
            residuals[k] = r(k);
        if (jacobians && jacobians[0]) {
            Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>> j(jacobians[0], n, 3);
            j.setZero();
            for (int k = 0; k < n; ++k)
                j(k, k) = -m_w / m_p.accuracy(k);
        }
        return true;
    }

private:
    const PointTrackControl& m_p;
    const ProcCoordConverter& m_conv;
    const double& m_w;
};

bool isGcp(const PointTrackControl& p)
{
    return p.useInBundle && (p.type == GCP_3D || p.type == GCP_2D);
}

} // namespace

GCPErrorModel::GCPErrorModel(PointTrackControlVector& controls, const ProcCoordConverter& converter,
                             const std::vector<double*>& pointBlocks, const double& gcpWeight, double outlierDensity)
    : controls(controls), converter(converter), pointBlocks(pointBlocks), gcpWeight(gcpWeight),
      probabilityCallback(controls, converter, gcpWeight)
{
    distribution.noise = createGCPGaussNoiseDiagonal();
    distribution.outlierDensity = outlierDensity;
}

int GCPErrorModel::construct(int group, zomraCeres::EMProblem* problem,
                             std::shared_ptr<ceres::OrderedGroups<double*>>& ordering)
{
    int count = 0;
    for (std::size_t i = 0; i < controls.controlPoints.size(); ++i) {
        PointTrackControl& p = controls.controlPoints[i];
        if (!isGcp(p))
            continue;
        // A point without a block of its own is adjusted in its own storage.
        double* block = i < pointBlocks.size() && pointBlocks[i] ? pointBlocks[i] : p.p3.data();
        problem->addResidualBlock(new CostFunctionGCP(p, converter, gcpWeight), nullptr, group,
                                  std::sqrt(std::max(0.0, p.weight)), block);
        ordering->AddElementToGroup(block, 0);
        ++count;
    }
    nrResiduals = count;
    return count;
}

bool GCPErrorModel::ProbabilityCallbackGCP::operator()(const zomraCeres::ErrorDistribution* d)
{
    const auto* dist = static_cast<const Distribution*>(d);
    for (PointTrackControl& p : controls.controlPoints) {
        if (!isGcp(p))
            continue;
        const Eigen::Vector3d r = gcpResidual(p, converter, p.p3, gcpWeight);
        const double q = dist->probability(r);
        p.weight = q * q;
    }
    return false;
}

} // namespace GCP

namespace GPS {

namespace {

// Offset of the camera centre in a motion block of the given length.
int positionOffset(std::size_t n)
{
    return n < 4 ? 0 : 3;
}

class CostFunctionGPS : public ceres::CostFunction
{
public:
    CostFunctionGPS(const CameraImage& image, const BiasTransform3D& bias, OptimExtType extType,
                    const ProcCoordConverter& conv, const double& w, const bool& unit, bool adjustBias)
        : m_image(image), m_bias(bias), m_conv(conv), m_w(w), m_unit(unit), m_adjustBias(adjustBias)
    {
        set_num_residuals(3);
        m_n = static_cast<int>(image.calibCamera->ext().parameterCount(extType));
        mutable_parameter_block_sizes()->push_back(m_n);
        if (m_adjustBias)
            mutable_parameter_block_sizes()->push_back(static_cast<int>(bias.nrParameters()));
    }
    bool Evaluate(double const* const* params, double* residuals, double** jacobians) const override
    {
        const int a = m_adjustBias ? static_cast<int>(m_bias.nrParameters()) : 0;
        const double* B = a > 0 ? params[1] : m_bias.parameters();
        Eigen::Vector3d g;
        m_conv.out2proc(m_image.xyzPos, g);
        const int o = positionOffset(static_cast<std::size_t>(m_n));
        const Eigen::Vector3d x = (params[0] && m_n >= 6) ? Eigen::Vector3d(params[0][o], params[0][o + 1], params[0][o + 2])
                                                          : m_image.calibCamera->ext().c;
        const Eigen::Vector3d t = m_bias.transform(B, x);
        const Eigen::Vector3d acc = m_unit ? Eigen::Vector3d::Ones() : m_image.xyzAccuracy;
        for (int k = 0; k < 3; ++k)
            residuals[k] = (g(k) - t(k)) * m_w / acc(k);
        if (!jacobians)
            return true;
        if (jacobians[0]) {
            Eigen::Map<Eigen::Matrix<double, 3, Eigen::Dynamic, Eigen::RowMajor>> j(jacobians[0], 3, m_n);
            j.setZero();
            if (m_n >= 6) {
                // The bias transform is affine in the position: its linear
                // part is read off the images of the unit vectors.
                const Eigen::Vector3d t0 = m_bias.transform(B, Eigen::Vector3d::Zero());
                for (int c = 0; c < 3; ++c) {
                    const Eigen::Vector3d col = m_bias.transform(B, Eigen::Vector3d::Unit(c)) - t0;
                    for (int k = 0; k < 3; ++k)
                        j(k, o + c) = -col(k) * m_w / acc(k);
                }
            }
        }
        if (a > 0 && jacobians[1]) {
            // Central differences of the transform at the block's position;
            // exact up to rounding for the parameters it is linear in.
            std::vector<double> q(B, B + a);
            for (int i = 0; i < a; ++i) {
                const double h = 1e-6 * std::max(1.0, std::abs(q[static_cast<std::size_t>(i)]));
                q[static_cast<std::size_t>(i)] = B[i] + h;
                const Eigen::Vector3d up = m_bias.transform(q.data(), x);
                q[static_cast<std::size_t>(i)] = B[i] - h;
                const Eigen::Vector3d down = m_bias.transform(q.data(), x);
                q[static_cast<std::size_t>(i)] = B[i];
                for (int k = 0; k < 3; ++k)
                    jacobians[1][k * a + i] = -(up(k) - down(k)) / (2.0 * h) * m_w / acc(k);
            }
        }
        return true;
    }

private:
    const CameraImage& m_image;
    const BiasTransform3D& m_bias;
    const ProcCoordConverter& m_conv;
    const double& m_w;
    const bool& m_unit;
    bool m_adjustBias = false;
    int m_n = 0;
};

} // namespace

GPSErrorModel::GPSErrorModel(CameraImageVector& cameras, const std::vector<unsigned>& cameraIndexes,
                             OptimExtType extType, const ProcCoordConverter& converter,
                             const std::vector<double*>& motionBlocks, Eigen::VectorXd& biasParameters,
                             const double& gpsWeight, const bool& unitAccuracy)
    : cameras(cameras), cameraIndexes(cameraIndexes), extType(extType), converter(converter),
      motionBlocks(motionBlocks), biasParameters(biasParameters), gpsWeight(gpsWeight), unitAccuracy(unitAccuracy),
      probabilityCallback(*this)
{
    distribution.noise.minVariance = 1.0;
    distribution.noise.maxVariance = 1e256;
    distribution.outlierDensity = cameras.gpsOutlierProbability();
}

int GPSErrorModel::construct(int group, zomraCeres::EMProblem* problem,
                             std::shared_ptr<ceres::OrderedGroups<double*>>& ordering)
{
    int count = 0;
    const BiasTransform3D& bias = cameras.gpsBias.bias;
    // The bias block is adjusted only when it matches the camera set's
    // transform; otherwise the geotags take the bias as it stands.
    const bool adjustBias = biasParameters.size() > 0
                            && static_cast<std::size_t>(biasParameters.size()) == bias.nrParameters();
    // Only blocks that hold the camera position can take a geotag.
    if (gpsWeight > 0.0 && (extType == OptimExtSix || extType == OptimExtMotionModel))
        for (unsigned c : cameraIndexes) {
            CameraImage& image = cameras[c];
            if (!image.hasGeo || (image.rigIndex != -1 && image.rigCameraIndex != -1) || !motionBlocks[c])
                continue;
            const double w = std::sqrt(std::max(0.0, image.gpsInlierProbability));
            auto* cost = new CostFunctionGPS(image, bias, extType, converter, gpsWeight, unitAccuracy, adjustBias);
            if (adjustBias)
                problem->addResidualBlock(cost, nullptr, group, w, motionBlocks[c], biasParameters.data());
            else
                problem->addResidualBlock(cost, nullptr, group, w, motionBlocks[c]);
            ++count;
        }
    if (count > 0 && adjustBias && ordering)
        ordering->AddElementToGroup(biasParameters.data(), 1);
    nrResiduals = count;
    return count;
}

bool GPSErrorModel::ProbabilityCallbackGPS::operator()(const zomraCeres::ErrorDistribution* d)
{
    const auto* dist = static_cast<const GCP::Distribution*>(d);
    const BiasTransform3D& bias = model.cameras.gpsBias.bias;
    for (unsigned c : model.cameraIndexes) {
        CameraImage& image = model.cameras[c];
        Eigen::Vector3d g;
        model.converter.out2proc(image.xyzPos, g);
        const Eigen::Vector3d x = bias.transform(image.calibCamera->ext().c);
        Eigen::Vector3d r;
        for (int k = 0; k < 3; ++k)
            r(k) = (g(k) - x(k)) * model.gpsWeight / image.xyzAccuracy(k);
        const double q = dist->probability(r);
        image.gpsInlierProbability = q * q;
    }
    return false;
}

BiasUpdateCallBack::BiasUpdateCallBack(CameraImageVector& cameras, const Eigen::VectorXd& biasParameters)
    : cameras(cameras), bias(cameras.gpsBias.bias), biasParameters(biasParameters)
{
}

void BiasUpdateCallBack::operator()()
{
    if (biasParameters.size() == 0 || static_cast<std::size_t>(biasParameters.size()) != bias.nrParameters())
        return;
    std::copy(biasParameters.data(), biasParameters.data() + biasParameters.size(), bias.parameters());
    cameras.gpsBias.bias = bias;
}

} // namespace GPS

namespace {

// Both control points of a constraint, when both take part in the bundle.
bool pointsOf(const PointTrackControlVector& controls, const std::array<std::uint64_t, 2>& ids, int& i1, int& i2)
{
    i1 = controls.indexById(static_cast<unsigned long>(ids[0]));
    i2 = controls.indexById(static_cast<unsigned long>(ids[1]));
    return i1 >= 0 && i2 >= 0 && controls.controlPoints[static_cast<std::size_t>(i1)].useInBundle
           && controls.controlPoints[static_cast<std::size_t>(i2)].useInBundle;
}

double* blockOf(std::vector<double*>& blocks, PointTrackControlVector& controls, int i)
{
    const std::size_t k = static_cast<std::size_t>(i);
    return k < blocks.size() && blocks[k] ? blocks[k] : controls.controlPoints[k].p3.data();
}

// A constraint between two points at the same place has no direction and
// no length derivative; it gets no residual.
bool coincident(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    return !((a - b).norm() > 0.0);
}

double scaleResidual(const ScaleConstraint& s, const Eigen::Vector3d& d, double w)
{
    return w * (d.norm() - s.length) / std::max(s.accuracy, s.minimalAccuracy);
}

double orientationResidual(const OrientationConstraint& o, const Eigen::Vector3d& d, double w)
{
    return w * o.getScalarProductError(d) / std::max(0.001, o.scalarProductAccuracy);
}

class CostFunctionScale : public ceres::SizedCostFunction<1, 3, 3>
{
public:
    CostFunctionScale(const ScaleConstraint& c, const double& w) : m_c(c), m_w(w) {}
    bool Evaluate(double const* const* p, double* r, double** j) const override
    {
        const Eigen::Vector3d d = Eigen::Map<const Eigen::Vector3d>(p[0]) - Eigen::Map<const Eigen::Vector3d>(p[1]);
        r[0] = scaleResidual(m_c, d, m_w);
        if (j) {
            const double n = d.norm();
            const Eigen::Vector3d g = n > 0.0 ? Eigen::Vector3d(m_w * d / (n * std::max(m_c.accuracy, m_c.minimalAccuracy)))
                                              : Eigen::Vector3d::Zero();
            if (j[0])
                Eigen::Map<Eigen::Vector3d>{j[0]} = g;
            if (j[1])
                Eigen::Map<Eigen::Vector3d>{j[1]} = -g;
        }
        return true;
    }

private:
    const ScaleConstraint& m_c;
    const double& m_w;
};

class CostFunctionOrientation : public ceres::SizedCostFunction<1, 3, 3>
{
public:
    CostFunctionOrientation(const OrientationConstraint& c, const double& w) : m_c(c), m_w(w) {}
    bool Evaluate(double const* const* p, double* r, double** j) const override
    {
        const Eigen::Vector3d d = Eigen::Map<const Eigen::Vector3d>(p[1]) - Eigen::Map<const Eigen::Vector3d>(p[0]);
        r[0] = orientationResidual(m_c, d, m_w);
        if (j) {
            // getJacScalarProductError writes d e / d d and its negation.
            double g[3] = {0.0, 0.0, 0.0}, ng[3] = {0.0, 0.0, 0.0};
            m_c.getJacScalarProductError(d, m_w / std::max(0.001, m_c.scalarProductAccuracy), g, ng);
            if (j[0])
                for (int k = 0; k < 3; ++k)
                    j[0][k] = ng[k];
            if (j[1])
                for (int k = 0; k < 3; ++k)
                    j[1][k] = g[k];
        }
        return true;
    }

private:
    const OrientationConstraint& m_c;
    const double& m_w;
};

} // namespace

namespace scale {

ScaleErrorModel::ScaleErrorModel(PointTrackControlVector& controls, ScaleConstraintVector& constraints,
                                 const std::vector<double*>& pointBlocks, const double& scaleWeight,
                                 double outlierDensity)
    : scaleWeight(scaleWeight), controls(controls), constraints(constraints), pointBlocks(pointBlocks),
      probabilityCallback(*this)
{
    distribution.noise.minVariance = 0.01;
    distribution.noise.maxVariance = 1e20;
    distribution.outlierDensity = outlierDensity;
}

int ScaleErrorModel::construct(int group, zomraCeres::EMProblem* problem,
                               std::shared_ptr<ceres::OrderedGroups<double*>>& ordering)
{
    int count = 0;
    for (ScaleConstraint& s : constraints.constraints) {
        s.weight = 1.0;
        int i1 = -1, i2 = -1;
        if (!pointsOf(controls, s.gcpIds, i1, i2))
            continue;
        double* b1 = blockOf(pointBlocks, controls, i1);
        double* b2 = blockOf(pointBlocks, controls, i2);
        if (coincident(Eigen::Map<Eigen::Vector3d>(b1), Eigen::Map<Eigen::Vector3d>(b2))) {
            ZOMRA_LOG(log::warning) << "Scale constraint " << s.name << " joins two coincident points, left out";
            continue;
        }
        problem->addResidualBlock(new CostFunctionScale(s, scaleWeight), nullptr, group, 1.0, b1, b2);
        ordering->AddElementToGroup(b1, 1);
        ordering->AddElementToGroup(b2, 1);
        ++count;
    }
    nrResiduals = count;
    return count;
}

bool ScaleErrorModel::ProbabilityCallbackScale::operator()(const zomraCeres::ErrorDistribution* d)
{
    for (ScaleConstraint& s : model.constraints.constraints) {
        s.weight = 1.0;
        int i1 = -1, i2 = -1;
        if (!pointsOf(model.controls, s.gcpIds, i1, i2))
            continue;
        const Eigen::Vector3d diff = model.controls.controlPoints[static_cast<std::size_t>(i1)].p3
                                     - model.controls.controlPoints[static_cast<std::size_t>(i2)].p3;
        Eigen::VectorXd r(1);
        r(0) = scaleResidual(s, diff, model.scaleWeight);
        const double q = d->probability(r);
        s.weight = q * q;
    }
    return false;
}

} // namespace scale

namespace orientation {

OrientationErrorModel::OrientationErrorModel(PointTrackControlVector& controls,
                                             OrientationConstraintVector& constraints,
                                             const std::vector<double*>& pointBlocks, const double& orientationWeight,
                                             double outlierDensity)
    : orientationWeight(orientationWeight), controls(controls), constraints(constraints), pointBlocks(pointBlocks),
      probabilityCallback(*this)
{
    distribution.noise.minVariance = 0.01;
    distribution.noise.maxVariance = 1e20;
    distribution.outlierDensity = outlierDensity;
}

int OrientationErrorModel::construct(int group, zomraCeres::EMProblem* problem,
                                     std::shared_ptr<ceres::OrderedGroups<double*>>& ordering)
{
    int count = 0;
    for (OrientationConstraint& o : constraints.constraints) {
        int i1 = -1, i2 = -1;
        if (!pointsOf(controls, o.gcpIds, i1, i2))
            continue;
        const Eigen::Vector3d& p1 = controls.controlPoints[static_cast<std::size_t>(i1)].p3;
        const Eigen::Vector3d& p2 = controls.controlPoints[static_cast<std::size_t>(i2)].p3;
        o.distance = (p2 - p1).norm();
        double* b1 = blockOf(pointBlocks, controls, i1);
        double* b2 = blockOf(pointBlocks, controls, i2);
        if (coincident(Eigen::Map<Eigen::Vector3d>(b1), Eigen::Map<Eigen::Vector3d>(b2))) {
            ZOMRA_LOG(log::warning) << "Orientation constraint " << o.name
                                    << " joins two coincident points, left out";
            continue;
        }
        problem->addResidualBlock(new CostFunctionOrientation(o, orientationWeight), nullptr, group,
                                  std::sqrt(std::max(0.0, o.weight)), b1, b2);
        ordering->AddElementToGroup(b1, 1);
        ordering->AddElementToGroup(b2, 1);
        ++count;
    }
    nrResiduals = count;
    return count;
}

bool OrientationErrorModel::ProbabilityCallbackOrientation::operator()(const zomraCeres::ErrorDistribution* d)
{
    for (OrientationConstraint& o : model.constraints.constraints) {
        int i1 = -1, i2 = -1;
        if (!pointsOf(model.controls, o.gcpIds, i1, i2))
            continue;
        const Eigen::Vector3d diff = model.controls.controlPoints[static_cast<std::size_t>(i2)].p3
                                     - model.controls.controlPoints[static_cast<std::size_t>(i1)].p3;
        if (coincident(diff, Eigen::Vector3d::Zero()))
            continue;
        Eigen::VectorXd r(1);
        r(0) = orientationResidual(o, diff, model.orientationWeight);
        const double q = d->probability(r);
        o.weight = q * q;
    }
    return false;
}

} // namespace orientation
} // namespace bundle
} // namespace zomra
