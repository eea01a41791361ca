#include "libzomra/bundle/zomra_bundle_generic.h"

#include "libzomra/bundle/zomra_bundle_error_models.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_bundle_rig_policy.h"

#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/camera/CameraFactory.h>
#include <zomra/camera/Projection.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/log/Log.h>

#include <ceres/dynamic_autodiff_cost_function.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <set>
#include <stdexcept>

namespace zomra {
namespace bundle {
namespace generic {

namespace {

constexpr int kSparseLimit = 30000;

bool usable(const CameraImage& image)
{
    return image.isCal && image.enabled == 2 && image.calibCamera;
}

// d - |q - p| over the camera positions (values 3 to 5) of two motion blocks.
struct CostFunctionScaleFix
{
    explicit CostFunctionScaleFix(double d) : distance(d) {}
    template <typename T>
    bool operator()(T const* const* p, T* r) const
    {
        T s = T(0);
        for (int k = 3; k < 6; ++k)
            s += (p[1][k] - p[0][k]) * (p[1][k] - p[0][k]);
        r[0] = T(distance) - sqrt(s);
        return true;
    }
    double distance;
};

// Pulls values offset .. offset + |target| - 1 of one block toward `target`,
// each by its standard deviation; the weight is read at every evaluation. A
// value whose deviation is not positive gets no pull.
class CostFunctionParameterPrior : public ceres::CostFunction
{
public:
    CostFunctionParameterPrior(const double& weight, std::vector<double> target, std::vector<double> sigma,
                               unsigned blockSize, unsigned offset)
        : target(std::move(target)), sigma(std::move(sigma)), blockSize(blockSize), offset(offset), weight(&weight)
    {
        set_num_residuals(static_cast<int>(blockSize));
        mutable_parameter_block_sizes()->push_back(static_cast<int>(blockSize));
    }
    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override
    {
        std::fill(residuals, residuals + blockSize, 0.0);
        double* J = jacobians ? jacobians[0] : nullptr;
        if (J)
            std::fill(J, J + static_cast<std::size_t>(blockSize) * blockSize, 0.0);
        for (std::size_t k = 0; k < target.size() && offset + k < blockSize; ++k) {
            if (!(sigma[k] > 0.0))
                continue;
            const std::size_t i = offset + k;
            residuals[i] += (target[k] - parameters[0][i]) * *weight / sigma[k];
            if (J)
                J[i * blockSize + i] = -*weight / sigma[k];
        }
        return true;
    }

