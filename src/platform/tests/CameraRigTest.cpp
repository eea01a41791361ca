#include <zomra/camera/CameraExternals.h>
#include <zomra/camera/CameraRig.h>
#include <zomra/camera/GPSBias.h>
#include <zomra/io/BinStreams.h>

#include <velkad/test/TestSupport.h>

#include <random>
#include <stdexcept>

using namespace zomra;
using velkad::test::EigenNear;
using velkad::test::RotationNear;

namespace {

CameraRig threeCameraRig()
{
    CameraRig rig(QStringLiteral("rig"), 10);
    rig.secondaries.push_back({11, RotationMatrix(0.1, -0.2, 0.3), Eigen::Vector3d(0.1, 0.0, -0.05),
                               Eigen::Vector3d(0.01, 0.01, 0.01), Eigen::Vector3d(0.002, 0.002, 0.002)});
    rig.secondaries.push_back({12, RotationMatrix(-0.4, 0.05, 1.2), Eigen::Vector3d(-0.2, 0.03, 0.01),
                               Eigen::Vector3d(0.02, 0.02, 0.02), Eigen::Vector3d(0.004, 0.004, 0.004)});
    return rig;
}

} // namespace

// The relative pose is the one the relatives estimation measures:
// M = Rp^T Rs and t = Rp^T (cs - cp).
TEST(CameraRig, SecondaryPoseInvertsTheRelativePose)
{
    const CameraRig rig = threeCameraRig();
    EXPECT_EQ(rig.indexForCameraId(12), 1);
    EXPECT_EQ(rig.indexForCameraId(10), -1);
    const RotationMatrix Rp(0.7, -0.3, 2.0);
    const Eigen::Vector3d cp(100, 200, 50);
    RotationMatrix Rs;
    Eigen::Vector3d cs;
    rig.secondaryCameraPose(1, Rp, cp, Rs, cs);
    EXPECT_THAT((Rp.transpose() * Rs).matrix(), RotationNear(rig.secondaries[1].R.matrix(), 1e-12));
    EXPECT_THAT(Eigen::Vector3d(Rp.transpose() * (cs - cp)), EigenNear(rig.secondaries[1].t, 1e-12));
    EXPECT_THROW(rig.secondaryCameraPose(2, Rp, cp, Rs, cs), std::out_of_range);
}

// A new reference camera re-expresses the relatives so every camera keeps its
// absolute pose.
TEST(CameraRig, ChangeReferenceKeepsAbsolutePoses)
{
    CameraRig rig = threeCameraRig();
    const RotationMatrix R0(0.2, 0.1, -1.0);
    const Eigen::Vector3d c0(5, 6, 7);
    std::map<std::uint64_t, std::pair<Eigen::Matrix3d, Eigen::Vector3d>> before;
    before[10] = {R0.matrix(), c0};
    for (std::size_t i = 0; i < rig.secondaries.size(); ++i) {
        RotationMatrix R;
        Eigen::Vector3d c;
        rig.secondaryCameraPose(i, R0, c0, R, c);
        before[rig.secondaries[i].cameraId] = {R.matrix(), c};
    }
    EXPECT_FALSE(rig.changeReferenceCamera(99));
    EXPECT_EQ(rig.referenceCameraId, 10u);
    ASSERT_TRUE(rig.changeReferenceCamera(12));
    EXPECT_EQ(rig.referenceCameraId, 12u);
    ASSERT_EQ(rig.secondaries.size(), 2u);
    const RotationMatrix R12(before[12].first);
    for (std::size_t i = 0; i < rig.secondaries.size(); ++i) {
        RotationMatrix R;
        Eigen::Vector3d c;
        rig.secondaryCameraPose(i, R12, before[12].second, R, c);
        const auto& expected = before.at(rig.secondaries[i].cameraId);
        EXPECT_THAT(R.matrix(), RotationNear(expected.first, 1e-12));
        EXPECT_THAT(c, EigenNear(expected.second, 1e-12));
    }
    EXPECT_EQ(rig.secondaries[rig.indexForCameraId(10)].toleranceR, Eigen::Vector3d(0.02, 0.02, 0.02));
}

TEST(CameraRig, RecordRoundTripsAndRefusesHostileCounts)
{
    const CameraRig rig = threeCameraRig();
    const QString path = velkad::test::tempPath("rig.bin");
    BinWriter w;
    ASSERT_TRUE(w.open(path));
    rig.writeBin(w);
    w.writeString(QStringLiteral("x"));
    w.write<std::uint64_t>(1);
    w.write<std::uint32_t>(0xFFFFFFFFu); // count far beyond the bytes left
    w.close();
    BinReader r;
    ASSERT_TRUE(r.open(path));
    CameraRig back;
    back.readBin(r);
    EXPECT_EQ(back, rig);
    EXPECT_THROW(back.readBin(r), std::runtime_error);
    EXPECT_EQ(back, rig);
}

// ------------------------------------------------------------------- GPS bias

