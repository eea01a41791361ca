#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_inputs.h"
#include "../params/InputsFixtures.h"
#include "SyntheticBlock.h"

#include <velkad/test/TestSupport.h>

#include <cmath>
#include <limits>

using zomra::InitialProcessing;
using zomra::RigidTransform3D;
using zomra::RotationMatrix;
using velkad::test::EigenNear;
using velkad::test::makeSyntheticBlock;

namespace {

Eigen::Vector3d centre(const zomra::CameraImageVector& cams, std::size_t i)
{
    return cams[i].calibCamera->ext().c;
}

} // namespace

TEST(ScaleFixing, TransformMovesCalibratedCamerasTracksAndControlPoints)
{
    const auto b = makeSyntheticBlock();
    const RigidTransform3D T(RotationMatrix(0.1, 0.2, -0.3), Eigen::Vector3d(5, -6, 7), 1.7);
    auto moved = b;
    moved.cameras[3].isCal = false;
    zomra::PointTrackControlVector gcps;
    gcps.controlPoints.push_back(velkad::test::syntheticControlPoint(b, 0, "A"));
    InitialProcessing::transform(moved.tracks, gcps, moved.cameras, T);
    const auto expected = velkad::test::transformedBlock(b, T);
    EXPECT_THAT(centre(moved.cameras, 0), EigenNear(centre(expected.cameras, 0), 1e-9));
    EXPECT_THAT(centre(moved.cameras, 3), EigenNear(centre(b.cameras, 3), 0.0));
    EXPECT_THAT(moved.tracks.tracks[4].p3, EigenNear(expected.tracks.tracks[4].p3, 1e-9));
    EXPECT_THAT(gcps.controlPoints[0].p3, EigenNear(expected.truePoints[0], 1e-9));
}

TEST(ScaleFixing, GpsPairScalesAndShiftsOntoTheGeotags)
{
    auto b = makeSyntheticBlock();
    const zomra::ProcCoordConverter conv;
    // Geotags at twice the distance, shifted.
    b.cameras[0].setXyzPos(centre(b.cameras, 0) + Eigen::Vector3d(10, 0, 0));
    b.cameras[1].setXyzPos(centre(b.cameras, 0) + Eigen::Vector3d(10, 0, 0) +
                           2.0 * (centre(b.cameras, 1) - centre(b.cameras, 0)));
    Eigen::Vector3d g0, g1;
    conv.out2proc(b.cameras[0].xyzPos, g0);
    conv.out2proc(b.cameras[1].xyzPos, g1);
    // The first call scales (about the origin) and shifts by the offset of
    // the first camera measured before scaling; the second call removes
    // the shift that remains.
    InitialProcessing::fixScaleTranslationGPSPair(b.cameras, b.tracks, {0, 1}, conv);
    EXPECT_NEAR((centre(b.cameras, 1) - centre(b.cameras, 0)).norm(), (g1 - g0).norm(), 1e-9);
    InitialProcessing::fixScaleTranslationGPSPair(b.cameras, b.tracks, {0, 1}, conv);
    EXPECT_THAT(centre(b.cameras, 0), EigenNear(g0, 1e-9));
    EXPECT_THAT(centre(b.cameras, 1), EigenNear(g1, 1e-9));
    // Already matching: nothing moves.
    const auto before = b.tracks.tracks[0].p3;
    InitialProcessing::fixScaleTranslationGPSPair(b.cameras, b.tracks, {0, 1}, conv);
    EXPECT_EQ(b.tracks.tracks[0].p3, before);
}

TEST(ScaleFixing, CovarianceFrameNormalisesTheListedCameras)
{
    auto b = makeSyntheticBlock();
    const std::vector<int> listed = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Eigen::Vector3d outside = centre(b.cameras, 11);
    const Eigen::Vector3d track0 = b.tracks.tracks[0].p3;
    InitialProcessing::fixScaleCov(b.cameras, listed, b.tracks, 10.0, -1.0, false, false);
    Eigen::Vector3d mean;
    Eigen::Matrix3d cov;
    InitialProcessing::computeMeanCovCameras(b.cameras, listed, mean, cov);
    EXPECT_THAT(mean, EigenNear(Eigen::Vector3d::Zero(), 1e-9));
    EXPECT_NEAR(std::sqrt(cov.trace()), 100.0, 1e-6);
    EXPECT_TRUE(cov.isDiagonal(1e-6));
    EXPECT_EQ(centre(b.cameras, 11), outside);
    EXPECT_NE(b.tracks.tracks[0].p3, track0);

    // Within the tolerance nothing changes.
    const auto again = b.tracks.tracks[0].p3;
    InitialProcessing::fixScaleCov(b.cameras, listed, b.tracks, 10.0, 0.2, true, false);
    EXPECT_EQ(b.tracks.tracks[0].p3, again);
}

