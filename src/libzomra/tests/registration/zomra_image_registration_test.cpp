#include "libzomra/registration/zomra_criterion_ncc.h"
#include "libzomra/registration/zomra_image_data.h"
#include "libzomra/registration/zomra_optimizer_gradient_descent.h"
#include "libzomra/registration/zomra_transform.h"

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <functional>

using namespace zomra::regist;

namespace {

std::uint32_t packGrey(double v)
{
    const auto g = static_cast<std::uint32_t>(std::lround(std::min(255.0, std::max(0.0, 255.0 * v))));
    return 0xff000000u | (g << 16) | (g << 8) | g;
}

// A 101 x 101 patch of the grey picture f (full-image pixel coordinates)
// centred on c.
PackedPatch patchOf(const std::function<double(double, double)>& f, const Eigen::Vector2d& c)
{
    PackedPatch p(101, 101);
    for (int r = 0; r < 101; ++r)
        for (int col = 0; col < 101; ++col)
            p(r, col) = packGrey(f(c.x() - 50 + col, c.y() - 50 + r));
    return p;
}

double texture(double x, double y)
{
    return 0.5 + 0.2 * std::sin(x / 4.0 + 0.3 * y / 5.0) + 0.15 * std::cos(y / 3.5 - x / 9.0) +
           0.1 * std::sin((x + y) / 6.0);
}

std::vector<Eigen::Vector2d> gridAround(const Eigen::Vector2d& c)
{
    std::vector<Eigen::Vector2d> pts;
    for (int i = -5; i <= 5; ++i)
        for (int j = -5; j <= 5; ++j)
            pts.push_back(c + 1.5 * Eigen::Vector2d(j, i));
    return pts;
}

} // namespace

TEST(ImageRegistration, NccRegistrationRecoversASubPixelShift)
{
    struct Case
    {
        Eigen::Vector2d shift;
    };
    for (const Case& k : {Case{{0.37, -0.62}}, Case{{-1.8, 1.25}}, Case{{0.0, 0.0}}}) {
        SCOPED_TRACE(testing::Message() << "shift " << k.shift.transpose());
        const Eigen::Vector2d c(500.0, 400.0);
        ImageData reference(1, patchOf(texture, c), c);
        // The moving image shows the same content moved by the shift.
        ImageData moving(2, patchOf([&](double x, double y) { return texture(x - k.shift.x(), y - k.shift.y()); }, c), c);
        reference.setPoints(gridAround(c), true);
        moving.setPoints(gridAround(c), false);

        TransformAffine t;
        t.init();
        CriterionNCC ncc;
        OptimizerGradientDescent opt(5000, 1e-12);
        EXPECT_TRUE(opt.run(reference, moving, t, ncc));
        const Eigen::Vector2d found = t.computeValue(Eigen::Vector2d::Zero());
        EXPECT_LT((found - k.shift).norm(), 0.05) << "found " << found.transpose();
        EXPECT_GT(1.0 - opt.getValue(), 0.999);
        RecordProperty("shift_error_" + std::to_string(k.shift.x()) + "_" + std::to_string(k.shift.y()),
                       std::to_string((found - k.shift).norm()));
    }
}

TEST(ImageRegistration, MovingPatchWithoutContrastStopsAtOnceWithTheStartTransform)
{
    const Eigen::Vector2d c(60.0, 60.0);
    ImageData reference(1, patchOf(texture, c), c);
    ImageData flat(2, patchOf([](double, double) { return 0.4; }, c), c);
    reference.setPoints(gridAround(c), true);
    flat.setPoints(gridAround(c), false);
    EXPECT_EQ(flat.getStddev(), 0.0);

    TransformAffine t;
    t.init();
    t.setParam(4, 0.25);
    CriterionNCC ncc;
    OptimizerGradientDescent opt(5000, 1e-12);
    EXPECT_TRUE(opt.run(reference, flat, t, ncc));
    EXPECT_TRUE(std::isnan(opt.getValue()));
    EXPECT_EQ(opt.getNoIters(), 0);
    const double expected[6] = {1, 0, 0, 1, 0.25, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t.getParam(i), expected[i]) << i;
}

TEST(ImageRegistration, IdenticalSamplesTakeNoStep)
{
    const Eigen::Vector2d c(60.0, 60.0);
    ImageData reference(1, patchOf(texture, c), c), moving(2, patchOf(texture, c), c);
    reference.setPoints(gridAround(c), true);
    moving.setPoints(gridAround(c), false);
    TransformAffine t;
    t.init();
    CriterionNCC ncc;
    OptimizerGradientDescent opt(5000, 1e-12);
    opt.run(reference, moving, t, ncc);
    EXPECT_EQ(opt.getNoIters(), 0);
    EXPECT_NEAR(opt.getValue(), 0.0, 1e-12);
    EXPECT_EQ(t.getParam(0), 1.0);
    EXPECT_EQ(t.getParam(4), 0.0);
}

