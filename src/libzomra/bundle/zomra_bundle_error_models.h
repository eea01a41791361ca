#pragma once
// Error models of the generic bundle adjustment: each adds the residual
// blocks of one kind of measurement to the EM problem, owns the group's error
// distribution and, where the kind has one, the expectation callback that
// writes inlier probabilities back into the data.
//
// The models keep references into the driver's data and must not outlive the
// solve that built them. Include only where the solver is used.

#include "libzomra/bundle/zomra_em_problem.h"
#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"

#include <zomra/camera/BiasTransform3D.h>

#include <Eigen/Core>

#include <memory>
#include <utility>
#include <vector>

namespace zomra {
namespace bundle {
namespace common {

// Per-image bits: 1 adjusted rig relative, 2 owns a motion block, 4 shares
// its primary's motion block, 8 has an internal block.
using eOptimType = std::int32_t;

class ErrorModel
{
public:
    virtual ~ErrorModel() = default;
    // Adds the model's residual blocks to `group`; the number added, 0 when
    // the model takes no part.
    virtual int construct(int group, zomraCeres::EMProblem* problem,
                          std::shared_ptr<ceres::OrderedGroups<double*>>& ordering) = 0;
    virtual zomraCeres::ErrorDistribution* getErrorDistribution() = 0;
    virtual zomraCeres::EMProblem::ExpectationCallback* getExpectationCallback() = 0;

    int nrResiduals = 0;
};

} // namespace common

namespace projection {

// Reprojection residuals of the observations of tracks (T = PointTrackVector)
// or control-point marks (T = PointTrackControlVector).
template <class T>
class TrackErrorModel : public common::ErrorModel
{
public:
    TrackErrorModel(T& tracks, const CameraImageVector& cameras, const std::vector<double*>& motionBlocks,
                    const std::vector<double*>& internalBlocks, const std::vector<double*>& relativeBlocks,
                    const std::vector<double*>& pointBlocks, const std::vector<common::eOptimType>& optimTypes,
                    OptimExtType extType, OptimIntType intType, const std::vector<OptimRigType>& rigTypes,
                    unsigned minObservations, bool adjustStructure, double outlierDensity,
                    const double& scaleDivisor);

    int construct(int group, zomraCeres::EMProblem* problem,
                  std::shared_ptr<ceres::OrderedGroups<double*>>& ordering) override;
    zomraCeres::ErrorDistribution* getErrorDistribution() override { return &distribution; }
    zomraCeres::EMProblem::ExpectationCallback* getExpectationCallback() override { return nullptr; }

    const double& scaleDivisor;
    T& tracks;
    CameraImageVector cameras; // own copy: the cost functions share its camera models
    const std::vector<double*>& motionBlocks;
    const std::vector<double*>& internalBlocks;
    const std::vector<double*>& relativeBlocks;
    const std::vector<double*>& pointBlocks;
    const std::vector<common::eOptimType>& optimTypes;
    OptimExtType extType;
    OptimIntType intType;
    std::vector<OptimRigType> rigTypes;
    unsigned minObservations;
    bool adjustStructure;
    int nrPartlyFixedTracks = 0;
    std::vector<std::pair<unsigned, double*>> structurePoints;
    zomraCeres::ErrorDistributionGeneric<GaussNoise<double, 2>> distribution;
};

// Rewrites the observation weights of the tracks from the group's
// distribution and re-triangulates tracks that lost nearly all support.
class ProjectionOutliersCallback : public zomraCeres::EMProblem::ExpectationCallback
{
public:
    ProjectionOutliersCallback(PointTrackVector& tracks, CameraImageVector& cameras,
                               const std::vector<double*>& pointBlocks)
        : tracks(tracks), cameras(cameras), pointBlocks(pointBlocks)
    {
    }
    bool operator()(const zomraCeres::ErrorDistribution* d) override;