    std::vector<double> target;
    std::vector<double> sigma;
    unsigned blockSize;
    unsigned offset;
    const double* weight;
};

// The parameters of a fresh model built from the project's record of that
// camera model, `n` of them; false when the project has no usable record.
bool getInternalPrior(std::uint64_t cameraIndex, const Inputs& inputs, std::size_t n, std::vector<double>& target)
{
    const auto it = inputs.cameras.find(cameraIndex);
    if (it == inputs.cameras.end())
        return false;
    std::shared_ptr<AbstractCamera> model;
    try {
        model = CameraFactory::createCamera(it->second);
    } catch (const std::exception&) {
        return false;
    }
    if (!model || model->parameterCount() < n)
        return false;
    target.assign(model->parameters().begin(), model->parameters().begin() + static_cast<std::ptrdiff_t>(n));
    return true;
}

// Mean image diagonal in pixels over the camera models.
double getPixelScale(const CameraImageVector& cameras, const std::map<unsigned long, std::vector<int>>& groups)
{
    if (groups.empty())
        return 1.0;
    double sum = 0.0;
    int n = 0;
    for (const auto& group : groups) {
        if (group.second.empty())
            continue;
        const AbstractCamera& m = *cameras[group.second.front()].calibCamera->model();
        sum += std::hypot(static_cast<double>(m.width()), static_cast<double>(m.height()));
        ++n;
    }
    return n > 0 ? sum / n : 0.0;
}

// Rig-relative blocks by (rig index, secondary index), six values each: the
// relative rotation angles and the relative translation.
using RigBlockMap = std::map<std::pair<int, int>, double*>;

class CameraUpdateCallBack : public zomraCeres::EMProblem::MinimizationCallback
{
public:
    CameraUpdateCallBack(CameraImageVector& cameras, const std::vector<double*>& motion,
                         const std::vector<double*>& internals, const std::vector<common::eOptimType>& optimTypes,
                         const RigBlockMap& rigBlocks, const std::vector<bool>& secondaryUpdate, OptimExtType e,
                         OptimIntType i)
        : m_cameras(cameras), m_motion(motion), m_internals(internals), m_optimTypes(optimTypes),
          m_rigBlocks(rigBlocks), m_secondaryUpdate(secondaryUpdate), m_e(e), m_i(i)
    {
    }
    void operator()() override
    {
        const int n = static_cast<int>(m_cameras.size());
#pragma omp parallel for schedule(static)
        for (int c = 0; c < n; ++c) {
            CameraImage& image = m_cameras[static_cast<std::size_t>(c)];
            // A rig secondary shares its primary's block: only the owner
            // takes the motion.
            if ((m_optimTypes[c] & 2) && m_motion[c])
                image.calibCamera->ext().setParameters(m_motion[c], m_e, true);
            if (m_internals[c])
                image.calibCamera->model()->setParameters(m_internals[c], m_i, true);
        }
        for (const auto& [key, block] : m_rigBlocks)
            m_cameras.setRigRelatives(static_cast<unsigned long>(key.first), static_cast<unsigned long>(key.second),
                                      RotationMatrix(block[0], block[1], block[2]),
                                      Eigen::Vector3d(block[3], block[4], block[5]));
        // Secondaries follow their primary through the rig.
        for (std::size_t c = 0; c < m_secondaryUpdate.size() && c < m_cameras.size(); ++c) {
            if (!m_secondaryUpdate[c] || !m_cameras[c].calibCamera)
                continue;
            RigCameraPose pose;
            try {
                pose = m_cameras.rigSecondaryCameraPose(c);
            } catch (const std::out_of_range&) {
                continue; // no primary or no relative on record: the pose stays
            }
            CameraExternals& ext = m_cameras[c].calibCamera->ext();
            ext.setRotation(pose.R, true);
            ext.setTranslation(pose.c, true);
        }
    }

private:
    CameraImageVector& m_cameras;
    const std::vector<double*>& m_motion;
    const std::vector<double*>& m_internals;
    const std::vector<common::eOptimType>& m_optimTypes;
    const RigBlockMap& m_rigBlocks;
    const std::vector<bool>& m_secondaryUpdate;
    OptimExtType m_e;
    OptimIntType m_i;
};

class TracksUpdateCallBack : public zomraCeres::EMProblem::MinimizationCallback
{
public:
    TracksUpdateCallBack(const std::vector<std::pair<unsigned, double*>>& atp,
                         const std::vector<std::pair<unsigned, double*>>& mtp, PointTrackVector& tracks,
                         PointTrackControlVector& controls)
        : m_atp(atp), m_mtp(mtp), m_tracks(tracks), m_controls(controls)
    {
    }
    void operator()() override
    {
        for (const auto& [i, p] : m_atp)
            m_tracks.tracks[i].p3 = Eigen::Map<const Eigen::Vector3d>(p);
        for (const auto& [i, p] : m_mtp)
            m_controls.controlPoints[i].p3 = Eigen::Map<const Eigen::Vector3d>(p);
    }

private:
    const std::vector<std::pair<unsigned, double*>>& m_atp;
    const std::vector<std::pair<unsigned, double*>>& m_mtp;
    PointTrackVector& m_tracks;
    PointTrackControlVector& m_controls;
};

template <class V>
void preAllocateTrackData(V& list, std::vector<double>& buffer, std::vector<double*>& blocks)
{
    std::size_t used = 0;
    for (const auto& t : list)
        if (t.useInBundle)
            ++used;
    buffer.assign(3 * used, 0.0);
    blocks.assign(list.size(), nullptr);
    std::size_t o = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].useInBundle) {
            blocks[i] = buffer.data() + o;
            Eigen::Map<Eigen::Vector3d>{blocks[i]} = list[i].p3;
            o += 3;
        }
}

} // namespace

BundleGeneric::BundleGeneric(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                             PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                             PointTrackControlVector& controlPoints, ScaleConstraintVector& scaleConstraints,
                             OrientationConstraintVector& orientationConstraints)
    : cameras(cameras), tracks(tracks), rawTracks(rawTracks), controlPoints(controlPoints),
      scaleConstraints(scaleConstraints), orientationConstraints(orientationConstraints), param(param),
      converter(converter)
{
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].calibCamera)
            cameraGroups[static_cast<unsigned long>(cameras[i].cameraIndex())].push_back(static_cast<int>(i));
}