TEST(ScaleFixing, UpDirectionFollowsAHalfTurn)
{
    auto b = makeSyntheticBlock();
    const bool up = InitialProcessing::isUpDirection(b.cameras, false);
    RotationMatrix half;
    half.set(M_PI, 0.0, 0.0);
    InitialProcessing::transform(b.tracks, b.cameras, RigidTransform3D(half, Eigen::Vector3d::Zero(), 1.0));
    EXPECT_NE(InitialProcessing::isUpDirection(b.cameras, false), up);
    // The up check leaves the cameras looking the way they counted as up.
    InitialProcessing::fixScaleCov(b.cameras, {}, b.tracks, 10.0, -1.0, true, false);
    EXPECT_TRUE(InitialProcessing::isUpDirection(b.cameras, false));
    zomra::CameraImageVector none;
    EXPECT_TRUE(InitialProcessing::isUpDirection(none, true));
}

TEST(ScaleFixing, AreasAndMeans)
{
    zomra::PointTrackControlVector gcps;
    Eigen::Vector3d mn, mx;
    InitialProcessing::gcpArea(gcps, 0, mn, mx);
    EXPECT_EQ(mn.x(), std::numeric_limits<double>::max());
    EXPECT_EQ(mx.z(), -std::numeric_limits<double>::max());
    zomra::PointTrackControl p2d, p3d, tie;
    p2d.type = zomra::GCP_2D;
    p2d.xyz = Eigen::Vector3d(-5, 1, -100);
    p3d.type = zomra::GCP_3D;
    p3d.xyz = Eigen::Vector3d(5, 2, 3);
    tie.type = zomra::MANUAL_TIE_POINT;
    tie.xyz = Eigen::Vector3d(100, 100, 100);
    gcps.controlPoints = {p2d, p3d, tie};
    InitialProcessing::gcpArea(gcps, 0, mn, mx);
    EXPECT_THAT(mn, EigenNear(Eigen::Vector3d(-5, 1, 3), 0.0));
    EXPECT_THAT(mx, EigenNear(Eigen::Vector3d(5, 2, 3), 0.0));

    zomra::PointTrackStructVector raw(2);
    EXPECT_EQ(InitialProcessing::computeMeanFeatureScale(raw), 0.0);
    raw[0].points.resize(2);
    raw[0].points[0].scale = 2.0;
    raw[0].points[1].scale = 4.0;
    raw[1].points.resize(1);
    raw[1].points[0].scale = 6.0;
    EXPECT_DOUBLE_EQ(InitialProcessing::computeMeanFeatureScale(raw), 4.0);
}

namespace {

// A project in UTM 32N with geotags on a 100 m square and GCPs at `gcps`.
zomra::Inputs areaProject(const std::vector<Eigen::Vector2d>& gcps)
{
    zomra::Inputs in;
    const zomra::geo::CoordSystem utm(32, true, zomra::geo::VerticalDef(zomra::geo::AltGeoidHeight, 0.0));
    in.imgCS = utm;
    in.gcpCS = utm;
    in.outCS = zomra::geo::OutCoordSystem(utm, Eigen::Vector3d::Zero());
    const Eigen::Vector3d origin(537000.0, 5238000.0, 400.0);
    zomra::CameraData camera;
    camera.id = 1;
    camera.params.name = QStringLiteral("cam");
    camera.params.width = 400;
    camera.params.height = 300;
    camera.params.ppx = 200;
    camera.params.ppy = 150;
    camera.params.pixelSize = 2.0;
    camera.params.perspective.focalLengthPx = 2000;
    camera.params.source = zomra::CameraSourceExif;
    in.cameras[1] = camera;
    for (const Eigen::Vector2d& c : {Eigen::Vector2d(0, 0), Eigen::Vector2d(100, 0), Eigen::Vector2d(0, 100),
                                     Eigen::Vector2d(100, 100)}) {
        zomra::InputImage img = velkad::test::image(QStringLiteral("/img/%1_%2.jpg").arg(c.x()).arg(c.y()), 1);
        img.group = QStringLiteral("rgb");
        img.geo.xyz = origin + Eigen::Vector3d(c.x(), c.y(), 0.0);
        img.geo.accXY = 5.0;
        img.geo.accZ = 10.0;
        in.images.push_back(img);
    }
    std::uint64_t id = 1;
    for (const Eigen::Vector2d& g : gcps) {
        in.gcps[id] = velkad::test::point(QStringLiteral("G%1").arg(id), id, zomra::GCP_3D,
                                         origin + Eigen::Vector3d(g.x(), g.y(), 0.0));
        ++id;
    }
    return in;
}

} // namespace

TEST(ScaleFixing, CommonGcpAndGeotagAreas)
{
    struct Case
    {
        const char* what;
        std::vector<Eigen::Vector2d> gcps;
        bool common;
    };
    const Case cases[] = {
        {"a GCP strictly inside", {{50, 50}}, true},
        {"overlapping boxes", {{80, 80}, {150, 150}}, true},
        {"disjoint boxes", {{300, 300}, {400, 400}}, false},
        {"GCP box ten times larger", {{-100, -100}, {216.3, 216.3}}, false},
        {"GCP box a little larger", {{-10, -10}, {110, 110}}, true},
        {"equal boxes, GCPs on the corners", {{0, 0}, {100, 100}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InitialProcessing::checkCommonGcpAndGpsAreas(areaProject(c.gcps), false), c.common);
    }
    // Nothing marked on two images: nothing to compare.
    EXPECT_TRUE(InitialProcessing::checkCommonGcpAndGpsAreas(areaProject({{300, 300}, {400, 400}}), true));
}
