#include <zomra/camera/CameraModels.h>
#include <zomra/camera/CameraRig.h>
#include <zomra/camera/Projection.h>
#include <zomra/io/BinStreams.h>

#include <velkad/test/TestSupport.h>

#include <QFile>

#include <cmath>
#include <stdexcept>

using namespace zomra;
using velkad::test::EigenNear;

namespace {

std::vector<std::shared_ptr<AbstractCamera>> models()
{
    const double f3[3] = {0.001636, 0.078566, -0.137809};
    return {
        std::make_shared<PerspectiveCamera0>(1000.0, 512.0, 384.0, 1024, 768),
        std::make_shared<PerspectiveCamera5>(1411.29, 945.727, 519.845, -0.026, 0.018, -0.011, -0.001, -0.007, 1920,
                                             1080),
        std::make_shared<FisheyeCamera3>(f3, 942.74, -0.56, -0.36, 945.65, 946.51, 541.66, 1920, 1080),
        std::make_shared<FisheyeCameraPolynomial>(std::vector<double>{0.0, 0.02, -0.05, 0.003, 0.001}, 900.0, 2.0,
                                                  -1.0, 905.0, 960.0, 540.0, 1920, 1080),
        std::make_shared<SphericalCamera>(4000, 2000),
    };
}

CalibCamera posedCamera(const std::shared_ptr<AbstractCamera>& model, ShutterModelType shutter)
{
    CalibCamera cam(model->clone(), shutter);
    double* p = cam.ext().ownParameters();
    p[0] = 0.3, p[1] = -0.2, p[2] = 1.1;
    p[3] = 10.0, p[4] = -5.0, p[5] = 40.0;
    if (shutter == ShutterRollingLinear) {
        p[6] = 0.01, p[7] = -0.02, p[8] = 0.005;
        p[9] = 0.3, p[10] = 0.1, p[11] = -0.05;
    } else if (shutter == ShutterRollingLinearIMU) {
        p[6] = 0.2, p[7] = -0.1, p[8] = 0.05;
        ImageIMUSamples s;
        s.time = {-0.01, 0.01};
        s.rate = {Eigen::Vector3d(0.2, 0.1, -0.3), Eigen::Vector3d(0.3, 0.1, -0.2)};
        s.readoutTime = 0.03;
        static_cast<RollingShutterLinearIMU&>(cam.ext()).setIMUSamples(s);
    }
    cam.ext().initMotion();
    return cam;
}

// A world point seen at `px` from `cam` at distance `depth`.
Eigen::Vector3d pointAt(const CalibCamera& cam, const Eigen::Vector2d& px, double depth)
{
    Eigen::Vector3d dir, origin;
    EXPECT_TRUE(projection::get3DRayFromOrigin2ImagePoint(cam, px, dir, origin));
    return origin + depth * dir;
}

const ShutterModelType kShutters[] = {ShutterGlobal, ShutterRollingLinear, ShutterRollingLinearIMU};

} // namespace

// The ray of a pixel passes through the points that project to it, for every
// model and shutter, and R * inverseTransform(px) is that ray's direction.
TEST(CameraProjection, RaysAndProjectionsAgree)
{
    for (const auto& model : models())
        for (ShutterModelType shutter : kShutters) {
            SCOPED_TRACE(model->typeName().toStdString() + " shutter " + std::to_string(int(shutter)));
            const CalibCamera cam = posedCamera(model, shutter);
            for (const Eigen::Vector2d& px : {Eigen::Vector2d(100.5, 80.25), Eigen::Vector2d(700, 500),
                                             Eigen::Vector2d(900, 700.75)}) {
                for (double depth : {3.0, 250.0}) {
                    const Eigen::Vector3d X = pointAt(cam, px, depth);
                    Eigen::Vector2d back;
                    ASSERT_TRUE(projection::project2(*cam.model(), cam.ext(), X, back, true));
                    EXPECT_THAT(back, EigenNear(px, 1e-9));
                    EXPECT_THAT(projection::project2(*cam.model(), cam.ext(), X), EigenNear(px, 1e-9));
                    ASSERT_TRUE(projection::projectCheck(cam, X, back));
                    EXPECT_THAT(back, EigenNear(px, 1e-9));
                    EXPECT_THAT(projection::projectionError(cam, X, px), EigenNear(Eigen::Vector2d(0, 0), 1e-9));
                    double ex, ey;
                    ASSERT_TRUE(compErr(cam, X, px.x(), px.y(), 2.0, ex, ey));
                    EXPECT_NEAR(ex, 0.0, 1e-8);
                    EXPECT_NEAR(ey, 0.0, 1e-8);
                }
                if (shutter == ShutterGlobal) {
                    Eigen::Vector3d dir, origin, v;
                    ASSERT_TRUE(projection::get3DRayFromOrigin2ImagePoint(cam, px, dir, origin));
                    EXPECT_THAT(dir, EigenNear(cam.ext().R * inverseTransform(cam, px), 1e-12));
                    projection::getCameraRay(cam.ext(), v);
                    EXPECT_THAT(v, EigenNear(Eigen::Vector3d(cam.ext().R.matrix().col(2)), 0.0));
                }
            }
        }
}

