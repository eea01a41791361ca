#include <zomra/io/BinStreams.h>
#include <zomra/math/RigidTransform3D.h>

#include <velkad/test/TestSupport.h>

#include <limits>
#include <random>
#include <stdexcept>

using zomra::RigidTransform3D;
using zomra::RotationMatrix;
using velkad::test::EigenNear;

namespace {

RigidTransform3D randomTransform()
{
    std::uniform_real_distribution<double> angle(-3.0, 3.0), coord(-1000.0, 1000.0), scale(0.1, 10.0);
    auto& g = velkad::test::rng();
    return RigidTransform3D(RotationMatrix(angle(g), angle(g) / 2, angle(g)),
                            Eigen::Vector3d(coord(g), coord(g), coord(g)), scale(g));
}

} // namespace

TEST(RigidTransform3D, ApplyComposeInvert)
{
    const RigidTransform3D id;
    const Eigen::Vector3d p(3, -4, 5);
    EXPECT_EQ(id.transform(p), p);

    const RigidTransform3D a = RigidTransform3D::fromParameters(0.1, -0.2, 0.3, 10, 20, 30, 2.0);
    EXPECT_THAT(a.transform(p), EigenNear(2.0 * (RotationMatrix(0.1, -0.2, 0.3).matrix() * p) +
                                              Eigen::Vector3d(10, 20, 30),
                                          1e-12));

    for (int i = 0; i < 20; ++i) {
        const RigidTransform3D x = randomTransform(), y = randomTransform();
        const Eigen::Vector3d q = Eigen::Vector3d::Random() * 100;
        ASSERT_THAT((x * y).transform(q), EigenNear(x.transform(y.transform(q)), 1e-8));
        ASSERT_THAT(x.inverse().transform(x.transform(q)), EigenNear(q, 1e-9));
        ASSERT_TRUE((x * x.inverse()).identity(true) || (x * x.inverse()).t.norm() < 1e-10);
        ASSERT_THAT((x.inverse() * x).R.matrix(), EigenNear(Eigen::Matrix3d::Identity(), 1e-14));
    }
}

TEST(RigidTransform3D, AddTranslation)
{
    RigidTransform3D a = RigidTransform3D::fromParameters(0.4, 0.1, -0.7, 1, 2, 3, 0.5);
    const Eigen::Vector3d p(7, 8, 9), before = a.transform(p);
    a.addTranslation(Eigen::Vector3d(-1, 0, 2));
    EXPECT_THAT(a.transform(p), EigenNear(before + Eigen::Vector3d(-1, 0, 2), 1e-13));
}

TEST(RigidTransform3D, IdentityTests)
{
    struct Case
    {
        RigidTransform3D tr;
        bool exact, approximate;
    };
    const Case cases[] = {
        {RigidTransform3D(), true, true},
        {RigidTransform3D::fromParameters(0, 0, 0, 0, 0, 0, 1), true, true},
        {RigidTransform3D::fromParameters(0, 0, 0, 0, 0, 0, 1 + 1e-13), false, true},
        {RigidTransform3D::fromParameters(1e-13, 0, 0, 0, -1e-13, 0, 1), false, true},
        {RigidTransform3D::fromParameters(0, 0, 0, 1e-9, 0, 0, 1), false, false},
        {RigidTransform3D::fromParameters(0, 1e-6, 0, 0, 0, 0, 1), false, false},
        {RigidTransform3D::fromParameters(0, 0, 0, 0, 0, 0, 2), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.tr.identity(false), c.exact) << c.tr;
        EXPECT_EQ(c.tr.identity(true), c.approximate) << c.tr;
    }
}

TEST(RigidTransform3D, ScaleWithoutInverseThrows)
{
    for (double s : {0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        const RigidTransform3D t(RotationMatrix(), Eigen::Vector3d(1, 2, 3), s);
        EXPECT_THROW(t.inverse(), std::domain_error) << s;
    }
}

TEST(RigidTransform3D, BinaryRecord)
{
    const RigidTransform3D a = RigidTransform3D::fromParameters(0.3, -1.2, 2.9, 1e6, -2.5, 1e-7, 0.99);
    const QString path = velkad::test::tempPath("transform.bin");
    {
        zomra::BinWriter w;
        ASSERT_TRUE(w.open(path));
        a.writeBin(w);
        w.writeBytes(&a.s, 4); // half a value: the cut-off record below
        w.close();
    }
    zomra::BinReader r;
    ASSERT_TRUE(r.open(path));
    EXPECT_EQ(r.size(), 13 * sizeof(double) + 4);
    RigidTransform3D b;
    b.readBin(r);
    EXPECT_EQ(b, a); // bit-exact

    // A record cut short fails and leaves the transform as it was.
    ASSERT_TRUE(r.open(path));
    r.skip(sizeof(double) * 13 - 4);
    RigidTransform3D c = a;
    EXPECT_THROW(c.readBin(r), std::runtime_error);
    EXPECT_EQ(c, a);
}
