#include "libzomra/init/zomra_constraints.h"

#include "libzomra/params/zomra_inputs.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/io/BinStreams.h>
#include <zomra/model/UserObject.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

OrientationConstraint orientation(axis_t axis)
{
    OrientationConstraint c;
    c.axis = axis;
    return c;
}

} // namespace

TEST(OrientationConstraintTest, ErrorsFollowTheAxis)
{
    struct Case { int axis; Eigen::Vector3d v; double angle; double product; };
    const Case cases[] = {
        {3, {0, 0, 5}, 0.0, 0.0},
        {3, {0, 0, -5}, 180.0, 2.0},
        {3, {3, 0, 0}, 90.0, 1.0},
        {1, {2, 2, 0}, 45.0, 1.0 - std::sqrt(0.5)},
        {0, {1, 2, 3}, 0.0, 0.0}, // invalid axis
        {7, {1, 2, 3}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const OrientationConstraint o = orientation(static_cast<axis_t>(c.axis));
        EXPECT_NEAR(o.getAngularError(c.v), c.angle, 1e-9) << c.axis;
        EXPECT_NEAR(o.getScalarProductError(c.v), c.product, 1e-12) << c.axis;
    }
    EXPECT_EQ(orientation(static_cast<axis_t>(0)).getAxis(), Eigen::Vector3d::Zero());
    EXPECT_EQ(orientation(AXIS_Y).getAxis(), Eigen::Vector3d(0, 1, 0));
}

TEST(OrientationConstraintTest, JacobianMatchesNumericDerivative)
{
    const OrientationConstraint o = orientation(AXIS_X);
    double first[3], second[3];
    o.getJacScalarProductError(Eigen::Vector3d(1, 1, 0), 1.0, first, second);
    EXPECT_NEAR(first[0], -1.0 / (2.0 * std::sqrt(2.0)), 1e-12);
    EXPECT_NEAR(first[1], 1.0 / (2.0 * std::sqrt(2.0)), 1e-12);
    EXPECT_NEAR(first[2], 0.0, 1e-12);

    const Eigen::Vector3d v(0.3, -1.2, 2.5);
    const double factor = 3.0;
    o.getJacScalarProductError(v, factor, first, second);
    for (int j = 0; j < 3; ++j) {
        Eigen::Vector3d d = Eigen::Vector3d::Zero();
        d[j] = 1e-6;
        const double numeric = factor * (o.getScalarProductError(v + d) - o.getScalarProductError(v - d)) / 2e-6;
        EXPECT_NEAR(first[j], numeric, 1e-7);
        EXPECT_EQ(second[j], -first[j]);
    }

    // An invalid axis leaves both outputs alone.
    double a[3] = {7, 7, 7}, b[3] = {8, 8, 8};
    orientation(static_cast<axis_t>(0)).getJacScalarProductError(v, 1.0, a, b);
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(b[2], 8);
}

TEST(ConstraintTest, CoincidentPointsGiveNoConstraint)
{
    const Eigen::Vector3d zero = Eigen::Vector3d::Zero();
    const OrientationConstraint o = orientation(AXIS_Z);
    EXPECT_EQ(o.getAngularError(zero), 0.0);
    EXPECT_EQ(o.getScalarProductError(zero), 0.0);
    double first[3] = {5, 5, 5}, second[3] = {5, 5, 5};
    o.getJacScalarProductError(zero, 1.0, first, second);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(first[j], 0.0);
        EXPECT_EQ(second[j], 0.0);
    }

    ScaleConstraint s;
    s.length = 10.0;
    Eigen::Vector3d j1(1, 1, 1), j2(1, 1, 1);
    EXPECT_EQ(s.error(zero), 0.0);
    EXPECT_EQ(s.jac(zero, j1, j2), 0.0);
    EXPECT_TRUE(j1.isZero() && j2.isZero());
}

TEST(ScaleConstraintTest, ErrorAndJacobian)
{
    ScaleConstraint s;
    s.length = 10.0;
    s.accuracy = 0.5;
    EXPECT_DOUBLE_EQ(s.error({0, 0, 12}), 4.0);
    EXPECT_DOUBLE_EQ(s.error({8, 0, 0}), -4.0);
    for (double acc : {0.0, 0.001, std::nan("")}) {
        s.accuracy = acc;
        EXPECT_DOUBLE_EQ(s.error({0, 0, 12}), 2000.0) << acc;
        EXPECT_DOUBLE_EQ(s.error({8, 0, 0}), -2000.0) << acc;
    }
    s.accuracy = 0.5;
    const Eigen::Vector3d v(3, -4, 12);
    Eigen::Vector3d first, second;
    EXPECT_EQ(s.jac(v, first, second), s.error(v));
    for (int j = 0; j < 3; ++j) {
        Eigen::Vector3d d = Eigen::Vector3d::Zero();
        d[j] = 1e-6;
        EXPECT_NEAR(first[j], (s.error(v + d) - s.error(v - d)) / 2e-6, 1e-6);
        EXPECT_EQ(second[j], -first[j]);
    }
}

