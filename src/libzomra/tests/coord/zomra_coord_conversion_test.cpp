// Moving processing areas, camera paths, orthoplanes and track positions
// into another output system. A local rigid transform between two arbitrary
// systems gives conversions whose results are known exactly.

#include "libzomra/coord/zomra_coord_conversion.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include <velkad/test/LogCapture.h>

#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/log/Log.h>
#include <zomra/math/RigidTransform3D.h>

#include <velkad/test/TestSupport.h>

#include <Eigen/Geometry>

#include <cfloat>
#include <cmath>
#include <memory>

using namespace zomra;
using velkad::test::EigenNear;

namespace {

using velkad::test::LogCapture;
using Ring = RegionOfInterest::Ring;

geo::OutCoordSystem arbitraryOut(const Eigen::Vector3d& offset)
{
    geo::CoordSystem cs;
    cs.setArbitraryCS();
    return geo::OutCoordSystem(cs, offset);
}

// A -> B by y = T(x).
geo::OutCoordSystemConverter localConverter(const RigidTransform3D& t,
                                            const Eigen::Vector3d& offsetA = Eigen::Vector3d::Zero(),
                                            const Eigen::Vector3d& offsetB = Eigen::Vector3d::Zero())
{
    geo::OutCoordSystemConverter c(arbitraryOut(offsetA), arbitraryOut(offsetB));
    c.setLocalTransf(t);
    return c;
}

// A converter that converts nothing: an arbitrary system and a projected one.
geo::OutCoordSystemConverter brokenConverter()
{
    return geo::OutCoordSystemConverter(arbitraryOut(Eigen::Vector3d::Zero()),
                                        geo::OutCoordSystem(geo::CoordSystem(32, true), Eigen::Vector3d::Zero()));
}

const RigidTransform3D kShift(RotationMatrix(), Eigen::Vector3d(100.0, 200.0, 5.0), 1.0);

Ring square()
{
    return {{0.0, 0.0}, {0.0, 10.0}, {10.0, 10.0}, {10.0, 0.0}, {0.0, 0.0}};
}

std::shared_ptr<RegionOfInterest> region(const Ring& ring, double altMin, double altMax)
{
    auto roi = std::make_shared<RegionOfInterest>(QStringLiteral("area"), ring);
    roi->setAltMin(altMin);
    roi->setAltMax(altMax);
    return roi;
}

Ring shifted(const Ring& ring, const Eigen::Vector2d& by)
{
    Ring out = ring;
    for (Eigen::Vector2d& p : out)
        p += by;
    return out;
}

} // namespace

