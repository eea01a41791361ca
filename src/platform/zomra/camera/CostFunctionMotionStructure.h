#pragma once
// The reprojection residual of one image observation as a cost function of
// the non-linear least-squares solver, with analytic derivatives.
//
// Residual (2 values): (projected - observed) / scale in pixels, the same
// function as compErr with the factor 1 / scale.
//
// Parameter blocks, in this order, of those present:
// - motion (extType != OptimExtNone): the camera's parameterCount(extType)
//   selected pose values (CameraExternals);
// - rig relative (rigType != OptimRigNone): the relative pose of a rig
//   secondary, 3 values (rotation angles) for OptimRigRotation, 6 (angles,
//   translation) for OptimRigRotationTranslation;
// - internals (intType != OptimIntNone): the model's parameterCount(intType)
//   leading parameters;
// - point: the world point (3 values).
// Values that are not parameters come from fixed arrays or the camera:
// `motion`, when given and the motion is not a parameter, holds the whole
// pose block (parameterCount() values) of the reference pose; `relative`,
// when given, holds the six relative values (the rotation only is
// estimated with OptimRigRotation, the translation is read from it; without
// it the translation is zero). Without a relative pose the camera's own pose
// is used. The fixed arrays are read at every evaluation and must outlive the
// cost function; the camera is shared.
//
// An observation whose point cannot be imaged gives a zero residual and zero
// derivatives (the evaluation reports success so the solver keeps going).
//
// Include this header only where the solver is used (it brings in the
// solver's cost-function interface).

#include <zomra/PlatformExport.h>

#include <zomra/camera/CalibCamera.h>
#include <zomra/model/Enums.h>

#include <ceres/cost_function.h>

#include <Eigen/Core>

#include <memory>

namespace zomra {
namespace bundle {

class ZOMRA_PLATFORM_EXPORT CostFunctionMotionStructure : public ceres::CostFunction
{
public:
    CostFunctionMotionStructure(std::shared_ptr<CalibCamera> camera, const Eigen::Vector2d& imagePoint, float scale,
                                OptimExtType extType, OptimIntType intType, OptimRigType rigType,
                                const double* motion, const double* relative);

    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override;

private:
    std::shared_ptr<CalibCamera> m_camera;
    Eigen::Vector2d m_observed;
    double m_factor;
    OptimExtType m_extType;
    OptimIntType m_intType;
    OptimRigType m_rigType;
    const double* m_motion;
    const double* m_relative;
};

} // namespace bundle
} // namespace zomra