TEST(ConstraintTest, PrintLines)
{
    LogCapture log;
    OrientationConstraint o = orientation(AXIS_Z);
    o.gcpIds = {3, 7};
    o.angularAccuracy = 2.0;
    o.scalarProductAccuracy = scalarProductAccuracy(2.0);
    o.name = QStringLiteral("north");
    o.print();
    EXPECT_TRUE(log.has(log::info,
                        "OrientationConstraint 3 7 axis: Axis-Z acc_deg: 2 acc_sca: 0.000608556 name: north wei: 1"))
        << log.messages().join('\n').toStdString();
    OrientationConstraint().print();
    EXPECT_TRUE(log.hasPart(log::info, "axis: Invalid acc_deg: 0.1 acc_sca: 1 name:  wei: 1"));

    ScaleConstraint s;
    s.gcpIds = {3, 7};
    s.length = 12.5;
    s.name = QStringLiteral("base");
    std::ostringstream os;
    os << s;
    EXPECT_EQ(os.str(), "ScaleConstraint 3 7 len: 12.5 acc: 0.02 name: base wei: 1 minimal acc: 0.001 len: 0");
    s.print();
    EXPECT_TRUE(log.has(log::info, QString::fromStdString(os.str())));
}

TEST(ConstraintSetTest, SetFollowsInsertionOrderAndRepeats)
{
    Inputs inputs;
    auto o1 = std::make_shared<Orientation>(QStringLiteral("second"));
    o1->setGcpIds(9, 4);
    o1->setAxis(AXIS_Z);
    o1->setAccuracy(2.0);
    auto s1 = std::make_shared<Scale>(QStringLiteral("base"));
    s1->setGcpIds(1, 2);
    s1->setLength(12.5);
    s1->setAccuracy(0.05);
    auto o2 = std::make_shared<Orientation>(QStringLiteral("first"));
    o2->setGcpIds(1, 2);
    inputs.objects.add(o1);
    inputs.objects.add(s1);
    inputs.objects.add(o2);

    OrientationConstraintVector ori(inputs);
    ori.set(inputs);
    ASSERT_EQ(ori.constraints.size(), 2u);
    EXPECT_EQ(ori.constraints[0].name, "second");
    EXPECT_EQ(ori.constraints[0].gcpIds[0], 9u);
    EXPECT_EQ(ori.constraints[0].axis, AXIS_Z);
    EXPECT_DOUBLE_EQ(ori.constraints[0].scalarProductAccuracy, scalarProductAccuracy(2.0));
    EXPECT_EQ(ori.constraints[1].name, "first");

    ScaleConstraintVector scales(inputs);
    ASSERT_EQ(scales.constraints.size(), 1u);
    EXPECT_EQ(scales.constraints[0].length, 12.5);
    EXPECT_EQ(scales.constraints[0].accuracy, 0.05);
    EXPECT_EQ(ScaleConstraintVector(Inputs()).constraints.size(), 0u);
}

