#include <zomra/model/CameraPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace zomra;

namespace {

using Waypoint = CameraPath::CameraWaypoint;

Waypoint wp(double t)
{
    return Waypoint(Eigen::Vector3d(t, 2 * t, 3 * t), Eigen::Vector4d(0, 0, std::sin(t), std::cos(t)), t);
}

std::vector<double> times(const CameraPath& p)
{
    std::vector<double> out;
    for (const Waypoint& w : p.cameraWaypoints())
        out.push_back(w.time);
    return out;
}

CameraPath computedPath()
{
    CameraPath p("path");
    for (double t : {0.0, 1.0, 2.0})
        p.appendCameraWaypoint(wp(t));
    p.setInterpolation(CameraPath::CatMullRom);
    p.setInterpolatedPositions({Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 1, 1)});
    p.setInterpolatedRotations({Eigen::Vector4d(0, 0, 0, 1), Eigen::Vector4d(0, 0, 1, 0)});
    p.setInterpolatedTimeStamps({0.0, 2.0});
    p.setWaypointIndices({0, 1});
    p.setDirty(false);
    return p;
}

} // namespace

TEST(CameraPath, WaypointEditing)
{
    CameraPath p("p");
    p.appendCameraWaypoint(wp(0));
    p.appendCameraWaypoint(wp(2));
    p.insertCameraWaypoint(wp(1), 1);  // takes index 1
    p.insertCameraWaypoint(wp(9), 50); // beyond the end: appended
    EXPECT_EQ(times(p), (std::vector<double>{0, 1, 2, 9}));
    EXPECT_EQ(p.cameraWaypointCount(), 4u);
    EXPECT_EQ(p.getCameraWaypoint(1), wp(1));

    p.getCameraWaypoint(3).time = 3; // writes through the reference
    EXPECT_EQ(times(p), (std::vector<double>{0, 1, 2, 3}));

    p.deleteCameraWaypoints({3, 0, 3, 17}); // any order, repeats and strays ignored
    EXPECT_EQ(times(p), (std::vector<double>{1, 2}));
    p.deleteCameraWaypoints({});
    EXPECT_EQ(p.cameraWaypointCount(), 2u);

    const CameraPath& cp = p;
    EXPECT_THROW(cp.getCameraWaypoint(2), std::out_of_range);
    EXPECT_THROW(p.getCameraWaypoint(2), std::out_of_range);

    const Waypoint origin;
    EXPECT_EQ(origin.position, Eigen::Vector3d::Zero());
    EXPECT_EQ(origin.rotation, Eigen::Vector4d(0, 0, 0, 1));
    EXPECT_EQ(origin.time, 0.0);
}

// Edits make the samples stale; storing new samples does not, so the
// computation decides when they are fresh again.
TEST(CameraPath, DirtyFlag)
{
    EXPECT_TRUE(CameraPath("new").dirty());
    const std::vector<std::pair<const char*, std::function<void(CameraPath&)>>> edits = {
        {"duration", [](CameraPath& p) { p.setDuration(3); }},
        {"speed", [](CameraPath& p) { p.setImposedSpeed(3); }},
        {"interpolation", [](CameraPath& p) { p.setInterpolation(CameraPath::PieceWiseLinear); }},
        {"time computation", [](CameraPath& p) { p.setTimeComputation(CameraPath::ImposedSpeed); }},
        {"append", [](CameraPath& p) { p.appendCameraWaypoint(wp(5)); }},
        {"insert", [](CameraPath& p) { p.insertCameraWaypoint(wp(5), 0); }},
        {"delete", [](CameraPath& p) { p.deleteCameraWaypoints({0}); }},
        {"write access", [](CameraPath& p) { p.getCameraWaypoint(0).time = 7; }},
    };
    for (const auto& [what, edit] : edits) {
        CameraPath p = computedPath();
        edit(p);
        EXPECT_TRUE(p.dirty()) << what;
    }

    CameraPath p = computedPath();
    p.setInterpolatedPositions({});
    p.setInterpolatedRotations({});
    p.setInterpolatedTimeStamps({});
    p.setWaypointIndices({});
    p.deleteCameraWaypoints({42}); // removes nothing
    static_cast<const CameraPath&>(p).getCameraWaypoint(0);
    EXPECT_FALSE(p.dirty());
}

TEST(CameraPath, EqualityCoversEveryValueButTheDirtyFlag)
{
    const CameraPath base = computedPath();
    const std::vector<std::pair<const char*, std::function<void(CameraPath&)>>> mutations = {
        {"name", [](CameraPath& p) { p.setName("other"); }},
        {"duration", [](CameraPath& p) { p.setDuration(11); }},
        {"speed", [](CameraPath& p) { p.setImposedSpeed(2); }},
        {"interpolation", [](CameraPath& p) { p.setInterpolation(CameraPath::PieceWiseLinear); }},
        {"time computation", [](CameraPath& p) { p.setTimeComputation(CameraPath::ImposedSpeed); }},
        {"waypoint position", [](CameraPath& p) { p.getCameraWaypoint(1).position.z() += 1; }},
        {"waypoint rotation", [](CameraPath& p) { p.getCameraWaypoint(1).rotation.w() = -1; }},
        {"waypoint time", [](CameraPath& p) { p.getCameraWaypoint(2).time = 5; }},
        {"waypoint count", [](CameraPath& p) { p.deleteCameraWaypoints({2}); }},
        {"positions", [](CameraPath& p) { p.setInterpolatedPositions({Eigen::Vector3d(0, 0, 0)}); }},
        {"rotations", [](CameraPath& p) { p.setInterpolatedRotations({}); }},
        {"time stamps", [](CameraPath& p) { p.setInterpolatedTimeStamps({0.0, 2.5}); }},
        {"waypoint indices", [](CameraPath& p) { p.setWaypointIndices({0, 2}); }},
    };
    for (const auto& [what, mutate] : mutations) {
        CameraPath p = base;
        mutate(p);
        EXPECT_TRUE(p != base) << what;
        CameraPath assigned("x");
        assigned = p;
        EXPECT_TRUE(assigned == p) << what;
    }

    CameraPath sameValues = base;
    sameValues.setDuration(base.duration()); // marks dirty, values unchanged
    EXPECT_TRUE(sameValues.dirty());
    EXPECT_TRUE(sameValues == base);

    CameraPath nan = base;
    nan.setImposedSpeed(std::nan(""));
    EXPECT_TRUE(CameraPath(nan) == nan);
}

TEST(CameraPath, CloneIsDeep)
{
    const CameraPath original = computedPath();
    const std::shared_ptr<CameraPath> copy = original.clone();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(*copy == original);
    EXPECT_FALSE(copy->dirty());

    copy->getCameraWaypoint(0).position.x() = 42;
    copy->setInterpolatedTimeStamps({});
    EXPECT_EQ(original.getCameraWaypoint(0).position.x(), 0.0);
    EXPECT_EQ(original.interpolatedTimeStamps().size(), 2u);

    const std::shared_ptr<const UserObject> asBase = std::make_shared<CameraPath>(original);
    const auto viaBase = std::dynamic_pointer_cast<CameraPath>(asBase->clone());
    ASSERT_TRUE(viaBase);
    EXPECT_TRUE(*viaBase == original);
    EXPECT_EQ(viaBase->typeName(), "Camera Path");
}