bool BundleGeneric::solve(int div, int countThreshold, const std::vector<unsigned>& imageIndexes,
                          const OptimExtType& extType, const OptimIntType& intType, RigProcOverride rigOverride,
                          const MinimizationParameters& mp, bool detachModeFive, bool adjustStructure,
                          int /*progress*/, const QString& /*text*/)
{
    const std::clock_t start = std::clock();
    const int threads = std::max(1, getProcessingResources()->maxCPUs());
    omp_set_num_threads(threads);
    const std::size_t nImages = cameras.size();

    // Images with more usable observations than the threshold.
    std::vector<int> counts(nImages, -1);
    auto count = [&](const std::vector<CalibratedImagePoint>& points) {
        for (const CalibratedImagePoint& o : points)
            if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < nImages && usable(cameras[o.cam]))
                ++counts[o.cam];
    };
    for (PointTrackControl& p : controlPoints.controlPoints) {
        p.useInBundle = true;
        count(p.points);
    }
    for (PointTrack& t : tracks.tracks) {
        t.useInBundle = true;
        count(t.points);
    }
    const std::set<unsigned> wanted(imageIndexes.begin(), imageIndexes.end());
    std::vector<unsigned> adjusted;
    for (unsigned i : wanted)
        if (i < nImages && counts[i] > std::max(countThreshold, 0))
            adjusted.push_back(i);

    // Rig roles: primaries take their own motion block, rig-bound
    // secondaries share their primary's and add the rig's relative pose.
    std::vector<unsigned> primaries, secondaries;
    rigs::filterPrimariesSecondaries(adjusted, cameras, param, rigOverride, detachModeFive, primaries,
                                     secondaries);
    const std::vector<OptimRigType> rigTypes =
        rigs::getRigAdjustementPolicy(cameras, adjusted, param, rigOverride, detachModeFive);
    const std::vector<bool> secondaryUpdate =
        rigs::getRigSecondaryUpdate(cameras, param, rigOverride, detachModeFive);

    // Parameter blocks, all slices of one buffer sized up front: motion of
    // the primaries, one internal block per camera model, the rig relatives
    // and the fixed primary poses that secondaries of unadjusted primaries
    // read.
    std::vector<common::eOptimType> optimTypes(nImages, 0);
    std::size_t cameraDoubles = 0;
    for (std::size_t i = 0; i < nImages; ++i)
        if (cameras[i].calibCamera)
            cameraDoubles += 2 * std::max<std::size_t>(cameras[i].calibCamera->ext().parameterCount(), 6)
                             + cameras[i].calibCamera->model()->parameterCount();
    for (const CameraRig& rig : cameras.rigs)
        cameraDoubles += 6 * rig.secondaries.size();
    std::vector<double> cameraBuffer(cameraDoubles, 0.0);
    std::size_t used = 0;
    auto take = [&](std::size_t n) {
        if (used + n > cameraBuffer.size())
            throw std::logic_error("BundleGeneric: camera buffer too small");
        double* block = cameraBuffer.data() + used;
        used += n;
        return block;
    };
    auto validImage = [&](std::uint64_t i) { return i < nImages && cameras[i].calibCamera; };
    std::vector<double*> motionBlocks(nImages, nullptr), internalBlocks(nImages, nullptr),
        relativeBlocks(nImages, nullptr);
    unsigned nrMotion = 0, nrInternal = 0, nrRelatives = 0;
    auto motionBlock = [&](unsigned i) {
        const CameraExternals& ext = cameras[i].calibCamera->ext();
        const std::size_t n = ext.parameterCount(extType);
        if (motionBlocks[i] || n < 1)
            return;
        motionBlocks[i] = take(n);
        ext.getParameters(motionBlocks[i], extType);
        nrMotion += static_cast<unsigned>(n);
    };
    for (unsigned i : primaries) {
        motionBlock(i);
        if (motionBlocks[i])
            optimTypes[i] |= 2;
    }
    for (unsigned s : secondaries) {
        const std::uint64_t p = cameras[s].rigInstance;
        if (!validImage(p))
            continue;
        motionBlock(static_cast<unsigned>(p));
        if (!motionBlocks[p])
            continue;
        optimTypes[p] |= 2;
        optimTypes[s] |= 4;
        motionBlocks[s] = motionBlocks[p];
    }
    for (const auto& group : cameraGroups) {
        if (group.second.empty())
            continue;
        const AbstractCamera& first = *cameras[group.second.front()].calibCamera->model();
        const std::size_t n = first.parameterCount(intType);
        if (n < 1)
            continue;
        double* block = take(n);
        for (int i : group.second) {
            const std::vector<double>& values = cameras[i].calibCamera->model()->parameters();
            for (std::size_t k = 0; k < n; ++k)
                block[k] += values[k] / static_cast<double>(group.second.size());
            internalBlocks[i] = block;
            optimTypes[i] |= 8;
        }
        nrInternal += static_cast<unsigned>(n);
    }
    // One block per relative of every rig an adjusted image belongs to.
    RigBlockMap rigBlocks;
    if (rigOverride != RigProcOverrideIgnore) {
        for (unsigned i : adjusted) {
            const CameraImage& image = cameras[i];
            if (!usable(image) || image.rigIndex < 0 || static_cast<std::size_t>(image.rigIndex) >= cameras.rigs.size())
                continue;
            std::vector<RigSecondaryCamera>& relatives = cameras.rigs[static_cast<std::size_t>(image.rigIndex)].secondaries;
            for (std::size_t k = 0; k < relatives.size(); ++k) {
                RigSecondaryCamera& r = relatives[k];
                if ((r.toleranceT.array() == 0.0).any())
                    r.toleranceT = Eigen::Vector3d::Constant(0.005);
                const std::pair<int, int> key(image.rigIndex, static_cast<int>(k));
                if (rigBlocks.count(key))
                    continue;
                double* block = take(6);
                const Eigen::RowVector3d angles = r.R.eulerAngles();
                for (int j = 0; j < 3; ++j) {
                    block[j] = angles(j);
                    block[3 + j] = r.t(j);
                }
                rigBlocks[key] = block;
                nrRelatives += 6;
            }
        }
        // Secondaries read their pose through their primary and the relative.
        for (std::size_t i = 0; i < nImages; ++i) {
            const CameraImage& image = cameras[i];
            if (!usable(image) || (optimTypes[i] & 2))
                continue;
            const auto it = rigBlocks.find({image.rigIndex, image.rigCameraIndex});
            if (it == rigBlocks.end() || !validImage(image.rigInstance))
                continue;
            const std::uint64_t p = image.rigInstance;
            if (optimTypes[p] & 2) {
                motionBlocks[i] = motionBlocks[p];
            } else {
                const CameraExternals& ext = cameras[p].calibCamera->ext();
                motionBlocks[i] = nullptr;
                if (ext.parameterCount() >= 1) {
                    motionBlocks[i] = take(ext.parameterCount());
                    ext.getParameters(motionBlocks[i], OptimExtMotionModel);
                }
            }
            relativeBlocks[i] = it->second;
            if (rigTypes[i] != OptimRigNone)
                optimTypes[i] |= 1;
        }
    }
    // A secondary whose relative is not on record cannot be imaged through
    // its primary: it takes no part.
    for (std::size_t i = 0; i < nImages; ++i)
        if ((optimTypes[i] & 4) && !relativeBlocks[i]) {
            optimTypes[i] &= ~4;
            motionBlocks[i] = nullptr;
        }
    // The GPS bias block: the camera set's bias transform parameters.
    Eigen::VectorXd biasParameters;
    if (const std::size_t n = cameras.gpsBias.bias.nrParameters(); n > 0)
        biasParameters = Eigen::Map<const Eigen::VectorXd>(cameras.gpsBias.bias.parameters(),
                                                           static_cast<Eigen::Index>(n));
    std::vector<double> atpBuffer, mtpBuffer;
    std::vector<double*> atpBlocks, mtpBlocks;
    preAllocateTrackData(tracks.tracks, atpBuffer, atpBlocks);
    preAllocateTrackData(controlPoints.controlPoints, mtpBuffer, mtpBlocks);

    zomraCeres::EMProblem problem;
    problem.verbose = false;
    auto ordering = std::make_shared<ceres::OrderedGroups<double*>>();

    // Weights are read by the cost functions at evaluation time; while the
    // problem is built they hold the factors.
    double gpsWeight = mp.gpsFactor, gcpWeight = mp.gcpFactor, scaleWeight = mp.gcpFactor,
           orientationWeight = mp.gcpFactor;
    bool unitAccuracy = false;
    const double atpDivisor = 1.0, mtpDivisor = 2.0;
    projection::AutomaticTrackErrorModel atp(tracks, cameras, motionBlocks, internalBlocks, relativeBlocks, atpBlocks,
                                             optimTypes, extType, intType, rigTypes, 2, adjustStructure, 1e-5,
                                             atpDivisor);
    atp.distribution.noise.minVariance = mp.minVariance;
    projection::TrackErrorModel<PointTrackControlVector> mtp(controlPoints, cameras, motionBlocks, internalBlocks,
                                                             relativeBlocks, mtpBlocks, optimTypes, extType, intType,
                                                             rigTypes, 2, adjustStructure, 1e-7, mtpDivisor);
    GCP::GCPErrorModel gcp(controlPoints, converter, mtpBlocks, gcpWeight, 1e-8);
    GPS::GPSErrorModel gps(cameras, adjusted, extType, converter, motionBlocks, biasParameters, gpsWeight,
                           unitAccuracy);
    scale::ScaleErrorModel scale(controlPoints, scaleConstraints, mtpBlocks, scaleWeight, 0.001);
    orientation::OrientationErrorModel orientation(controlPoints, orientationConstraints, mtpBlocks,
                                                   orientationWeight, 0.001);
    const std::map<int, common::ErrorModel*> models{{0, &atp}, {1, &mtp}, {2, &gcp},
                                                    {3, &gps}, {4, &scale}, {5, &orientation}};
    for (const auto& [group, model] : models) {
        if (model->construct(group, &problem, ordering) == 0)
            continue;
        problem.setErrorDistribution(group, model->getErrorDistribution(), false);
        if (auto* cb = model->getExpectationCallback())
            problem.setExpectationCallback(group, cb);
    }
    // Priors on the internals of every camera model, toward the project's
    // record of it.
    double internalPriorWeight = 1e-6;
    unsigned nrPriors = 0;
    if (intType == OptimIntAllWithPriors)
        for (const auto& group : cameraGroups) {
            if (group.second.empty() || !internalBlocks[group.second.front()])
                continue;
            const AbstractCamera& first = *cameras[group.second.front()].calibCamera->model();
            const std::size_t n = first.parameterCount(intType);
            std::vector<double> target, sigma = first.priorSigmas(intType);
            if (n < 1 || sigma.size() < n || !getInternalPrior(group.first, param.inputs(), n, target))
                continue;
            sigma.resize(n);
            double* block = internalBlocks[group.second.front()];
            problem.addResidualBlock(new CostFunctionParameterPrior(internalPriorWeight, target, sigma,
                                                                    static_cast<unsigned>(n), 0),
                                     nullptr, -1, 1.0, block);
            ordering->AddElementToGroup(block, 1);
            nrPriors += static_cast<unsigned>(n);
        }
    // Priors on the relative translations of rigs whose relatives are fully
    // adjusted, toward the recorded translation within its tolerance.
    double relativeWeight = mp.relativeFactor;
    if (relativeWeight > 0.0)
        for (const auto& [key, block] : rigBlocks) {
            const std::size_t r = static_cast<std::size_t>(key.first);
            if (r >= param.inputs().rigs.size())
                continue;
            const RigSecondaryProcType mode = param.inputs().rigs[r].mode;
            if (!rigs::hasPrior(mode, rigs::getRigAdjustementPolicy(rigOverride, mode, detachModeFive)))
                continue;
            const RigSecondaryCamera& relative = cameras.rigs[r].secondaries[static_cast<std::size_t>(key.second)];
            problem.addResidualBlock(new CostFunctionParameterPrior(relativeWeight,
                                                                    {relative.t(0), relative.t(1), relative.t(2)},
                                                                    {relative.toleranceT(0), relative.toleranceT(1),
                                                                     relative.toleranceT(2)},
                                                                    6, 3),
                                     nullptr, -1, 1.0, block);
            ordering->AddElementToGroup(block, 1);
            nrPriors += 3;
        }
    const unsigned nrStructure =
        adjustStructure ? static_cast<unsigned>(3 * (atp.structurePoints.size() + mtp.structurePoints.size())) : 0;

    log_info() << "[BundleGeneric][solve]\texternals=" << static_cast<int>(extType)
               << "\tinternals=" << static_cast<int>(intType) << "\trig=" << static_cast<int>(rigOverride);
    log_info() << "[BundleGeneric][solve]\t# cameras=" << static_cast<qulonglong>(cameras.nrValid())
               << "\t# adjusted=" << static_cast<qulonglong>(adjusted.size());
    log_info() << "[BundleGeneric][solve]\t# internal=" << nrInternal << "\t# motion=" << nrMotion
               << "\t# relatives=" << nrRelatives << "\t# structure=" << nrStructure;
    log_info() << "[BundleGeneric][solve]\t# ATPs=" << atp.nrResiduals << "\t# MTPs=" << mtp.nrResiduals
               << "\t# GCPs=" << gcp.nrResiduals;
    log_info() << "[BundleGeneric][solve]\t# bias=" << static_cast<int>(biasParameters.size());
    log_info() << "[BundleGeneric][solve]\t# GPS=" << gps.nrResiduals << "\t# priors=" << nrPriors
               << "\t# scales=" << scale.nrResiduals << "\t# orientations=" << orientation.nrResiduals;
    log_info() << "[BundleGeneric][solve]\tmin-error=" << mp.minError << "\tEM-treshold=" << mp.emThreshold
               << "\tdamp-treshold=" << mp.dampingThreshold;

    const int P = 2 * (atp.nrResiduals + mtp.nrResiduals);
    if (P == 0) {
        log_error() << "[BundleGeneric][solve]\tno projections errors ! aborting.";
        return false;
    }

    double gpsQuality = 1.0;
    if (gps.nrResiduals > 0) {
        zomraCeres::EMBlockResult r;
        problem.expectation(3, mp.expectationTolerance, r, 0);
        const double first = gps.distribution.covariance().prod();
        unitAccuracy = true;
        problem.expectation(3, mp.expectationTolerance, r, 0);
        const double second = gps.distribution.covariance().prod();
        unitAccuracy = false;
        if (first > 100000.0 && second > 100000.0) {
            gpsQuality = 0.01;
            log_info() << "[BundleGeneric][solve]\tbad GPS detected ! down-weigthing error to " << gpsQuality;
        }
    }

    CameraUpdateCallBack cameraUpdate(cameras, motionBlocks, internalBlocks, optimTypes, rigBlocks, secondaryUpdate,
                                      extType, intType);
    TracksUpdateCallBack tracksUpdate(atp.structurePoints, mtp.structurePoints, tracks, controlPoints);
    problem.pushMinimizationCallback(&cameraUpdate);
    problem.pushMinimizationCallback(&tracksUpdate);
    GPS::BiasUpdateCallBack biasUpdate(cameras, biasParameters);
    if (gps.nrResiduals > 0 && biasParameters.size() > 0)
        problem.pushMinimizationCallback(&biasUpdate);

    // Without geotags, GCPs or scale constraints the scale is free: two
    // primaries keep their distance. Only blocks that hold a position can;
    // rig relatives carry the scale themselves.
    const bool positions = extType == OptimExtSix
                           || (extType == OptimExtMotionModel && primaries.size() >= 2
                               && cameras[primaries[0]].calibCamera->ext().parameterCount() >= 6
                               && cameras[primaries[1]].calibCamera->ext().parameterCount() >= 6);
    if (gps.nrResiduals == 0 && gcp.nrResiduals == 0 && scale.nrResiduals == 0 && atp.nrPartlyFixedTracks == 0
        && primaries.size() >= 2 && extType > OptimExtThreeAlt && intType != OptimIntAll && positions
        && rigBlocks.empty() && motionBlocks[primaries[0]] && motionBlocks[primaries[1]]) {
        const unsigned a = primaries[0], b = primaries[1];
        log_info() << "[BundleGeneric][solve]\tsetting scale gauge with cameras " << a << " and " << b;
        const double d = (cameras[a].calibCamera->ext().c - cameras[b].calibCamera->ext().c).norm();
        if (d > 0.0) {
            auto* cost = new ceres::DynamicAutoDiffCostFunction<CostFunctionScaleFix, 6>(new CostFunctionScaleFix(d));
            cost->AddParameterBlock(static_cast<int>(cameras[a].calibCamera->ext().parameterCount(extType)));
            cost->AddParameterBlock(static_cast<int>(cameras[b].calibCamera->ext().parameterCount(extType)));
            cost->SetNumResiduals(1);
            const double w = cameras[b].calibCamera->model()->height() / d
                             * ((P + orientation.nrResiduals) * 0.001);
            problem.addResidualBlock(cost, nullptr, -1, w, motionBlocks[a], motionBlocks[b]);
        }
    }

    const double N = static_cast<double>(adjusted.size());
    const double H = 200.0 * std::max(1.0, N);
    const double G = 3.0 * gps.nrResiduals;
    gpsWeight = std::sqrt(mp.gpsFactor * gpsQuality * 0.1 * P / H);
    gcpWeight = scaleWeight = orientationWeight = std::sqrt(mp.gcpFactor * (P + G) / H);
    log_info() << "[BundleGeneric][solve]\tGPS-weight=" << gpsWeight << "\tGCP-weight=" << gcpWeight;
    log_info() << "[BundleGeneric][solve]\tscale-weight=" << scaleWeight << "\tori-weight=" << orientationWeight;
    const double C = 3.0 * gcp.nrResiduals;
    internalPriorWeight = std::sqrt(getPixelScale(cameras, cameraGroups) * 10.0 * (P + G + C) / H);
    relativeWeight = std::sqrt(mp.relativeFactor * 10.0 * (P + C) / H);
    log_info() << "[BundleGeneric][solve]\trelative-weight=" << relativeWeight
               << "\tinternals-weight=" << internalPriorWeight;

    zomraCeres::EMSolver::EMOptions options;
    options.max_num_iterations = 50;
    options.num_threads = threads;
    options.initial_trust_region_radius = mp.initialDamping > 0.0 ? 1.0 / mp.initialDamping : 1e4;
    options.min_lm_diagonal = 1e-6;
    options.max_lm_diagonal = 1e25;
    options.function_tolerance = 1e-6;
    options.gradient_tolerance = 1e-10;
    options.parameter_tolerance = 1e-10;
    const unsigned parameters = nrStructure + static_cast<unsigned>(used);
    options.linear_solver_type = parameters > kSparseLimit ? ceres::SPARSE_SCHUR : ceres::DENSE_SCHUR;
    if (parameters > kSparseLimit)
        log_info() << "[BundleGeneric][setupOptions]\t# parameters=" << parameters
                   << "\t# sparse-limit=" << kSparseLimit << "\tSwitching to SPARSE_SCHUR";
    options.preconditioner_type = ceres::SCHUR_JACOBI;
    options.sparse_linear_algebra_library_type = ceres::EIGEN_SPARSE;
    options.linear_solver_ordering = ordering;
    options.jacobi_scaling = false;
    options.logging_type = ceres::SILENT;
    options.minimizer_progress_to_stdout = false;
    options.useEM = true;
    options.maxEMIterations = 10;
    options.expectationTolerance = mp.expectationTolerance;
    options.minVariance = mp.minVariance;
    options.maxVariance = 1e20;
    options.emThreshold = mp.emThreshold;
    options.fixDistributions = false;
    options.finalMinimisation = true;
    options.dampingThreshold = mp.dampingThreshold;
    options.stopOnFailure = false;

    zomraCeres::EMSolver::EMSummary summary;
    const bool solved = zomraCeres::EMSolver::SolveEM(options, &problem, &summary);

    // Epilogue: rays follow changed internals.
    if (intType != OptimIntNone) {
        const int n = static_cast<int>(tracks.tracks.size());
#pragma omp parallel for schedule(dynamic, 32)
        for (int i = 0; i < n; ++i)
            for (CalibratedImagePoint& o : tracks.tracks[static_cast<std::size_t>(i)].points)
                if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < nImages && cameras[o.cam].calibCamera
                    && !zomra::inverseTransform(*cameras[o.cam].calibCamera, o.p2, o.p2h)) {
                    o.p2h.setZero();
                    o.weight = 0.0;
                }
    }

    if (!summary.summaries.empty()) {
        double solving = 0.0, evaluation = 0.0;
        for (const ceres::Solver::Summary& s : summary.summaries) {
            solving += s.minimizer_time_in_seconds;
            evaluation += s.residual_evaluation_time_in_seconds + s.jacobian_evaluation_time_in_seconds;
        }
        log_info() << "[BundleGeneric][solve]\t# threads used=" << summary.summaries.back().num_threads_used
                   << "\tsolving-time=" << solving << " sec." << "\tevaluation-time=" << evaluation << " sec."
                   << "\ttotal-time=" << static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC << " sec.";
    }
    return solved;
}

} // namespace generic

