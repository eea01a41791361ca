#include <zomra/camera/CostFunctionMotionStructure.h>

#include <zomra/camera/Projection.h>

#include <algorithm>
#include <vector>

namespace zomra {
namespace bundle {

CostFunctionMotionStructure::CostFunctionMotionStructure(std::shared_ptr<CalibCamera> camera,
                                                         const Eigen::Vector2d& imagePoint, float scale,
                                                         OptimExtType extType, OptimIntType intType,
                                                         OptimRigType rigType, const double* motion,
                                                         const double* relative)
    : m_camera(std::move(camera)),
      m_observed(imagePoint),
      m_factor(scale > 0.0f ? 1.0 / static_cast<double>(scale) : 1.0),
      m_extType(extType),
      m_intType(intType),
      m_rigType(rigType),
      m_motion(motion),
      m_relative(relative)
{
    set_num_residuals(2);
    std::vector<std::int32_t>& sizes = *mutable_parameter_block_sizes();
    if (m_extType != OptimExtNone)
        sizes.push_back(static_cast<std::int32_t>(m_camera->ext().parameterCount(m_extType)));
    if (m_rigType != OptimRigNone)
        sizes.push_back(static_cast<std::int32_t>(rigParameterCount(m_rigType)));
    if (m_intType != OptimIntNone)
        sizes.push_back(static_cast<std::int32_t>(m_camera->model()->parameterCount(m_intType)));
    sizes.push_back(3);
}

bool CostFunctionMotionStructure::Evaluate(double const* const* parameters, double* residuals,
                                           double** jacobians) const
{
    int block = 0;
    const int motionBlock = m_extType != OptimExtNone ? block++ : -1;
    const int rigBlock = m_rigType != OptimRigNone ? block++ : -1;
    const int intBlock = m_intType != OptimIntNone ? block++ : -1;
    const int pointBlock = block;

    // The motion values: the parameter block, else the fixed reference pose.
    const double* motion = motionBlock >= 0 ? parameters[motionBlock] : m_motion;
    const OptimExtType extType =
        motionBlock >= 0 ? m_extType : (m_motion ? OptimExtMotionModel : OptimExtNone);

    // The six relative values.
    double rig[6] = {0, 0, 0, 0, 0, 0};
    const double* rigValues = nullptr;
    if (m_relative)
        std::copy(m_relative, m_relative + 6, rig);
    if (rigBlock >= 0)
        std::copy(parameters[rigBlock], parameters[rigBlock] + rigParameterCount(m_rigType), rig);
    if (rigBlock >= 0 || m_relative)
        rigValues = rig;

    const double* internals = intBlock >= 0 ? parameters[intBlock] : nullptr;
    const double* X = parameters[pointBlock];

    const std::size_t nm = m_camera->ext().parameterCount(extType);
    const std::size_t ni = m_camera->model()->parameterCount(m_intType);
    const std::size_t nr = rigParameterCount(m_rigType);
    double jxM[32], jyM[32], jxR[6], jyR[6], jxS[3], jyS[3];
    std::vector<double> jxI(ni + 1), jyI(ni + 1);
    const bool jac = jacobians != nullptr;
    double ex = 0.0, ey = 0.0;
    bool ok = false;
    if (nm <= 32) {
        ok = compJacIMRS(*m_camera, internals, motion, rigValues, X, m_observed.x(), m_observed.y(), m_factor,
                         jac ? jxI.data() : nullptr, jac ? jyI.data() : nullptr, jac ? jxM : nullptr,
                         jac ? jyM : nullptr, jac ? jxR : nullptr, jac ? jyR : nullptr, jac ? jxS : nullptr,
                         jac ? jyS : nullptr, ex, ey, m_intType, extType, m_rigType);
    }
    residuals[0] = ok ? ex : 0.0;
    residuals[1] = ok ? ey : 0.0;
    if (!jac)
        return true;

    // Row-major 2 x n blocks.
    auto write = [&](int b, std::size_t n, const double* jx, const double* jy) {
        if (b < 0 || !jacobians[b])
            return;
        for (std::size_t i = 0; i < n; ++i) {
            jacobians[b][i] = ok ? jx[i] : 0.0;
            jacobians[b][n + i] = ok ? jy[i] : 0.0;
        }
    };
    write(motionBlock, nm, jxM, jyM);
    write(rigBlock, nr, jxR, jyR);
    write(intBlock, ni, jxI.data(), jyI.data());
    write(pointBlock, 3, jxS, jyS);
    return true;
}

} // namespace bundle
} // namespace zomra