TEST(BiasTransform3D, TransformsAndJacobian)
{
    BiasTransform3D none;
    EXPECT_EQ(none.nrParameters(), 0u);
    EXPECT_EQ(none.transform(Eigen::Vector3d(1, 2, 3)), Eigen::Vector3d(1, 2, 3));
    BiasTransform3D shift;
    shift.setShift(Eigen::Vector3d(1, -1, 2));
    EXPECT_EQ(shift.type(), BiasTransform3D::Shift);
    EXPECT_EQ(shift.transform(Eigen::Vector3d(0, 0, 0)), Eigen::Vector3d(1, -1, 2));

    const RigidTransform3D T(RotationMatrix(0.1, 0.2, -0.3), Eigen::Vector3d(5, 6, 7), 1.1);
    BiasTransform3D sim;
    sim.setRigidTransform(T);
    const Eigen::Vector3d p(10, -20, 30);
    EXPECT_THAT(sim.transform(p), EigenNear(T.transform(p), 1e-9));
    EXPECT_THAT(sim.getBiasTransform().transform(p), EigenNear(T.transform(p), 1e-9));

    CameraExternals ext;
    ext.setTranslation(p, true);
    const Eigen::Vector3d g(12, -15, 40), acc(2, 2, 4);
    std::vector<double> params(sim.parameters(), sim.parameters() + 7), r0(7), r1(7), r2(7);
    Eigen::Vector3d res;
    sim.compJac(params.data(), ext, g, 0.5, acc, r0.data(), r1.data(), r2.data(), res);
    EXPECT_THAT(res, EigenNear(Eigen::Vector3d(0.5 * (T.transform(p) - g).cwiseQuotient(acc)), 1e-9));
    for (int k = 0; k < 7; ++k) {
        const double h = 1e-6;
        Eigen::Vector3d plus, minus;
        params[k] += h;
        sim.compJac(params.data(), ext, g, 0.5, acc, nullptr, nullptr, nullptr, plus);
        params[k] -= 2 * h;
        sim.compJac(params.data(), ext, g, 0.5, acc, nullptr, nullptr, nullptr, minus);
        params[k] += h;
        const Eigen::Vector3d num = (plus - minus) / (2 * h);
        EXPECT_NEAR(r0[k], num[0], 1e-5);
        EXPECT_NEAR(r1[k], num[1], 1e-5);
        EXPECT_NEAR(r2[k], num[2], 1e-5);
    }
}

TEST(BiasTransform3D, RecordRoundTripsAndRefusesMismatches)
{
    BiasTransform3D sim;
    sim.setRigidTransform(RigidTransform3D(RotationMatrix(0.1, 0.2, -0.3), Eigen::Vector3d(5, 6, 7), 1.1));
    gpsBias::GPSBias b{0.25, sim};
    const QString path = velkad::test::tempPath("bias.bin");
    BinWriter w;
    ASSERT_TRUE(w.open(path));
    gpsBias::io::writeBin(w, b);
    w.write<std::int32_t>(1); // a shift claiming seven values
    w.write<std::uint32_t>(7);
    w.close();
    BinReader r;
    ASSERT_TRUE(r.open(path));
    gpsBias::GPSBias back;
    gpsBias::io::readBin(r, back);
    EXPECT_EQ(back, b);
    BiasTransform3D other;
    EXPECT_THROW(other.readBin(r), std::runtime_error);
    EXPECT_EQ(other.type(), BiasTransform3D::None);
}

// Synthetic block: geotags are the positions shifted (or moved by a
// similarity) plus noise, with a few gross outliers.
TEST(GPSBias, RecoversTheBiasAndFlagsOutliers)
{
    std::normal_distribution<double> noise(0.0, 0.5);
    std::uniform_real_distribution<double> spread(-200.0, 200.0);
    auto& g = velkad::test::rng();
    const RigidTransform3D truth(RotationMatrix(0.0, 0.0, 0.02), Eigen::Vector3d(3.0, -2.0, 10.0), 1.01);
    for (BiasTransform3D::Type type : {BiasTransform3D::Shift, BiasTransform3D::Similarity}) {
        SCOPED_TRACE(int(type));
        std::vector<Eigen::Vector3d> positions, geotags, acc;
        for (int i = 0; i < 60; ++i) {
            const Eigen::Vector3d c(spread(g), spread(g), 0.1 * spread(g));
            positions.push_back(c);
            const Eigen::Vector3d moved =
                type == BiasTransform3D::Shift ? Eigen::Vector3d(c + truth.t) : truth.transform(c);
            geotags.push_back(moved + Eigen::Vector3d(noise(g), noise(g), noise(g)));
            acc.push_back(Eigen::Vector3d(0.5, 0.5, 0.5));
        }
        for (int i : {3, 17, 40})
            geotags[i] += Eigen::Vector3d(80, -60, 120);
        std::vector<double> probs;
        const gpsBias::GPSBias b =
            gpsBias::estimateBiasTransformAndOutlierProbability(type, geotags, positions, acc, probs);
        ASSERT_EQ(probs.size(), 60u);
        EXPECT_EQ(b.bias.type(), type);
        for (int i = 0; i < 60; ++i) {
            if (i == 3 || i == 17 || i == 40)
                EXPECT_LT(probs[i], 0.01) << i;
            else
                EXPECT_GT(probs[i], 0.5) << i;
        }
        EXPECT_NEAR(b.outlierProbability, 3.0 / 60.0, 0.03);
        const Eigen::Vector3d probe(50, 50, 5);
        const Eigen::Vector3d expected = type == BiasTransform3D::Shift ? Eigen::Vector3d(probe + truth.t)
                                                                         : truth.transform(probe);
        EXPECT_THAT(b.bias.transform(probe), EigenNear(expected, 0.5));
    }
    std::vector<double> probs;
    EXPECT_THROW(gpsBias::estimateBiasTransformAndOutlierProbability(BiasTransform3D::Shift, {Eigen::Vector3d()}, {},
                                                                     {}, probs),
                 std::invalid_argument);
    const gpsBias::GPSBias empty =
        gpsBias::estimateBiasTransformAndOutlierProbability(BiasTransform3D::Similarity, {}, {}, {}, probs);
    EXPECT_TRUE(probs.empty());
    EXPECT_EQ(empty.bias.type(), BiasTransform3D::Similarity);
}