int bundleCERESGeneral(const std::vector<unsigned>& imageIndexes, int div, int countThreshold, bool adjustStructure,
                       double initialDamping, double dampingThreshold, double minError, double minVariance,
                       double emThreshold, OptimExtType extType, OptimIntType intType, const Param& param,
                       RigProcOverride rigOverride, bool detachModeFive, bool /*flag*/, int progress,
                       const QString& text, double gpsFactor, double gcpFactor, double relativeFactor,
                       const ProcCoordConverter& converter, CameraImageVector& cameras,
                       PointTrackStructVector& rawTracks, PointTrackVector& tracks,
                       PointTrackControlVector& controlPoints, ScaleConstraintVector& scaleConstraints,
                       OrientationConstraintVector& orientationConstraints)
{
    try {
        generic::BundleGeneric bundle(param, converter, cameras, tracks, rawTracks, controlPoints, scaleConstraints,
                                      orientationConstraints);
        generic::MinimizationParameters mp;
        mp.initialDamping = initialDamping;
        mp.dampingThreshold = dampingThreshold;
        mp.emThreshold = emThreshold;
        mp.expectationTolerance = 1e-5;
        mp.minVariance = minVariance;
        mp.gpsFactor = gpsFactor;
        mp.gcpFactor = gcpFactor;
        mp.relativeFactor = relativeFactor;
        mp.minError = minError;
        return bundle.solve(div, countThreshold, imageIndexes, extType, intType, rigOverride, mp, detachModeFive,
                            adjustStructure, progress, text)
                   ? 1
                   : 0;
    } catch (const std::exception& e) {
        ZOMRA_LOG(log::error) << "zomra_bundle_ceres: " << e.what();
    }
    return 0;
}

void registerGenericBundle()
{
    setGenericBundle(&bundleCERESGeneral);
}

} // namespace bundle
} // namespace zomra