// Analytic Jacobians of every block against central differences, for every
// model and shutter, with and without a rig relative pose.
TEST(CameraProjection, JacobiansMatchNumericDifferences)
{
    const double rig[6] = {0.05, -0.1, 0.2, 0.3, -0.2, 0.1};
    for (const auto& model : models())
        for (ShutterModelType shutter : kShutters)
            for (const double* rigValues : {static_cast<const double*>(nullptr), rig}) {
                SCOPED_TRACE(model->typeName().toStdString() + " shutter " + std::to_string(int(shutter)) +
                             (rigValues ? " rig" : ""));
                CalibCamera cam = posedCamera(model, shutter);
                std::vector<double> I = cam.model()->parameters();
                std::vector<double> M = cam.ext().parameters();
                std::vector<double> Rr(rig, rig + 6);
                // Build the point through the secondary's pose, so it is seen.
                CalibCamera viewing(cam);
                if (rigValues) {
                    RotationMatrix Rs;
                    Eigen::Vector3d cs;
                    CameraRig r;
                    r.secondaries.push_back({1, RotationMatrix(rig[0], rig[1], rig[2]),
                                             Eigen::Vector3d(rig[3], rig[4], rig[5])});
                    r.secondaryCameraPose(0, cam.ext().R, cam.ext().c, Rs, cs);
                    viewing.setExt(ShutterGlobal);
                    viewing.ext().setRotation(Rs, true);
                    viewing.ext().setTranslation(cs, true);
                }
                std::vector<double> S(3);
                Eigen::Map<Eigen::Vector3d>(S.data()) = pointAt(viewing, Eigen::Vector2d(700, 420), 30.0);
                const double x = 650.0, y = 400.0, w = 0.7;

                const std::size_t ni = I.size(), nm = M.size();
                std::vector<double> jxI(ni), jyI(ni), jxM(nm), jyM(nm), jxR(6), jyR(6), jxS(3), jyS(3);
                double ex, ey;
                ASSERT_TRUE(compJacIMRS(cam, I.data(), M.data(), rigValues ? Rr.data() : nullptr, S.data(), x, y, w,
                                        jxI.data(), jyI.data(), jxM.data(), jyM.data(), jxR.data(), jyR.data(),
                                        jxS.data(), jyS.data(), ex, ey, OptimIntAll, OptimExtMotionModel,
                                        OptimRigRotationTranslation));

                auto residual = [&](double& rx, double& ry) {
                    return compErrRig(cam, I.data(), M.data(), rigValues ? Rr.data() : nullptr, S.data(), x, y, w, rx,
                                      ry, OptimIntAll, OptimExtMotionModel);
                };
                auto check = [&](std::vector<double>& values, const std::vector<double>& jx,
                                 const std::vector<double>& jy, const char* block) {
                    for (std::size_t k = 0; k < values.size(); ++k) {
                        const double v = values[k];
                        const double h = 1e-6 * std::max(1.0, std::abs(v));
                        double xp, yp, xm, ym;
                        values[k] = v + h;
                        ASSERT_TRUE(residual(xp, yp));
                        values[k] = v - h;
                        ASSERT_TRUE(residual(xm, ym));
                        values[k] = v;
                        const double nx = (xp - xm) / (2 * h), ny = (yp - ym) / (2 * h);
                        const double tol = 1e-5 * (1.0 + std::max(std::abs(nx), std::abs(ny)));
                        EXPECT_NEAR(jx[k], nx, tol) << block << " " << k;
                        EXPECT_NEAR(jy[k], ny, tol) << block << " " << k;
                    }
                };
                check(I, jxI, jyI, "internals");
                check(M, jxM, jyM, "motion");
                check(S, jxS, jyS, "point");
                if (rigValues)
                    check(Rr, jxR, jyR, "rig");
            }
}