TEST(ConstraintSetTest, FilesRoundTrip)
{
    OrientationConstraintVector ori;
    OrientationConstraint o = orientation(AXIS_Y);
    o.gcpIds = {3, 7};
    o.angularAccuracy = 2.0;
    o.scalarProductAccuracy = 0.5; // not stored: recomputed on reading
    o.name = QStringLiteral("north");
    o.weight = 0.25;
    o.distance = 42.0;
    ori.constraints = {o, OrientationConstraint()};
    const QString oriPath = velkad::test::tempPath("ori.zrb");
    ASSERT_TRUE(ori.write(oriPath));

    OrientationConstraintVector back;
    ASSERT_TRUE(back.read(oriPath));
    ASSERT_EQ(back.constraints.size(), 2u);
    EXPECT_EQ(back.constraints[0].gcpIds, o.gcpIds);
    EXPECT_EQ(back.constraints[0].axis, AXIS_Y);
    EXPECT_EQ(back.constraints[0].name, "north");
    EXPECT_EQ(back.constraints[0].weight, 0.25);
    EXPECT_DOUBLE_EQ(back.constraints[0].scalarProductAccuracy, 1.0 - std::cos(2.0 * 3.14 / 180.0));
    EXPECT_EQ(back.constraints[0].distance, 1.0);

    ScaleConstraintVector scales;
    ScaleConstraint s;
    s.gcpIds = {11, 12};
    s.length = 12.5;
    s.accuracy = 0.1;
    s.weight = 0.75;
    s.minimalAccuracy = 0.5;
    s.extraLength = 3.0;
    s.name = QStringLiteral("base");
    scales.constraints = {s};
    const QString scalePath = velkad::test::tempPath("scale.zrb");
    ASSERT_TRUE(scales.write(scalePath));
    ScaleConstraintVector sback;
    ASSERT_TRUE(sback.read(scalePath));
    ASSERT_EQ(sback.constraints.size(), 1u);
    EXPECT_EQ(sback.constraints[0].length, 12.5);
    EXPECT_EQ(sback.constraints[0].accuracy, 0.1);
    EXPECT_EQ(sback.constraints[0].weight, 0.75);
    EXPECT_EQ(sback.constraints[0].extraLength, 3.0);
    EXPECT_EQ(sback.constraints[0].minimalAccuracy, 0.001);

    // An empty set is the 8-byte header.
    const QString emptyPath = velkad::test::tempPath("empty.zrb");
    ASSERT_TRUE(ScaleConstraintVector().write(emptyPath));
    EXPECT_EQ(velkad::test::fileBytes(emptyPath), QByteArray("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_TRUE(sback.read(emptyPath));
    EXPECT_TRUE(sback.constraints.empty());
}

TEST(ConstraintSetTest, ReadingMissingAndDamagedFiles)
{
    ScaleConstraintVector set;
    set.constraints.resize(2);
    EXPECT_FALSE(set.read(QString()));
    EXPECT_TRUE(set.constraints.empty());
    set.constraints.resize(2);
    EXPECT_TRUE(set.read(velkad::test::tempPath("missing.zrb")));
    EXPECT_TRUE(set.constraints.empty());

    // Version 2 is refused; version 0 reads like 1.
    const QString v2 = velkad::test::putFile(velkad::test::tempPath("v2.zrb"), QByteArray("\x02\0\0\0\0\0\0\0", 8));
    try {
        set.read(v2);
        FAIL() << "no version error";
    } catch (const file_version_error& e) {
        EXPECT_EQ(e.version(), 2);
    }
    const QString v0 = velkad::test::putFile(velkad::test::tempPath("v0.zrb"), QByteArray("\0\0\0\0\0\0\0\0", 8));
    EXPECT_TRUE(set.read(v0));

    const QString shortFile = velkad::test::putFile(velkad::test::tempPath("short.zrb"), QByteArray("\x01\0\0\0\0\0", 6));
    EXPECT_THROW(set.read(shortFile), std::runtime_error);

    // A count larger than the records that follow fails before anything is
    // sized from it, and the set keeps what it held.
    OrientationConstraintVector ori;
    ori.constraints.resize(2);
    ori.constraints[0].name = QStringLiteral("kept");
    const QString oriPath = velkad::test::tempPath("ori2.zrb");
    ASSERT_TRUE(ori.write(oriPath));
    QByteArray bytes = velkad::test::fileBytes(oriPath);
    bytes[4] = 3;
    velkad::test::putFile(oriPath, bytes);
    OrientationConstraintVector damaged;
    damaged.constraints.resize(1);
    damaged.constraints[0].name = QStringLiteral("before");
    EXPECT_THROW(damaged.read(oriPath), std::runtime_error);
    ASSERT_EQ(damaged.constraints.size(), 1u);
    EXPECT_EQ(damaged.constraints[0].name, "before");
    bytes[4] = static_cast<char>(0xff);
    bytes[5] = static_cast<char>(0xff);
    bytes[6] = static_cast<char>(0xff);
    bytes[7] = static_cast<char>(0x7f);
    velkad::test::putFile(oriPath, bytes);
    EXPECT_THROW(damaged.read(oriPath), std::runtime_error);
}

TEST(ConstraintSetTest, IdsBeyondThirtyTwoBitsAreRefusedAndTheOldFileStays)
{
    const QString path = velkad::test::tempPath("big.zrb");
    ScaleConstraintVector good;
    good.constraints.resize(1);
    good.constraints[0].gcpIds = {1, 2};
    ASSERT_TRUE(good.write(path));
    const QByteArray before = velkad::test::fileBytes(path);

    LogCapture log;
    ScaleConstraintVector big;
    big.constraints.resize(2);
    big.constraints[1].gcpIds = {1, 0x100000001ull};
    EXPECT_FALSE(big.write(path));
    EXPECT_TRUE(log.hasPart(log::error, "4294967297"));
    EXPECT_EQ(velkad::test::fileBytes(path), before);

    OrientationConstraintVector bigOri;
    bigOri.constraints.resize(1);
    bigOri.constraints[0].gcpIds = {0x100000000ull, 1};
    EXPECT_FALSE(bigOri.write(path));
    EXPECT_EQ(velkad::test::fileBytes(path), before);
}