    PointTrackVector& tracks;
    CameraImageVector& cameras;
    const std::vector<double*>& pointBlocks;
};

class AutomaticTrackErrorModel : public TrackErrorModel<PointTrackVector>
{
public:
    AutomaticTrackErrorModel(PointTrackVector& tracks, CameraImageVector& cameras,
                             const std::vector<double*>& motionBlocks, const std::vector<double*>& internalBlocks,
                             const std::vector<double*>& relativeBlocks, const std::vector<double*>& pointBlocks,
                             const std::vector<common::eOptimType>& optimTypes, OptimExtType extType,
                             OptimIntType intType, const std::vector<OptimRigType>& rigTypes, unsigned minObservations,
                             bool adjustStructure, double outlierDensity, const double& scaleDivisor)
        : TrackErrorModel<PointTrackVector>(tracks, cameras, motionBlocks, internalBlocks, relativeBlocks,
                                            pointBlocks, optimTypes, extType, intType, rigTypes, minObservations,
                                            adjustStructure, outlierDensity, scaleDivisor),
          outliersCallback(tracks, cameras, pointBlocks)
    {
    }
    zomraCeres::EMProblem::ExpectationCallback* getExpectationCallback() override { return &outliersCallback; }

    ProjectionOutliersCallback outliersCallback;
};

} // namespace projection

namespace GCP {

using Distribution = common::ErrorDistributionRootSquared<GaussNoiseDiagonal<double, 3>>;

// Surveyed positions of 3D and 2D GCPs against their adjusted positions.
class GCPErrorModel : public common::ErrorModel
{
public:
    class ProbabilityCallbackGCP : public zomraCeres::EMProblem::ExpectationCallback
    {
    public:
        ProbabilityCallbackGCP(PointTrackControlVector& controls, const ProcCoordConverter& converter,
                               const double& gcpWeight)
            : controls(controls), converter(converter), gcpWeight(gcpWeight)
        {
        }
        bool operator()(const zomraCeres::ErrorDistribution* d) override;
        PointTrackControlVector& controls;
        const ProcCoordConverter& converter;
        const double& gcpWeight;
    };

    GCPErrorModel(PointTrackControlVector& controls, const ProcCoordConverter& converter,
                  const std::vector<double*>& pointBlocks, const double& gcpWeight, double outlierDensity);
    int construct(int group, zomraCeres::EMProblem* problem,
                  std::shared_ptr<ceres::OrderedGroups<double*>>& ordering) override;
    zomraCeres::ErrorDistribution* getErrorDistribution() override { return &distribution; }
    zomraCeres::EMProblem::ExpectationCallback* getExpectationCallback() override { return &probabilityCallback; }

    PointTrackControlVector& controls;
    const ProcCoordConverter& converter;
    const std::vector<double*>& pointBlocks;
    const double& gcpWeight;
    Distribution distribution;
    ProbabilityCallbackGCP probabilityCallback;
};

} // namespace GCP

namespace GPS {

// Geotags against the adjusted camera positions.
class GPSErrorModel : public common::ErrorModel
{
public:
    class ProbabilityCallbackGPS : public zomraCeres::EMProblem::ExpectationCallback
    {
    public:
        ProbabilityCallbackGPS(GPSErrorModel& model) : model(model) {}
        bool operator()(const zomraCeres::ErrorDistribution* d) override;
        GPSErrorModel& model;
    };

    // `biasParameters`: the block of the camera set's GPS bias transform, or
    // empty when the bias is not adjusted (then the geotags take the bias as
    // it stands).
    GPSErrorModel(CameraImageVector& cameras, const std::vector<unsigned>& cameraIndexes, OptimExtType extType,
                  const ProcCoordConverter& converter, const std::vector<double*>& motionBlocks,
                  Eigen::VectorXd& biasParameters, const double& gpsWeight, const bool& unitAccuracy);
    int construct(int group, zomraCeres::EMProblem* problem,
                  std::shared_ptr<ceres::OrderedGroups<double*>>& ordering) override;
    zomraCeres::ErrorDistribution* getErrorDistribution() override { return &distribution; }
    zomraCeres::EMProblem::ExpectationCallback* getExpectationCallback() override { return &probabilityCallback; }