TEST(ImageRegistration, CriterionScoresOneMinusTheCorrelation)
{
    CriterionNCC ncc;
    EXPECT_EQ(ncc.getValue(), 2.0);
    EXPECT_EQ(ncc.getType(), Criterion::NCC);
    EXPECT_EQ(ncc.getMaxValue(), 2.0);
    // Two samples of a patch, its inverse and itself.
    PackedPatch a(2, 2), b(2, 2);
    a << packGrey(0.2), packGrey(0.2), packGrey(0.8), packGrey(0.8);
    b << packGrey(0.8), packGrey(0.8), packGrey(0.2), packGrey(0.2);
    ImageData ra(0, a, {0, 0}), mb(1, b, {0, 0}), ma(2, a, {0, 0});
    const std::vector<Eigen::Vector2d> pts{{-1, -1}, {-1, 0}};
    ra.setPoints(pts, true);
    ma.setPoints(pts, true);
    mb.setPoints(pts, true);
    EXPECT_NEAR(ncc.computeValue(ra, ma), 0.0, 1e-12);
    EXPECT_NEAR(ncc.computeValue(ra, mb), 2.0, 1e-12);
}

TEST(ImageRegistration, GridLookupAndGreyConversion)
{
    PackedPatch p(3, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            p(r, c) = packGrey(0.1 * c + 0.2 * r);
    p(0, 0) = 0x12ff0000u; // pure red, top byte set
    ImageDataBase g(p);
    EXPECT_NEAR(g.cell(0, 0)[0], 0.299, 1e-12);
    // Central differences inside, one-sided at the borders.
    EXPECT_NEAR(g.cell(1, 1)[1], 0.1, 1e-2);
    EXPECT_NEAR(g.cell(1, 3)[1], 0.1, 1e-2);
    EXPECT_NEAR(g.cell(2, 2)[2], 0.2, 1e-2);
    // Exact cell at an integer position; linear extrapolation past the last column.
    EXPECT_EQ(g.interpolateI(2.0, 1.0), g.cell(1, 2)[0]);
    EXPECT_NEAR(g.interpolateI(3.5, 1.0), g.cell(1, 2)[0] + 1.5 * (g.cell(1, 3)[0] - g.cell(1, 2)[0]), 1e-12);
    // Positions that are not numbers read nothing outside the grid.
    EXPECT_FALSE(std::isfinite(g.interpolateI(std::nan(""), 1e300)));

    ImageData d(0, PackedPatch::Zero(101, 101), {100.0, 100.0});
    EXPECT_TRUE(d.isPointInside({150.0, 50.0}));
    EXPECT_FALSE(d.isPointInside({150.0001, 100.0}));
}

TEST(ImageRegistration, AffineTransformsStartAtZeroAndFitATranslation)
{
    TransformAffine a;
    EXPECT_EQ(a.computeValue({3, 4}), Eigen::Vector2d(0, 0));
    a.init();
    EXPECT_EQ(a.computeValue({3, 4}), Eigen::Vector2d(3, 4));

    TransformFlowAffine f(Eigen::Vector2d(10, 20));
    const Eigen::Vector2d t(1.5, -2.0);
    std::vector<Eigen::Vector2d> from{{0, 0}, {5, 1}, {2, 7}}, to;
    for (const auto& p : from)
        to.push_back(p + t);
    EXPECT_FALSE(f.init({from[0], from[1]}, {to[0], to[1]}));
    ASSERT_TRUE(f.init(from, to));
    Eigen::Vector2d out;
    f.transform(from[2], out);
    EXPECT_LT((out - to[2]).norm(), 1e-9);
    EXPECT_NEAR(f.getParams()[4], -t.x(), 1e-9);
}

TEST(ImageRegistration, DebugPicturesGoOnlyToTheGivenDirectory)
{
    ImageDataBase g(patchOf(texture, {60, 60}));
    EXPECT_FALSE(g.saveData(QString()));
    const QString dir = velkad::test::tempDir();
    ASSERT_TRUE(g.saveData(dir));
    for (const char* name : {"im.jpg", "imdx.jpg", "imdy.jpg"})
        EXPECT_TRUE(QFileInfo::exists(QDir(dir).filePath(QString::fromLatin1(name)))) << name;
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("im.jpg"))));
}