TEST(RoiConversion, AltitudeLimitCases)
{
    const auto conv = localConverter(kShift);
    const Eigen::Vector2d by(100.0, 200.0);
    struct Case {
        const char* what;
        double altMin, altMax;
        double wantMin, wantMax;
    };
    const Case cases[] = {
        {"no limits", DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX},
        {"lower limit only", 10.0, -DBL_MAX, 15.0, -DBL_MAX},
        {"upper limit only", DBL_MAX, 50.0, DBL_MAX, 55.0},
        {"both limits, vertical", 10.0, 50.0, 15.0, 55.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto roi = region(square(), c.altMin, c.altMax);
        convertRoiCoords(roi, conv);
        EXPECT_EQ(roi->roi(), shifted(square(), by)); // one point per input point
        EXPECT_EQ(roi->altMin(), c.wantMin);
        EXPECT_EQ(roi->altMax(), c.wantMax);
    }

    std::shared_ptr<RegionOfInterest> none;
    convertRoiCoords(none, conv); // nothing to do
    auto empty = region(Ring(), 1.0, 2.0);
    convertRoiCoords(empty, conv);
    EXPECT_EQ(empty->altMin(), 1.0);
}

// A tilt makes the top and bottom of a vertex land more than 5 m apart: the
// area becomes the hull of both.
TEST(RoiConversion, TiltedVerticalGivesConvexHull)
{
    // 0.2 rad about x: z = 100 moves y by about -19.9 m relative to z = 0.
    const RigidTransform3D tilt(RotationMatrix(0.2, 0.0, 0.0), Eigen::Vector3d::Zero(), 1.0);
    const auto conv = localConverter(tilt);
    auto roi = region(square(), 0.0, 100.0);
    LogCapture capture;
    convertRoiCoords(roi, conv);
    EXPECT_TRUE(capture.has(log::info, "compute dense roi from convex hull"));

    Ring expected;
    for (const Eigen::Vector2d& p : square())
        for (double z : {0.0, 100.0}) {
            const Eigen::Vector3d q = tilt.transform(Eigen::Vector3d(p.x(), p.y(), z));
            expected.emplace_back(q.x(), q.y());
        }
    const Ring& hull = roi->roi();
    ASSERT_GE(hull.size(), 5u);
    EXPECT_EQ(hull.front(), hull.back()); // closed
    double area2 = 0.0;                   // twice the signed area: negative when clockwise
    for (size_t i = 0; i + 1 < hull.size(); ++i)
        area2 += hull[i].x() * hull[i + 1].y() - hull[i + 1].x() * hull[i].y();
    EXPECT_LT(area2, 0.0);
    // Every converted position lies inside or on the hull.
    for (const Eigen::Vector2d& p : expected)
        for (size_t i = 0; i + 1 < hull.size(); ++i) {
            const Eigen::Vector2d e = hull[i + 1] - hull[i];
            const Eigen::Vector2d d = p - hull[i];
            EXPECT_LE(e.x() * d.y() - e.y() * d.x(), 1e-9);
        }
    EXPECT_NEAR(std::abs(area2) / 2.0, 10.0 * (10.0 * std::cos(0.2) + 100.0 * std::sin(0.2)), 1e-6);
    const double lowest = std::min(tilt.transform({0, 10, 0}).z(), tilt.transform({0, 0, 0}).z());
    EXPECT_NEAR(roi->altMin(), lowest, 1e-9);
}

TEST(RoiConversion, DegenerateAndFailedRegionsAreRemoved)
{
    // Two points with both limits: removed, with the converted limits kept.
    auto line = region(Ring{{0.0, 0.0}, {5.0, 5.0}}, 10.0, 20.0);
    LogCapture capture;
    convertRoiCoords(line, localConverter(kShift));
    EXPECT_TRUE(line->roi().empty());
    EXPECT_TRUE(capture.has(log::info, "invalid dense roi has been removed."));
    EXPECT_EQ(line->altMin(), 15.0);
    EXPECT_EQ(line->altMax(), 25.0);

    // Positions that do not convert must not stay behind in the old system.
    for (const auto& limits : {std::make_pair(DBL_MAX, -DBL_MAX), std::make_pair(10.0, 20.0)}) {
        auto roi = region(square(), limits.first, limits.second);
        LogCapture failed;
        convertRoiCoords(roi, brokenConverter());
        EXPECT_TRUE(roi->roi().empty());
        EXPECT_EQ(roi->altMin(), DBL_MAX);
        EXPECT_EQ(roi->altMax(), -DBL_MAX);
        EXPECT_EQ(failed.messages(log::warning).size(), 1);
    }

    Ring ring = square();
    convertRoiCoords(ring, localConverter(kShift));
    EXPECT_EQ(ring, shifted(square(), {100.0, 200.0}));
    convertRoiCoords(ring, brokenConverter());
    EXPECT_TRUE(ring.empty());
}

TEST(OrthoplaneConversion, OriginAndLengths)
{
    const RigidTransform3D t(RotationMatrix(0.0, 0.0, 0.5), Eigen::Vector3d(1.0, 2.0, 3.0), 2.0);
    auto plane = std::make_shared<Orthoplane>(QStringLiteral("plane"));
    const Orthoplane::Coordinates start{{10.0, 20.0, 30.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}};
    plane->setCoordinates(start);

    ASSERT_TRUE(convertOrthoplane(plane, localConverter(t)));
    const Orthoplane::Coordinates& c = plane->getCoordinates();
    EXPECT_THAT(Eigen::Vector3d(c[0], c[1], c[2]), EigenNear(t.transform({10.0, 20.0, 30.0}), 1e-9));
    EXPECT_EQ(c[3], 1.0);
    EXPECT_EQ(c[4], 2.0);
    EXPECT_EQ(c[5], 3.0);
    for (size_t i = 6; i < 10; ++i)
        EXPECT_DOUBLE_EQ(c[i], 2.0 * start[i]);

    // Not convertible: false and unchanged.
    plane->setCoordinates(start);
    const geo::OutCoordSystemConverter none;
    EXPECT_FALSE(convertOrthoplane(plane, none));
    EXPECT_FALSE(convertOrthoplane(plane, brokenConverter()));
    EXPECT_EQ(plane->getCoordinates(), start);
}

TEST(CameraPathConversion, PositionsAndRotations)
{
    const RigidTransform3D t(RotationMatrix(0.1, -0.2, 1.2), Eigen::Vector3d(50.0, -60.0, 7.0), 1.0);
    const auto conv = localConverter(t, {1000.0, 2000.0, 0.0}, {3000.0, 4000.0, 10.0});
    auto path = std::make_shared<CameraPath>(QStringLiteral("fly"));
    // Rotations that exercise every branch of the matrix-to-quaternion step.
    const Eigen::Quaterniond rotations[] = {
        Eigen::Quaterniond(0.9, 0.1, 0.2, 0.3).normalized(), Eigen::Quaterniond(0.05, 0.99, 0.1, 0.0).normalized(),
        Eigen::Quaterniond(0.0, 0.1, 0.99, 0.05).normalized(), Eigen::Quaterniond(0.01, 0.0, 0.1, 0.99).normalized()};
    for (int i = 0; i < 4; ++i) {
        const Eigen::Quaterniond& q = rotations[i];
        path->appendCameraWaypoint(CameraPath::CameraWaypoint(Eigen::Vector3d(1000.0 + i, 2000.0 - i, 5.0 * i),
                                                              Eigen::Vector4d(q.x(), q.y(), q.z(), q.w()), i));
    }
    convertCameraPath(path, conv);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CameraPath::CameraWaypoint& w = path->getCameraWaypoint(static_cast<size_t>(i));
        EXPECT_THAT(w.position, EigenNear(t.transform(Eigen::Vector3d(1000.0 + i, 2000.0 - i, 5.0 * i)), 1e-9));
        EXPECT_NEAR(w.rotation.norm(), 1.0, 1e-12);
        const Eigen::Quaterniond got(w.rotation(3), w.rotation(0), w.rotation(1), w.rotation(2));
        const Eigen::Matrix3d want = t.R.matrix() * rotations[i].toRotationMatrix();
        EXPECT_THAT(got.toRotationMatrix(), EigenNear(want, 1e-12));
        EXPECT_EQ(w.time, i);
    }
}

TEST(TrackConversion, PositionsMoveBetweenProcessingFrames)
{
    const auto conv = localConverter(kShift, {10.0, 20.0, 0.0}, {-5.0, 0.0, 1.0});
    PointTrackVector v;
    v.tracks.resize(2);
    v.tracks[0].p3 = Eigen::Vector3d(1.0, 2.0, 3.0);
    v.tracks[1].p3 = Eigen::Vector3d(-1.0, 0.0, 0.5);
    convertProcessingCoords(v, conv);
    EXPECT_THAT(v.tracks[0].p3, EigenNear(Eigen::Vector3d(116.0, 222.0, 7.0), 1e-12));
    EXPECT_THAT(v.tracks[1].p3, EigenNear(Eigen::Vector3d(114.0, 220.0, 4.5), 1e-12));

    LogCapture capture;
    convertProcessingCoords(v, brokenConverter());
    EXPECT_THAT(v.tracks[0].p3, EigenNear(Eigen::Vector3d(116.0, 222.0, 7.0), 0.0));
    EXPECT_EQ(capture.messages(log::warning).size(), 1);
}