// The forms with fewer blocks write the same numbers as the full form, and a
// Gauss-Newton step on the point with them reduces the residual.
TEST(CameraProjection, JacobianFormsAgreeAndDescend)
{
    const CalibCamera cam = posedCamera(models()[1], ShutterGlobal);
    const Eigen::Vector3d X = pointAt(cam, Eigen::Vector2d(300, 200), 50.0);
    const double x = 310.0, y = 195.0, w = 1.5;
    const std::size_t ni = 8, nm = 6;
    std::vector<double> jac(2 * (ni + nm + 3));
    double ex, ey;
    ASSERT_TRUE(compJacIMS(cam, X, x, y, w, jac.data(), ex, ey));
    const double* jx = jac.data();
    const double* jy = jac.data() + ni + nm + 3;

    double sx[3], sy[3], e2x, e2y;
    ASSERT_TRUE(compJacS(cam, X, x, y, w, sx, sy, e2x, e2y));
    EXPECT_EQ(e2x, ex);
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(sx[k], jx[ni + nm + k]);
        EXPECT_DOUBLE_EQ(sy[k], jy[ni + nm + k]);
    }
    double cx[3], cy[3];
    ASSERT_TRUE(compJacPos(cam, X, x, y, w, cx, cy, e2x, e2y));
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(cx[k], jx[ni + 3 + k]);
    double ix[5], iy[5];
    ASSERT_TRUE(compJacInt(cam, X, x, y, w, ix, iy, e2x, e2y, OptimIntLeading));
    for (int k = 0; k < 5; ++k)
        EXPECT_DOUBLE_EQ(iy[k], jy[k]);
    double mx[3], my[3], px3[3], py3[3];
    ASSERT_TRUE(compJacMS(cam, nullptr, nullptr, X.data(), x, y, w, mx, my, px3, py3, e2x, e2y, OptimIntNone,
                          OptimExtThree));
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(mx[k], jx[ni + k]);

    Eigen::Matrix<double, 2, 3> J;
    J << sx[0], sx[1], sx[2], sy[0], sy[1], sy[2];
    const Eigen::Vector3d step = (J.transpose() * J + 1e-9 * Eigen::Matrix3d::Identity())
                                     .ldlt()
                                     .solve(J.transpose() * Eigen::Vector2d(ex, ey));
    double nx, ny;
    ASSERT_TRUE(compErr(cam, X - step, x, y, w, nx, ny));
    EXPECT_LT(std::hypot(nx, ny), 1e-2 * std::hypot(ex, ey));
}

TEST(CameraProjection, UnseenPointsAndBadInput)
{
    const CalibCamera cam = posedCamera(models()[0], ShutterGlobal);
    const Eigen::Vector3d behind = cam.ext().c - 10.0 * cam.ext().R.matrix().col(2);
    Eigen::Vector2d px;
    EXPECT_FALSE(projection::project2(*cam.model(), cam.ext(), behind, px));
    EXPECT_TRUE(std::isnan(projection::project2(*cam.model(), cam.ext(), behind).x()));
    EXPECT_TRUE(std::isinf(projection::projectionError(cam, behind, Eigen::Vector2d(1, 1)).x()));
    double ex = 5, ey = 5;
    EXPECT_FALSE(compErr(cam, behind, 1, 1, 1, ex, ey));
    EXPECT_EQ(ex, 0.0);
    EXPECT_FALSE(projection::project2(*cam.model(), cam.ext(), Eigen::Vector3d(NAN, 0, 0), px));
    Eigen::Vector3d ray;
    EXPECT_FALSE(inverseTransform(cam, Eigen::Vector2d(NAN, 1), ray));
    EXPECT_EQ(inverseTransform(cam, Eigen::Vector2d(NAN, 1)), Eigen::Vector3d::Zero());

    const CalibCamera empty(nullptr, ShutterGlobal);
    EXPECT_FALSE(projection::projectCheck(empty, Eigen::Vector3d(0, 0, 1), px));
    EXPECT_FALSE(compErr(empty, Eigen::Vector3d(0, 0, 1), 0, 0, 1, ex, ey));

    EXPECT_TRUE(projection::isInsideROI(cam, Eigen::Vector2d(0, 0)));
    EXPECT_FALSE(projection::isInsideROI(cam, Eigen::Vector2d(1024, 10)));
}

TEST(CameraProjection, LineCheckReturnsTheVisiblePart)
{
    CalibCamera cam(std::make_shared<PerspectiveCamera0>(100.0, 50.0, 50.0, 100, 100), ShutterGlobal);
    // Identity pose: looking along +z; the image spans x/z in [-0.5, 0.5).
    const Eigen::Vector3d a(-2, 0, 2), b(2, 0, 2);
    std::vector<std::pair<double, double>> segs;
    ASSERT_TRUE(projection::projectLineCheck(cam, a, b, segs, 0.01));
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_NEAR(segs[0].first, 0.25, 0.01);
    EXPECT_NEAR(segs[0].second, 0.75, 0.01);
    EXPECT_FALSE(projection::projectLineCheck(cam, a, b, segs, 0.0));
    EXPECT_FALSE(projection::projectLineCheck(cam, Eigen::Vector3d(0, 0, -1), Eigen::Vector3d(1, 0, -1), segs, 0.1));
}