    CameraImageVector& cameras;
    std::vector<unsigned> cameraIndexes;
    OptimExtType extType;
    const ProcCoordConverter& converter;
    const std::vector<double*>& motionBlocks;
    Eigen::VectorXd& biasParameters;
    const double& gpsWeight;
    const bool& unitAccuracy;
    GCP::Distribution distribution;
    ProbabilityCallbackGPS probabilityCallback;
};

// Writes the adjusted bias block back into the camera set's bias transform.
class BiasUpdateCallBack : public zomraCeres::EMProblem::MinimizationCallback
{
public:
    BiasUpdateCallBack(CameraImageVector& cameras, const Eigen::VectorXd& biasParameters);
    void operator()() override;

    CameraImageVector& cameras;
    BiasTransform3D bias;
    const Eigen::VectorXd& biasParameters;
};

} // namespace GPS

namespace scale {

// Distances between pairs of control points.
class ScaleErrorModel : public common::ErrorModel
{
public:
    class ProbabilityCallbackScale : public zomraCeres::EMProblem::ExpectationCallback
    {
    public:
        ProbabilityCallbackScale(ScaleErrorModel& model) : model(model) {}
        bool operator()(const zomraCeres::ErrorDistribution* d) override;
        ScaleErrorModel& model;
    };

    ScaleErrorModel(PointTrackControlVector& controls, ScaleConstraintVector& constraints,
                    const std::vector<double*>& pointBlocks, const double& scaleWeight, double outlierDensity);
    int construct(int group, zomraCeres::EMProblem* problem,
                  std::shared_ptr<ceres::OrderedGroups<double*>>& ordering) override;
    zomraCeres::ErrorDistribution* getErrorDistribution() override { return &distribution; }
    zomraCeres::EMProblem::ExpectationCallback* getExpectationCallback() override { return &probabilityCallback; }

    const double& scaleWeight;
    PointTrackControlVector& controls;
    ScaleConstraintVector& constraints;
    std::vector<double*> pointBlocks;
    common::ErrorDistributionRootSquared<GaussNoise<double, 1>> distribution;
    ProbabilityCallbackScale probabilityCallback;
};

} // namespace scale

namespace orientation {

// Lines between pairs of control points parallel to a coordinate axis.
class OrientationErrorModel : public common::ErrorModel
{
public:
    class ProbabilityCallbackOrientation : public zomraCeres::EMProblem::ExpectationCallback
    {
    public:
        ProbabilityCallbackOrientation(OrientationErrorModel& model) : model(model) {}
        bool operator()(const zomraCeres::ErrorDistribution* d) override;
        OrientationErrorModel& model;
    };

    OrientationErrorModel(PointTrackControlVector& controls, OrientationConstraintVector& constraints,
                          const std::vector<double*>& pointBlocks, const double& orientationWeight,
                          double outlierDensity);
    int construct(int group, zomraCeres::EMProblem* problem,
                  std::shared_ptr<ceres::OrderedGroups<double*>>& ordering) override;
    zomraCeres::ErrorDistribution* getErrorDistribution() override { return &distribution; }
    zomraCeres::EMProblem::ExpectationCallback* getExpectationCallback() override { return &probabilityCallback; }

    const double& orientationWeight;
    PointTrackControlVector& controls;
    OrientationConstraintVector& constraints;
    std::vector<double*> pointBlocks;
    common::ErrorDistributionRootSquared<GaussNoise<double, 1>> distribution;
    ProbabilityCallbackOrientation probabilityCallback;
};

} // namespace orientation
} // namespace bundle
} // namespace zomra
