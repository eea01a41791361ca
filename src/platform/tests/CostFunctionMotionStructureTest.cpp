#include <zomra/camera/CostFunctionMotionStructure.h>

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/RotationMatrix.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zomra;
using zomra::bundle::CostFunctionMotionStructure;

namespace {

struct BlockCase
{
    const char* name;
    OptimExtType ext;
    OptimIntType in;
    OptimRigType rig;
    bool fixedMotion;   // a reference pose array is given
    bool fixedRelative; // a relative pose array is given
};

class CostFunctionBlocks : public ::testing::TestWithParam<BlockCase>
{
};

std::shared_ptr<CalibCamera> camera()
{
    auto model = std::make_shared<PerspectiveCamera5>(1100.0, 990.0, 760.0, -0.05, 0.01, 0.0, 0.001, -0.001, 2000, 1500);
    auto cam = std::make_shared<CalibCamera>(model, ShutterGlobal);
    RotationMatrix R;
    R.setOmegaPhiKappa(0.05, -0.03, 0.4);
    cam->ext().setRotation(R, true);
    cam->ext().setTranslation(Eigen::Vector3d(3.0, -2.0, 60.0), true);
    return cam;
}

} // namespace

// Residuals equal compErr (with the same fixed values) and every Jacobian
// block equals central differences of the residual.
TEST_P(CostFunctionBlocks, ResidualAndDerivatives)
{
    const BlockCase& c = GetParam();
    auto cam = camera();
    const Eigen::Vector2d observed(1130.0, 640.0);
    const float scale = 2.0f;

    std::vector<double> reference(cam->ext().parameters());
    reference[5] -= 0.5; // the reference pose differs from the camera's own
    std::vector<double> relative{0.01, -0.02, 0.03, 0.2, -0.1, 0.05};

    std::vector<std::vector<double>> blocks;
    if (c.ext != OptimExtNone) {
        std::vector<double> m(cam->ext().parameterCount(c.ext));
        cam->ext().getParameters(m.data(), c.ext);
        blocks.push_back(m);
    }
    if (c.rig != OptimRigNone)
        blocks.emplace_back(relative.begin(), relative.begin() + long(rigParameterCount(c.rig)));
    if (c.in != OptimIntNone)
        blocks.emplace_back(cam->model()->parameters().begin(),
                            cam->model()->parameters().begin() + long(cam->model()->parameterCount(c.in)));
    blocks.push_back({10.0, 20.0, 1.5});

    CostFunctionMotionStructure f(cam, observed, scale, c.ext, c.in, c.rig,
                                  c.fixedMotion ? reference.data() : nullptr,
                                  c.fixedRelative ? relative.data() : nullptr);
    ASSERT_EQ(f.parameter_block_sizes().size(), blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b)
        ASSERT_EQ(f.parameter_block_sizes()[b], static_cast<int>(blocks[b].size())) << b;
    ASSERT_EQ(f.num_residuals(), 2);

    auto evaluate = [&](const std::vector<std::vector<double>>& values, double* r, std::vector<std::vector<double>>* J) {
        std::vector<const double*> p;
        for (const auto& v : values)
            p.push_back(v.data());
        std::vector<double*> j;
        if (J) {
            J->clear();
            for (const auto& v : values)
                J->emplace_back(2 * v.size());
            for (auto& v : *J)
                j.push_back(v.data());
        }
        return f.Evaluate(p.data(), r, J ? j.data() : nullptr);
    };

    double r[2];
    std::vector<std::vector<double>> J;
    ASSERT_TRUE(evaluate(blocks, r, &J));
    if (!c.fixedMotion && !c.fixedRelative && c.rig == OptimRigNone) {
        double ex = 0.0, ey = 0.0;
        ASSERT_TRUE(compErr(*cam, Eigen::Vector3d(10.0, 20.0, 1.5), observed.x(), observed.y(), 0.5, ex, ey));
        EXPECT_NEAR(r[0], ex, 1e-9);
        EXPECT_NEAR(r[1], ey, 1e-9);
    }
    if (c.fixedMotion && c.ext == OptimExtNone) {
        // The reference pose and the relative pose are read from the arrays.
        const double X[3] = {10.0, 20.0, 1.5};
        double ex = 0.0, ey = 0.0;
        ASSERT_TRUE(compErrRig(*cam, nullptr, reference.data(), relative.data(), X, observed.x(), observed.y(), 0.5,
                               ex, ey, OptimIntNone, OptimExtMotionModel));
        EXPECT_NEAR(r[0], ex, 1e-9);
        EXPECT_NEAR(r[1], ey, 1e-9);
    }
    EXPECT_GT(std::abs(r[0]) + std::abs(r[1]), 1e-3);

    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (std::size_t k = 0; k < blocks[b].size(); ++k) {
            const double h = 1e-6 * std::max(1.0, std::abs(blocks[b][k]));
            auto plus = blocks, minus = blocks;
            plus[b][k] += h;
            minus[b][k] -= h;
            double rp[2], rm[2];
            ASSERT_TRUE(evaluate(plus, rp, nullptr));
            ASSERT_TRUE(evaluate(minus, rm, nullptr));
            for (int row = 0; row < 2; ++row) {
                const double numeric = (rp[row] - rm[row]) / (2.0 * h);
                const double analytic = J[b][static_cast<std::size_t>(row) * blocks[b].size() + k];
                EXPECT_NEAR(analytic, numeric, 1e-4 * std::max(1.0, std::abs(numeric)))
                    << "block " << b << " value " << k << " row " << row;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CostFunctionBlocks,
    ::testing::Values(BlockCase{"pointOnly", OptimExtNone, OptimIntNone, OptimRigNone, false, false},
                      BlockCase{"motionAndPoint", OptimExtSix, OptimIntNone, OptimRigNone, false, false},
                      BlockCase{"motionInternalsPoint", OptimExtSix, OptimIntAll, OptimRigNone, false, false},
                      BlockCase{"rotationOnly", OptimExtThree, OptimIntLeading, OptimRigNone, false, false},
                      BlockCase{"rigFull", OptimExtSix, OptimIntAll, OptimRigRotationTranslation, true, true},
                      BlockCase{"rigRotationFixedMotion", OptimExtNone, OptimIntNone, OptimRigRotation, true, true},
                      BlockCase{"fixedRelative", OptimExtSix, OptimIntNone, OptimRigNone, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CostFunctionMotionStructure, PointBehindTheCameraGivesZeroResidual)
{
    auto cam = camera();
    CostFunctionMotionStructure f(cam, Eigen::Vector2d(100, 100), 1.0f, OptimExtNone, OptimIntNone, OptimRigNone,
                                  nullptr, nullptr);
    const double X[3] = {3.0, -2.0, 200.0}; // above a nadir camera
    const double* p[1] = {X};
    double r[2] = {7, 7}, j[6];
    double* jp[1] = {j};
    EXPECT_TRUE(f.Evaluate(p, r, jp));
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[1], 0.0);
    for (double v : j)
        EXPECT_EQ(v, 0.0);
}