TEST(CameraExternals, ParameterBlockAndTransforms)
{
    RollingShutterLinear ext;
    EXPECT_TRUE(ext.rollingShutter());
    EXPECT_EQ(ext.parameterCount(), 12u);
    EXPECT_EQ(ext.parameterCount(OptimExtThree), 3u);
    EXPECT_EQ(ext.parameterCount(OptimExtSix), 6u);
    EXPECT_EQ(ext.parameterCount(OptimExtMotionModel), 12u);
    const double v[6] = {0.1, 0.2, 0.3, 1, 2, 3};
    ext.setParameters(v, OptimExtSix, true);
    EXPECT_THAT(ext.R.matrix(), EigenNear(RotationMatrix(0.1, 0.2, 0.3).matrix(), 0.0));
    EXPECT_EQ(ext.c, Eigen::Vector3d(1, 2, 3));
    double out[3];
    ext.getParameters(out, OptimExtThree);
    EXPECT_EQ(out[2], 0.3);
    ext.ownParameters()[9] = 0.5;
    EXPECT_THAT(ext.translationRow(-1), EigenNear(Eigen::Vector3d(-0.5, 0, 0), 0.0));
    EXPECT_THAT(ext.readoutDisplacement(), EigenNear(Eigen::Vector3d(1, 0, 0), 0.0));

    // A similarity moves every row's pose alike: a point and its image move
    // together.
    CalibCamera cam(std::make_shared<PerspectiveCamera0>(500.0, 320.0, 240.0, 640, 480), ShutterRollingLinear);
    std::copy(v, v + 6, cam.ext().ownParameters());
    cam.ext().ownParameters()[6] = 0.01;
    cam.ext().ownParameters()[10] = 0.2;
    cam.ext().initMotion();
    const Eigen::Vector3d X = pointAt(cam, Eigen::Vector2d(100, 400), 20.0);
    const RigidTransform3D T(RotationMatrix(0.5, -0.3, 2.0), Eigen::Vector3d(100, -50, 7), 2.5);
    cam.ext().applyTransform(T);
    Eigen::Vector2d px;
    ASSERT_TRUE(projection::project2(*cam.model(), cam.ext(), T.transform(X), px));
    EXPECT_THAT(px, EigenNear(Eigen::Vector2d(100, 400), 1e-3));
}

TEST(CalibCamera, CopiesAreDeepAndRecordsRoundTrip)
{
    const CalibCamera cam = posedCamera(models()[2], ShutterRollingLinearIMU);
    CalibCamera copy(cam);
    EXPECT_NE(copy.model(), cam.model());
    copy.ext().setTranslation(Eigen::Vector3d(1, 1, 1), true);
    EXPECT_NE(copy.ext().c, cam.ext().c);

    const QString path = velkad::test::tempPath("cam.bin");
    {
        BinWriter w;
        ASSERT_TRUE(w.open(path));
        cam.writeBin(w);
        CalibCamera(nullptr, ShutterGlobal).writeBin(w);
        w.close();
    }
    BinReader r;
    ASSERT_TRUE(r.open(path));
    CalibCamera back(nullptr, ShutterGlobal);
    back.readBin(r);
    ASSERT_TRUE(back.model());
    EXPECT_EQ(*back.model(), *cam.model());
    EXPECT_EQ(back.ext(), cam.ext());
    EXPECT_EQ(back.ext().typeName(), QStringLiteral("RollingShutterLinearIMU"));
    CalibCamera none = cam;
    none.readBin(r);
    EXPECT_FALSE(none.model());
    EXPECT_EQ(r.bytesLeft(), 0u);

    // A record cut short throws and leaves the camera as it was.
    BinWriter w;
    ASSERT_TRUE(w.open(path));
    cam.writeBin(w);
    w.close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 10);
    f.close();
    ASSERT_TRUE(r.open(path));
    CalibCamera target = cam;
    EXPECT_THROW(target.readBin(r), std::runtime_error);
    EXPECT_EQ(*target.model(), *cam.model());
}

TEST(CalibCamera, SetExtKeepsThePose)
{
    CalibCamera cam = posedCamera(models()[0], ShutterGlobal);
    const RotationMatrix R = cam.ext().R;
    cam.setExt(ShutterRollingLinear);
    EXPECT_EQ(cam.ext().typeName(), QStringLiteral("RollingShutterLinear"));
    EXPECT_THAT(cam.ext().R.matrix(), EigenNear(R.matrix(), 1e-12));
    cam.ext().initMotion();
    EXPECT_THAT(cam.ext().R.matrix(), EigenNear(R.matrix(), 1e-12));
    EXPECT_THAT(cam.ext().c, EigenNear(Eigen::Vector3d(10, -5, 40), 0.0));
}
