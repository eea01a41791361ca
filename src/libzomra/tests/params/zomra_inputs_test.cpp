// The project inputs: images, unique names, control points, rigs, groups,
// geotag counts and repairs, user objects, and the project coordinate systems
// on top of the converter.

#include "libzomra/params/zomra_inputs.h"
#include "InputsFixtures.h"
#include <velkad/test/CoordFixtures.h>
#include <velkad/test/LogCapture.h>

#include <zomra/file/File.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/model/UserObject.h>
#include <zomra/model/Validity.h>

#include <velkad/test/TestSupport.h>

#include <cfloat>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace zomra;
using velkad::test::EigenNear;
using velkad::test::arbitrary;

namespace {

const std::uint64_t kNone = kNoCameraId;

geo::CoordSystem utm32n() { return geo::CoordSystem(32, true, geo::VerticalDef(geo::AltGeoidHeight, 0.0)); }

geo::SystemDef defOf(const geo::CoordSystem& cs) { return geo::SystemDef(cs.wkt(), cs.vertDef(), -1, -1); }

using velkad::test::LogCapture;

using velkad::test::image;
using velkad::test::point;
using velkad::test::wgsImage;

// Five images about 50 m apart around 47.3 N, 9.5 E (UTM zone 32N).
Inputs utmProject()
{
    Inputs in;
    for (int k = 0; k < 5; ++k)
        in.addImage(wgsImage(QString("/p/img%1.jpg").arg(k), {420.0 + k, 47.3 + 0.0005 * k, 9.5 - 0.0004 * k}));
    return in;
}

// --- images -------------------------------------------------------------------

TEST(InputsImages, AddImageRefusesExactDuplicatePaths)
{
    Inputs in;
    EXPECT_TRUE(in.addImage(image("/d/a.JPG")));
    EXPECT_TRUE(in.addImage(image("/d/A.JPG"))); // letter case counts
    EXPECT_FALSE(in.addImage(image("/d/a.JPG")));
    EXPECT_EQ(in.images.size(), 2u);
    EXPECT_EQ(in.image(1).path, "/d/A.JPG");
    EXPECT_THROW(in.image(2), std::out_of_range);
}

TEST(InputsImages, UniqueNameTable)
{
    struct Case {
        QStringList paths;
        std::uint64_t index;
        const char* expected;
    };
    const Case cases[] = {
        {{"/d/p/a.b/IMG.1.JPG", "/d/p/c/x.jpg"}, 0, "a_b_IMG_1"},
        {{"/d/p/a.b/IMG.1.JPG"}, 0, "IMG_1"}, // the image's own directory is the base
        {{"/d/a/IMG_0001.JPG", "/d/b/IMG_0001.JPG"}, 1, "b_IMG_0001"},
        {{"/d/a:b*c<d>e|f?g\"h.tif", "/d/z.tif"}, 0, "a_b_c_d_e_f_g_h"},
        {{"/d/w\\v.tif"}, 0, "w_v"},
        {{"/d/_x.jpg"}, 0, "x"},   // one leading "_" is dropped
        {{"/d/__x.jpg"}, 0, "_x"}, // only one
        {{"/d/IMG.JPG.JPG"}, 0, "IMG_JPG"},
        {{"/d/README"}, 0, "README"},
        {{"/d/s/.hidden", "/d/t.png"}, 0, "s__hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(", ").toStdString());
        Inputs in;
        for (const QString& p : c.paths)
            ASSERT_TRUE(in.addImage(image(p)));
        EXPECT_EQ(in.imageUniqueName(c.index), c.expected);
    }
}

TEST(InputsImages, UniqueNameFollowsTheImageSet)
{
    Inputs in;
    EXPECT_EQ(in.baseDir(), "");
    EXPECT_THROW(in.imageUniqueName(0), std::out_of_range);
    in.addImage(image("/d/p/a/x.jpg"));
    EXPECT_EQ(in.imageUniqueName(0), "x");
    in.addImage(image("/d/p/b/y.jpg")); // the base moves up
    EXPECT_EQ(in.baseDir(), "/d/p");
    EXPECT_EQ(in.imageUniqueName(0), "a_x");
    in.image(1).setPath("/e/y.jpg"); // changed in place: cached until reset
    EXPECT_EQ(in.baseDir(), "/d/p");
    in.resetBaseDirCache();
    EXPECT_EQ(in.baseDir(), "/");
    EXPECT_EQ(in.imageUniqueName(0), "d_p_a_x");
    EXPECT_THROW(in.imageUniqueName(2), std::out_of_range);
}

// --- control points ---------------------------------------------------------------

TEST(InputsGcps, AddGcpSettlesClashes)
{
    struct Case {
        const char* what;
        std::vector<Gcp> existing;
        Gcp added;
        std::uint64_t id;
        const char* label;
    };
    const Case cases[] = {
        {"no label, GCP", {}, point("", 0), 0, "gcp1"},
        {"no label, tie point", {}, point("", 4, MANUAL_TIE_POINT), 4, "mtp5"},
        {"label in use", {point("A", 0), point("A_3", 1)}, point("A", 2), 2, "A_4"},
        {"any label containing it counts", {point("A", 0), point("A_3", 1), point("BA_7", 2)}, point("A", 3), 3,
         "A_8"},
        {"id in use, other label", {point("A", 0), point("B", 5)}, point("C", 0), 6, "C"},
        {"id and label in use, empty label made from the new id", {point("gcp1", 0)}, point("", 0), 1, "gcp2"},
        // A suffix that is no number does not fail the call.
        {"non-numeric suffix", {point("A", 0), point("A_top", 1)}, point("A", 2), 2, "A_1"},
        // The last point's number need not be the largest: still unique.
        {"last number not the largest", {point("A", 0), point("A_5", 1), point("A_4", 2)}, point("A", 3), 3,
         "A_6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        for (const Gcp& g : c.existing)
            in.gcps[g.id] = g;
        Gcp stored;
        EXPECT_TRUE(in.addGCP(c.added, stored));
        EXPECT_EQ(stored.id, c.id);
        EXPECT_EQ(stored.label, c.label);
        ASSERT_TRUE(in.gcps.contains(c.id));
        EXPECT_EQ(in.gcps.at(c.id), stored);
        EXPECT_EQ(in.gcps.size(), c.existing.size() + 1);
    }

    // The same id and label: taken as the stored point, nothing changes.
    Inputs in;
    in.gcps[3] = point("P", 3, GCP_3D, {1, 2, 3});
    Gcp stored;
    EXPECT_TRUE(in.addGCP(point("P", 3, GCP_2D, {9, 9, 9}), stored));
    EXPECT_EQ(stored, point("P", 3, GCP_3D, {1, 2, 3}));
    EXPECT_EQ(in.gcps.size(), 1u);
    EXPECT_EQ(in.gcps.at(3).type, GCP_3D);
}

TEST(InputsGcps, ReplaceByIdKeepsLabelsUnique)
{
    Inputs in;
    in.gcps[1] = point("A", 1);
    in.gcps[2] = point("B", 2);
    EXPECT_TRUE(in.replaceGCPbyId(point("B", 1, GCP_2D, {4, 5, 6})));
    EXPECT_EQ(in.gcps.at(1).label, "A"); // B is taken
    EXPECT_EQ(in.gcps.at(1).type, GCP_2D);
    EXPECT_EQ(in.gcps.at(1).position, Eigen::Vector3d(4, 5, 6));
    EXPECT_TRUE(in.replaceGCPbyId(point("C", 1)));
    EXPECT_EQ(in.gcps.at(1).label, "C");
    EXPECT_FALSE(in.replaceGCPbyId(point("D", 7)));
    EXPECT_EQ(in.gcps.size(), 2u);
}

TEST(InputsGcps, ValidateMarksDropsMarksOutsideTheImage)
{
    Inputs in;
    CameraData cam;
    cam.params.width = 4000;
    cam.params.height = 3000;
    const std::uint64_t id = in.addCamera(cam);
    InputImage sized = image("/d/a.jpg", id);
    sized.marks = {{1, GcpOnImage(1, 4000.0, 10.0, 1.0)},  {2, GcpOnImage(2, 4000.001, 10.0, 1.0)},
                   {3, GcpOnImage(3, -0.5, 5.0, 1.0)},     {4, GcpOnImage(4, 10.0, 3000.0, 1.0)},
                   {5, GcpOnImage(5, 0.0, 0.0, 1.0)},      {6, GcpOnImage(6, 10.0, 3000.5, 1.0)}};
    InputImage unsized = image("/d/b.jpg"); // no camera model: no size to test against
    unsized.marks = {{1, GcpOnImage(1, -100.0, 1e9, 1.0)}};
    in.addImage(sized);
    in.addImage(unsized);

    LogCapture capture;
    in.validateIGCPs();
    std::vector<std::uint64_t> kept;
    for (const auto& m : in.image(0).marks)
        kept.push_back(m.first);
    EXPECT_EQ(kept, (std::vector<std::uint64_t>{1, 4, 5}));
    EXPECT_EQ(in.image(1).marks.size(), 1u);
    EXPECT_EQ(capture.messages(log::warning),
              (QStringList{"Invalid IGCP : 2 4000 10", "Invalid IGCP : 3 -0.5 5", "Invalid IGCP : 6 10 3000.5"}));
}

TEST(InputsGcps, GeotagsOfGcpsFollowTheirSystem)
{
    const Eigen::Vector3d utm(537799.454676, 5238624.111181, 420.0);
    const Eigen::Vector3d wgs(420.0, 47.3, 9.5);

    Inputs in;
    in.gcpCS = utm32n();
    in.gcps[0] = Gcp("surveyed", utm, Eigen::Vector3d::Zero(), GCP_3D, 0.02, 0.02, 0);
    in.gcps[1] = Gcp("wgs only", Eigen::Vector3d::Zero(), wgs, GCP_3D, 0.02, 0.02, 1);
    in.updateGcpsGeotags();
    EXPECT_THAT(in.gcps.at(0).wgs84Position, EigenNear(wgs, 1e-8));
    EXPECT_THAT(in.gcps.at(1).position, EigenNear(utm, 1e-5));
    EXPECT_EQ(in.gcps.at(0).position, utm);

    Inputs geographic;
    geographic.gcps[0] = Gcp("g", Eigen::Vector3d::Zero(), wgs, GCP_3D, 0.02, 0.02, 0);
    geographic.updateGcpsGeotags();
    EXPECT_EQ(geographic.gcps.at(0).position, Eigen::Vector3d(47.3, 9.5, 420.0));
    EXPECT_EQ(geographic.gcps.at(0).wgs84Position, wgs);

    Inputs local;
    local.gcpCS = arbitrary(geo::UnitMeter);
    local.gcps[0] = Gcp("l", utm, wgs, GCP_3D, 0.02, 0.02, 0);
    local.updateGcpsGeotags();
    EXPECT_EQ(local.gcps.at(0).wgs84Position, Eigen::Vector3d::Zero());
    EXPECT_EQ(local.gcps.at(0).position, utm);
}

// --- rigs ---------------------------------------------------------------------------

TEST(InputsRig, CameraIdAndIndexByPosition)
{
    // Four positions, the reference camera (id 12) at position 2; the
    // secondary camera with id 11 is disabled.
    Rig rig;
    rig.refIndex = 2;
    rig.refCamera.id = 12;
    for (std::uint64_t id : {10, 11, 13}) {
        SecRigCamera<RigCameraAttr> cam;
        cam.attr.id = id;
        cam.attr.enabled = id != 11;
        rig.secCameras.push_back(cam);
    }
    struct Case {
        std::uint64_t position;
        std::uint64_t id;
    };
    for (const Case& c : {Case{0, 10}, Case{1, 11}, Case{2, 12}, Case{3, 13}, Case{4, kNone}, Case{kNone, kNone}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(rig.cameraId(c.position), c.id);
    }
    struct IndexCase {
        std::uint64_t id;
        std::int64_t position;
    };
    for (const IndexCase& c : {IndexCase{10, 0}, IndexCase{11, -1}, IndexCase{12, 2}, IndexCase{13, 3},
                               IndexCase{99, -1}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(rig.cameraIndex(c.id), c.position);
    }

    // Only a reference camera.
    Rig single;
    single.refCamera.id = 7;
    EXPECT_EQ(single.cameraId(0), 7u);
    EXPECT_EQ(single.cameraId(1), kNone);
    EXPECT_EQ(single.cameraIndex(7), 0);

    // A reference position beyond the cameras (a damaged file): no throw.
    Rig damaged = single;
    damaged.refIndex = 5;
    damaged.secCameras.resize(1);
    damaged.secCameras[0].attr.id = 8;
    EXPECT_EQ(damaged.cameraId(0), 8u);
    EXPECT_EQ(damaged.cameraId(1), kNone);
    EXPECT_EQ(damaged.cameraIndex(8), 0);
}

TEST(Inputs, ClearKeepsRigsAndEmptiesTheRest)
{
    Inputs in = utmProject();
    in.addCamera(CameraData());
    in.addGCP(point("A", 0));
    in.objects.add(std::make_shared<ClippingBox>("box"));
    in.addCameraRig(Rig("rig", RigDetectionMetadata));
    in.imgCS = utm32n();
    in.outFixed = true;
    ASSERT_FALSE(in.baseDir().isEmpty());
    in.clear();
    EXPECT_TRUE(in.images.empty());
    EXPECT_TRUE(in.cameras.empty());
    EXPECT_TRUE(in.gcps.empty());
    EXPECT_TRUE(in.objects.empty());
    EXPECT_EQ(in.rigs.size(), 1u);
    EXPECT_TRUE(in.imgCS.isWGS84());
    EXPECT_TRUE(in.outCS.isArbitraryCS());
    EXPECT_FALSE(in.outFixed);
    EXPECT_EQ(in.baseDir(), "");
}

// --- groups ----------------------------------------------------------------------------

TEST(InputsGroups, GroupNameRule)
{
    struct Case {
        const char* name;
        bool invalid;
    };
    for (const Case& c : {Case{"", true}, Case{"1a", true}, Case{"9", true}, Case{"(x)", true}, Case{")x", true},
                          Case{".x", true}, Case{"a1", false}, Case{"x(", false}, Case{" 1", false},
                          Case{"group1", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Inputs::invalidGroupName(c.name), c.invalid);
    }

    Inputs in;
    for (const char* g : {"RGB", "RGB", "2nd", "", "NIR"}) {
        InputImage img = image(QString("/d/%1.tif").arg(in.images.size()));
        img.group = g;
        in.addImage(img);
    }
    EXPECT_EQ(in.groups(), (QStringList{"RGB", "2nd", "", "NIR"}));
    QString name = "untouched";
    EXPECT_TRUE(in.hasInvalidGroupName(name));
    EXPECT_EQ(name, "2nd");

    Inputs valid;
    InputImage img = image("/d/a.tif");
    img.group = "RGB";
    valid.addImage(img);
    name = "untouched";
    EXPECT_FALSE(valid.hasInvalidGroupName(name));
    EXPECT_EQ(name, "untouched");
}

TEST(InputsGroups, DefaultGroupNames)
{
    struct Img {
        const char* group;
        DataType type;
        int camera; // index into the cameras below
    };
    // Cameras: 0 RGB, 1 four bands, 2 one NIR band (plus a garbage band),
    // 3 another single NIR band.
    auto makeInputs = [](const std::vector<Img>& imgs) {
        Inputs in;
        std::vector<std::uint64_t> ids;
        bands_t four = band::makeStdBands({"Green", "Red", "RedEdge", "NIR"});
        bands_t nir = band::makeBands("NIR", 790.0, 40.0, 2);
        bands_t nir2 = band::makeBands("NIR", 850.0, 40.0, 1);
        for (const bands_t& b : {band::makeRGBBands(), four, nir, nir2}) {
            CameraData cam;
            cam.bands = b;
            ids.push_back(in.addCamera(cam));
        }
        for (const Img& i : imgs) {
            InputImage img = image(QString("/d/%1.tif").arg(in.images.size()), ids[i.camera]);
            img.group = i.group;
            img.exif.dataType = i.type;
            in.addImage(img);
        }
        return in;
    };
    struct Case {
        const char* what;
        std::vector<Img> images;
        QStringList expected; // the group of each image after naming
    };
    const Case cases[] = {
        {"three unnamed groups are numbered",
         {{"", DByte, 0}, {"", DUInt16, 0}, {"", DFloat32, 0}, {"", DByte, 0}},
         {"group1", "group2", "group3", "group1"}},
        {"an unnamed group equal to group1 joins it",
         {{"group1", DByte, 0}, {"", DByte, 0}},
         {"group1", "group1"}},
        {"an unnamed group unlike group1 takes the next number",
         {{"group1", DByte, 0}, {"", DUInt16, 0}},
         {"group1", "group2"}},
        {"names differing in case are both numbered",
         {{"RGB", DByte, 0}, {"rgb", DByte, 1}},
         {"RGB1", "rgb2"}},
        {"a single real band names the group", {{"", DUInt16, 2}}, {"NIR"}},
        {"two single-band groups of the same name are numbered",
         {{"", DUInt16, 2}, {"", DUInt16, 3}},
         {"NIR1", "NIR2"}},
        {"distinct names stay", {{"RGB", DByte, 0}, {"multi", DUInt16, 1}}, {"RGB", "multi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in = makeInputs(c.images);
        in.setDefaultGroups();
        QStringList got;
        for (const InputImage& img : in.images)
            got << img.group;
        EXPECT_EQ(got, c.expected);
    }
}

// --- counts and geotags -------------------------------------------------------------

TEST(InputsCounts, EnabledAndGeotaggedImages)
{
    struct Img {
        bool enabled;
        bool geotagged;
        bool oriented;
    };
    struct Case {
        const char* what;
        std::vector<Img> images;
        std::uint64_t enabled, geotagged, enabledGeotagged;
        bool enough, planar, gpsAndImu;
    };
    const Img on{true, true, true}, onNoGeo{true, false, false}, onNoOri{true, true, false},
        off{false, true, false}, offNoGeo{false, false, false};
    const Case cases[] = {
        {"no images", {}, 0, 0, 0, false, false, true},
        {"two enabled are not enough", {on, on, off, off, off}, 2, 5, 2, false, false, true},
        {"three enabled are enough", {onNoGeo, onNoGeo, onNoGeo}, 3, 0, 0, true, false, false},
        {"3 of 4 geotagged: planar", {on, on, on, onNoGeo}, 4, 3, 3, true, true, false},
        {"3 of 5 geotagged: not planar", {on, on, on, onNoGeo, onNoGeo}, 5, 3, 3, true, false, false},
        {"disabled images are ignored", {on, on, on, offNoGeo}, 3, 3, 3, true, true, true},
        {"an enabled image without orientation", {on, on, onNoOri}, 3, 3, 3, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        for (const Img& i : c.images) {
            InputImage img = image(QString("/d/%1.jpg").arg(in.images.size()));
            if (i.geotagged)
                img = wgsImage(img.path, {100.0, 47.0, 9.0 + 0.001 * in.images.size()});
            if (i.oriented)
                img.geo.ypr.reset(10.0, 0.0, 0.0, UnitDegrees);
            img.enabled = i.enabled;
            in.addImage(img);
        }
        EXPECT_EQ(in.noEnabledImages(), c.enabled);
        EXPECT_EQ(in.noGeotaggedImages(), c.geotagged);
        EXPECT_EQ(in.noEnabledGeotaggedImages(), c.enabledGeotagged);
        EXPECT_EQ(in.enoughEnabledImages(), c.enough);
        EXPECT_EQ(in.enoughEnabledGeotaggedImagesForPlanar(), c.planar);
        EXPECT_EQ(in.allEnabledImagesHaveGpsAndImu(), c.gpsAndImu);
    }

    // In any image system but WGS84 the image-system position decides.
    Inputs projected;
    InputImage xyzOnly = image("/d/a.jpg");
    xyzOnly.geo.xyz = Eigen::Vector3d(537000.0, 5238000.0, 400.0);
    projected.addImage(xyzOnly);
    projected.addImage(wgsImage("/d/b.jpg", {0.0, 0.0, 0.0}));
    EXPECT_EQ(projected.noGeotaggedImages(), 0u);
    projected.imgCS = utm32n();
    EXPECT_EQ(projected.noGeotaggedImages(), 1u);
    EXPECT_TRUE(projected.isGeotagged(0));
    EXPECT_FALSE(projected.isGeotagged(1));
    EXPECT_THROW(projected.isGeotagged(2), std::out_of_range);
}

TEST(InputsGeotags, ImageGeotagsFollowTheImageSystem)
{
    const Eigen::Vector3d wgs(420.0, 47.3, 9.5);
    const Eigen::Vector3d utm(537799.454676, 5238624.111181, 420.0);

    Inputs geographic;
    InputImage a = image("/d/a.jpg");
    a.geo.gps = wgs;
    geographic.addImage(a);
    geographic.updateImageGeotags();
    EXPECT_EQ(geographic.image(0).geo.xyz, Eigen::Vector3d(47.3, 9.5, 420.0));
    EXPECT_EQ(geographic.image(0).geo.gps, wgs);

    Inputs projected;
    projected.imgCS = utm32n();
    InputImage b = image("/d/b.jpg");
    b.geo.xyz = utm;
    projected.addImage(b);
    projected.updateImageGeotags();
    EXPECT_THAT(projected.image(0).geo.gps, EigenNear(wgs, 1e-8));

    Inputs local;
    local.imgCS = arbitrary(geo::UnitMeter);
    InputImage c = image("/d/c.jpg");
    c.geo.xyz = utm;
    c.geo.gps = wgs;
    local.addImage(c);
    local.updateImageGeotags();
    EXPECT_EQ(local.image(0).geo.gps, Eigen::Vector3d::Zero());
    EXPECT_EQ(local.image(0).geo.xyz, utm);
}

TEST(InputsGeotags, FixGeotagsRepairsKnownFaults)
{
    const Eigen::Vector3d spot(500000.0, 5000000.0, 100.0);
    auto at = [](std::uint64_t camera, const Eigen::Vector3d& xyz) {
        static int n = 0;
        InputImage img = image(QString("/d/%1.jpg").arg(n++), camera);
        img.geo.xyz = xyz;
        img.geo.accXY = 5.0;
        img.geo.accZ = 10.0;
        return img;
    };
    auto phantom = [&](std::uint64_t camera, const char* exifId) {
        InputImage img = at(camera, spot + Eigen::Vector3d(1000.0 * camera, 0.0, 0.0));
        img.exif.model = " PHANTOM VISION FC200 ";
        img.exif.cameraId = ExifID(exifId);
        img.exif.altitude = 0.0;
        return img;
    };
    auto build = [&] {
        Inputs in;
        in.imgCS = utm32n();
        // Camera 1: five images within a centimetre of one spot (4/5 = 0.8).
        for (int k = 0; k < 5; ++k)
            in.addImage(at(1, spot + Eigen::Vector3d(0.001 * k, 0.0, 0.0)));
        // Camera 2: four at one spot (3/4 = 0.75) and one elsewhere.
        for (int k = 0; k < 4; ++k)
            in.addImage(at(2, spot));
        in.addImage(at(2, spot + Eigen::Vector3d(50.0, 0.0, 0.0)));
        // Camera 3: a single image; camera 4: no horizontal position.
        in.addImage(at(3, spot));
        in.addImage(at(4, Eigen::Vector3d(0.0, 0.0, 100.0)));
        // Camera 5: the unset position is not counted; its z is unknown.
        in.addImage(at(5, Eigen::Vector3d(0.0, 0.0, kNoAltitude)));
        in.addImage(at(5, Eigen::Vector3d(spot.x() + 10.0, spot.y(), kNoAltitude)));
        // Cameras 6 and 7: zero altitudes of the drone camera.
        in.addImage(phantom(6, "PHANTOMVISIONFC200_5.0_2304x1728"));
        in.addImage(phantom(7, "PHANTOMVISIONFC200_5.0_9999x9999"));
        return in;
    };

    Inputs in = build();
    const auto result = in.fixGeotags(false);
    using R = Inputs::FixGeotagReason;
    EXPECT_EQ(result, (std::map<std::uint64_t, R>{{1, Inputs::REPEATED_POSITION},
                                                   {4, Inputs::NO_HORIZONTAL_POSITION},
                                                   {5, Inputs::NO_HORIZONTAL_POSITION},
                                                   {7, Inputs::IMPRECISE_ALTITUDE_OTHER_CAMERA}}));
    for (const InputImage& img : in.images) {
        SCOPED_TRACE(img.path.toStdString());
        if (img.cameraId == 1) {
            EXPECT_EQ(img.geo.xyz, Eigen::Vector3d::Zero());
            EXPECT_EQ(img.geo.gps, Eigen::Vector3d::Zero());
        } else if (img.cameraId != 4 && img.cameraId != 5) {
            EXPECT_TRUE(xyzValid(img.geo.xyz));
        }
        const double accXY = img.cameraId == 7 ? 50.0 : 5.0;
        const double accZ = img.cameraId == 7 ? 50.0 : img.cameraId == 5 ? DBL_MAX : 10.0;
        EXPECT_EQ(img.geo.accXY, accXY);
        EXPECT_EQ(img.geo.accZ, accZ);
    }

    // Forced, the known camera is repaired too; in feet, 50 m in feet.
    Inputs forced = build();
    forced.imgCS.setLinearUnit(geo::UnitFootUS);
    const auto forcedResult = forced.fixGeotags(true);
    EXPECT_EQ(forcedResult.at(6), Inputs::IMPRECISE_ALTITUDE_KNOWN_CAMERA);
    EXPECT_NEAR(forced.images[forced.images.size() - 2].geo.accXY, 50.0 * 3937.0 / 1200.0, 1e-9);
}

// --- camera models --------------------------------------------------------------------

TEST(InputsCameras, ModelsOfImagesAndKnownSizes)
{
    Inputs in;
    struct Cam {
        const char* name;
        std::uint64_t width, height;
        std::uint64_t expectedWidth, expectedHeight;
    };
    const Cam cams[] = {
        {"PHANTOMVISIONFC200_5.0_4608x3456", 4000, 0, 4000, 3456},
        {"PHANTOMVISIONFC200_5.0_3456x4608", 0, 0, 3456, 4608},
        {"PHANTOMVISIONFC200_5.0_1728x2304", 0, 7, 1728, 7},
        {"PHANTOMVISIONFC200_5.0_2304x1728", 0, 0, 2304, 1728},
        {"PHANTOMVISIONFC200_5.0_2304x1729", 0, 0, 0, 0},
    };
    std::vector<std::uint64_t> ids;
    for (const Cam& c : cams) {
        CameraData cam;
        cam.setName(c.name);
        cam.params.width = c.width;
        cam.params.height = c.height;
        ids.push_back(in.addCamera(cam));
    }
    in.validateCamerasFromApp();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        SCOPED_TRACE(cams[k].name);
        EXPECT_EQ(in.cameras.at(ids[k]).params.width, cams[k].expectedWidth);
        EXPECT_EQ(in.cameras.at(ids[k]).params.height, cams[k].expectedHeight);
    }

    in.addImage(image("/d/a.jpg", ids[1]));
    in.addImage(image("/d/b.jpg", 12345)); // names no model
    EXPECT_EQ(in.camera(0).name(), "PHANTOMVISIONFC200_5.0_3456x4608");
    EXPECT_TRUE(in.camera(1).empty());
    EXPECT_THROW(in.camera(2), std::out_of_range);
}

TEST(InputsSensefly, RecognisedByNameMakeOrModel)
{
    struct Case {
        const char* name;
        const char* make;
        const char* model;
        bool sensefly;
    };
    for (const Case& c : {Case{"", "  SENSEFLY ", "S.O.D.A.", true}, Case{" eBee ", "", "", true},
                          Case{"", "", "ebee", true}, Case{"", "", "SwingletCam", true},
                          Case{"eBee X", "Other", "", false}, Case{"", "", "", false},
                          Case{"", "senseFly SA", "", false}}) {
        SCOPED_TRACE(c.make);
        ExifInfo exif;
        exif.name = c.name;
        exif.make = c.make;
        exif.model = c.model;
        EXPECT_EQ(sensefly::isExifFromSensefly(exif), c.sensefly);
    }
}

// --- user objects ---------------------------------------------------------------------

TEST(InputsObjects, LinestripsFollowTheirControlPoints)
{
    Inputs in;
    in.gcpCS = utm32n();
    in.outCS = geo::OutCoordSystem(utm32n(), Eigen::Vector3d(537000.0, 5238000.0, 400.0));
    in.gcps[5] = Gcp("t5", {537010.0, 5238020.0, 405.0}, Eigen::Vector3d::Zero(), MANUAL_TIE_POINT, 0.02, 0.02, 5);
    in.gcps[9] = Gcp("g9", {537030.0, 5238040.0, 395.0}, Eigen::Vector3d::Zero(), GCP_3D, 0.02, 0.02, 9);
    auto strip = std::make_shared<Linestrip>("line");
    for (std::uint64_t id : {5, 7, 9})
        strip->addPoint(id);
    const auto stripId = in.objects.add(strip);
    const auto boxId = in.objects.add(std::make_shared<ClippingBox>("box"));

    LogCapture capture;
    in.updateLinestripObjects();
    const auto updated = in.objects.find<Linestrip>(stripId);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->gcpIds(), (std::vector<std::uint64_t>{5, 9}));
    EXPECT_THAT(updated->point(0), EigenNear(Eigen::Vector3d(10.0, 20.0, 5.0), 1e-9));
    EXPECT_THAT(updated->point(1), EigenNear(Eigen::Vector3d(30.0, 40.0, -5.0), 1e-9));
    EXPECT_EQ(capture.messages(log::warning),
              QStringList{QString("Error loading linestrip vertex, gcpId = 7 linestripId = %1").arg(stripId)});
    EXPECT_TRUE(in.gcps.at(5).explicit3dPosition);
    EXPECT_TRUE(in.gcps.at(9).explicit3dPosition);
    EXPECT_EQ(strip->pointCount(), 3u); // the stored object was replaced, not changed
    EXPECT_EQ(in.objects.byInsertionOrder().at(1).first, boxId);
}

TEST(InputsObjects, ClippingBoxIsAddedOnce)
{
    Inputs in;
    in.outCS.offset = Eigen::Vector3d(1000.0, 2000.0, 0.0);
    in.updateClippingBox();
    in.updateClippingBox();
    const auto boxes = in.objects.findAll<ClippingBox>();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second->name(), "Clipping Box");
    ClippingBox::Parameters expected = ClippingBox::DEFAULT_COORDINATES;
    expected[0] += 1000.0;
    expected[1] += 2000.0;
    EXPECT_EQ(boxes[0].second->parameters(), expected);
}

// --- coordinate systems -----------------------------------------------------------------

TEST(InputsCoordSystems, UtmProjectRoundTrips)
{
    Inputs in = utmProject();
    in.recalcOutCS();
    bool north = false;
    ASSERT_EQ(in.outCS.getUTMzone(&north), 32);
    EXPECT_TRUE(north);
    EXPECT_EQ(in.getUTMzone(north), 32);
    EXPECT_EQ(in.siteCalibration.projCS().getUTMzone(), 32); // metricImgCS while disabled

    // The offset is the mean of the images in the output system, rounded.
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const InputImage& img : in.images) {
        Eigen::Vector3d p;
        ASSERT_TRUE(utm32n().fromWGS84(img.geo.gps, p));
        sum += p;
    }
    const Eigen::Vector3d mean = sum / 5.0;
    EXPECT_EQ(in.outCS.offset, Eigen::Vector3d(std::floor(mean.x() + 0.5), std::floor(mean.y() + 0.5),
                                               std::floor(mean.z() + 0.5)));

    // Processing frame <-> output <-> WGS84 for every image and the geotags'
    // own route.
    for (const InputImage& img : in.images) {
        SCOPED_TRACE(img.path.toStdString());
        Eigen::Vector3d out, proc, fromGeotag, back, wgs;
        ASSERT_TRUE(in.wgs842out(img.geo.gps, out));
        ASSERT_TRUE(in.img2out(img.geo, fromGeotag));
        EXPECT_THAT(fromGeotag, EigenNear(out, 1e-6));
        in.out2proc(out, proc);
        EXPECT_LT(proc.head<2>().norm(), 200.0); // near the origin of the processing frame
        in.proc2out(proc, back);
        ASSERT_TRUE(in.out2wgs84(back, wgs));
        EXPECT_THAT(wgs, EigenNear(img.geo.gps, 1e-6));
        EXPECT_NEAR(wgs[1], img.geo.gps[1], 1e-10);
    }
}

TEST(InputsCoordSystems, SetProcConvChoosesTheOutputSystem)
{
    const geo::SystemDef wgs84(QStringLiteral("WGS84"), geo::VerticalDef(), -1, -1);
    const geo::SystemDef utm33 = defOf(geo::CoordSystem(33, true));
    const geo::SystemDef none;

    struct Case {
        const char* what;
        bool georeferenced; // five geotagged images, else two
        geo::SystemDef out;
        int zone;           // of the output system; 0: arbitrary
    };
    const Case cases[] = {
        {"projected choice is kept", true, utm33, 33},
        {"geographic choice gives the UTM zone of the data", true, wgs84, 32},
        {"no choice gives the UTM zone of the data", true, none, 32},
        {"too few geotags give the arbitrary system", false, wgs84, 0},
        {"too few geotags keep a projected choice", false, utm33, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in = utmProject();
        if (!c.georeferenced)
            in.images.resize(2);
        EXPECT_TRUE(in.setProcConv(wgs84, none, c.out));
        EXPECT_EQ(in.outCS.getUTMzone(), c.zone);
        if (c.zone == 0) {
            EXPECT_TRUE(in.outCS.isArbitraryCS());
            EXPECT_TRUE(in.outCS.inMeters());
            EXPECT_EQ(in.outCS.offset, Eigen::Vector3d::Zero());
        } else {
            EXPECT_TRUE(in.outCS.valid());
        }
        EXPECT_TRUE(in.gcpCS.isWGS84()); // the GCP system follows the images
        EXPECT_TRUE(in.userGcpDef.wkt.isEmpty());
    }

    // A new vertical definition with the same image WKT; a GCP system of
    // its own is remembered as the user's choice.
    Inputs in = utmProject();
    const geo::SystemDef egm(in.imgCS.wkt(), geo::VerticalDef(geo::AltMslEgm96, 0.0), -1, -1);
    EXPECT_TRUE(in.setProcConv(egm, defOf(utm32n()), none));
    EXPECT_TRUE(in.imgCS.isWGS84());
    EXPECT_EQ(in.imgCS.vertDef().ref, geo::AltMslEgm96);
    EXPECT_EQ(in.gcpCS.getUTMzone(), 32);
    EXPECT_FALSE(in.userGcpDef.wkt.isEmpty());

    // While fixed, an output definition that makes no output system is
    // refused.
    Inputs fixed = utmProject();
    fixed.recalcOutCS();
    fixed.fixOutCS(fixed);
    EXPECT_FALSE(fixed.setProcConv(wgs84, none, none));
    EXPECT_EQ(fixed.outCS.getUTMzone(), 32);
}

TEST(InputsCoordSystems, ImageSystemChangeMovesTheGcpSystemWithoutGcps)
{
    Inputs in = utmProject();
    EXPECT_FALSE(in.setImgCS(geo::SystemDef()));
    EXPECT_FALSE(in.setImgCS(geo::SystemDef("not a system")));
    EXPECT_TRUE(in.imgCS.isWGS84());

    EXPECT_TRUE(in.setImgCS(defOf(utm32n())));
    EXPECT_EQ(in.imgCS.getUTMzone(), 32);
    EXPECT_EQ(in.gcpCS.getUTMzone(), 32);

    Inputs withGcps = utmProject();
    withGcps.addGCP(point("A", 0, GCP_3D, {1, 2, 3}));
    EXPECT_TRUE(withGcps.setImgCS(defOf(utm32n())));
    EXPECT_TRUE(withGcps.gcpCS.isWGS84());
}

TEST(InputsCoordSystems, ProposedOffset)
{
    auto local = [](const std::vector<Eigen::Vector3d>& imgs, const std::vector<Gcp>& points) {
        Inputs in;
        in.imgCS = arbitrary(geo::UnitMeter);
        in.gcpCS = in.imgCS;
        in.outCS = geo::OutCoordSystem(in.imgCS, Eigen::Vector3d::Zero());
        for (const Eigen::Vector3d& p : imgs) {
            InputImage img = image(QString("/d/%1.jpg").arg(in.images.size()));
            img.geo.xyz = p;
            in.addImage(img);
        }
        for (const Gcp& g : points)
            in.gcps[g.id] = g;
        return in;
    };
    Gcp checkInFeet = point("c", 1, CHECK_POINT, {10, 20, 30});
    struct Case {
        const char* what;
        Inputs in;
        Eigen::Vector3d expected;
    };
    Case cases[] = {
        {"mean plus one half, truncated toward zero", local({{100.4, -2.6, 7.5}}, {}), {100.0, -2.0, 8.0}},
        {"mean of images", local({{10, 10, 10}, {20, 30, 40}}, {}), {15.0, 20.0, 25.0}},
        {"GCPs win over images", local({{100, 100, 100}}, {point("g", 0, GCP_3D, {10, 20, 30})}), {10, 20, 30}},
        {"tie points do not count", local({{100, 100, 100}}, {point("t", 0, MANUAL_TIE_POINT, {10, 20, 30})}),
         {100, 100, 100}},
        {"far beyond 32 bits", local({{3.0e9 + 0.2, -3.0e9 - 0.6, 1.0}}, {}), {3.0e9, -3.0e9, 1.0}},
        {"nothing to average", local({}, {}), {0, 0, 0}},
        {"an unconverted check point does not count", local({{100.4, -2.6, 7.5}}, {checkInFeet}), {100, -2, 8}},
    };
    cases[6].in.gcpCS = arbitrary(geo::UnitFootUS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.in.calcXYZmean(c.in.images, c.in.gcps), c.expected);
    }

    // Disabled images do not count.
    Inputs in = local({{10, 10, 10}, {20, 20, 20}}, {});
    in.images[1].enabled = false;
    EXPECT_EQ(in.calcXYZmean(in.images, in.gcps), Eigen::Vector3d(10, 10, 10));
}

TEST(InputsCoordSystems, FixedOutputKeepsOffsetAndZone)
{
    Inputs in = utmProject();
    in.recalcOutCS();
    ProcCoordConverter stored = in;
    stored.outCS.offset = Eigen::Vector3d(537000.0, 5238000.0, 400.0);
    stored.setUTM(31, true, geo::VerticalDef());

    in.fixOutCS(stored);
    EXPECT_TRUE(in.outFixed);
    EXPECT_EQ(in.fixedUtmZone, 31);
    EXPECT_EQ(in.outCS.offset, stored.outCS.offset);
    EXPECT_EQ(in.outCS.getUTMzone(), 32);

    // Far-away images no longer move the offset.
    in.addImage(wgsImage("/q/far.jpg", {100.0, 47.9, 11.0}));
    in.recalcOutCS();
    EXPECT_EQ(in.outCS.offset, stored.outCS.offset);
    in.clear();
    EXPECT_FALSE(in.outFixed);
}

// Equal records: equal converters, user definitions equal within 1.0, the
// fixed state exactly equal.
TEST(InputsCoordSystems, EqualityOfTheCoordinateSystemRecords)
{
    proj_coord_systems_t base;
    base.outCS = geo::OutCoordSystem(utm32n(), Eigen::Vector3d(537000.0, 5238000.0, 400.0));
    base.userOutDef = geo::SystemDef(utm32n().wkt(), geo::VerticalDef(geo::AltGeoidHeight, 10.0), -1, -1);
    base.userGcpDef = defOf(utm32n());
    base.outFixed = true;
    base.fixedUtmZone = 32;
    base.fixedOffset = Eigen::Vector3d(537000.0, 5238000.0, 400.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::function<void(proj_coord_systems_t&)> change;
        bool equal;
    } cases[] = {
        {"nothing", [](proj_coord_systems_t&) {}, true},
        {"image system", [](proj_coord_systems_t& r) { r.imgCS = utm32n(); }, false},
        {"offset within the converter's tolerance", [](proj_coord_systems_t& r) { r.outCS.offset.x() += 0.005; }, true},
        {"offset beyond it", [](proj_coord_systems_t& r) { r.outCS.offset.x() += 1.0; }, false},
        {"output definition's geoid height by 0.9",
         [](proj_coord_systems_t& r) { r.userOutDef.vertDef.height += 0.9; }, true},
        {"output definition's geoid height by 1.5",
         [](proj_coord_systems_t& r) { r.userOutDef.vertDef.height += 1.5; }, false},
        {"output definition's system",
         [](proj_coord_systems_t& r) { r.userOutDef.wkt = geo::CoordSystem(33, true).wkt(); }, false},
        {"output definition's codes only", [](proj_coord_systems_t& r) { r.userOutDef.epsg = 32632; }, true},
        {"GCP definition cleared", [](proj_coord_systems_t& r) { r.userGcpDef.clear(); }, false},
        {"GCP definition's vertical reference",
         [](proj_coord_systems_t& r) { r.userGcpDef.vertDef.ref = geo::AltMslEgm96; }, false},
        {"fixed flag", [](proj_coord_systems_t& r) { r.outFixed = false; }, false},
        {"fixed zone", [](proj_coord_systems_t& r) { r.fixedUtmZone = 31; }, false},
        {"fixed hemisphere", [](proj_coord_systems_t& r) { r.fixedUtmHemisphere = false; }, false},
        {"fixed foot system", [](proj_coord_systems_t& r) { r.fixedStdFootWkt = QStringLiteral("x"); }, false},
        {"fixed offset by 1e-9", [](proj_coord_systems_t& r) { r.fixedOffset.z() += 1e-9; }, false},
    };
    for (const auto& c : cases) {
        proj_coord_systems_t other = base;
        c.change(other);
        EXPECT_EQ(base == other, c.equal) << c.what;
        EXPECT_EQ(other == base, c.equal) << c.what;
    }

    // A NaN in the fixed offset makes even a record and its copy unequal.
    proj_coord_systems_t withNan = base;
    withNan.fixedOffset.y() = nan;
    const proj_coord_systems_t copy = withNan;
    EXPECT_FALSE(withNan == copy);
    EXPECT_FALSE(withNan == withNan);
}

} // namespace

// --- image lookups and removal ------------------------------------------------------

namespace {

// A camera model that passes valid(true, true): perspective, principal
// point at the centre.
CameraData validModel(const QString& name, std::uint64_t width, std::uint64_t height, std::size_t bands = 3)
{
    CameraData cam;
    cam.setName(name);
    cam.params.width = width;
    cam.params.height = height;
    cam.params.pixelSize = 2.0;
    cam.params.ppx = width / 2.0;
    cam.params.ppy = height / 2.0;
    cam.params.perspective.focalLengthPx = 1000.0;
    cam.bands = bands == 3 ? band::makeRGBBands() : band::makeUnknownBands(bands, false);
    return cam;
}

// An image whose metadata gives a size and band count.
InputImage sizedImage(const QString& path, std::uint64_t cameraId, std::uint64_t width, std::uint64_t height,
                      std::uint64_t bands = 3)
{
    InputImage img = image(path, cameraId);
    img.exif.model = "Cam";
    img.exif.width = width;
    img.exif.height = height;
    img.exif.bandCount = bands;
    img.exif.dataType = DByte;
    return img;
}

} // namespace

TEST(InputsImages, LookupsByPathNameAndModel)
{
    Inputs in;
    const std::uint64_t a = in.addCamera(validModel("A", 100, 80));
    const std::uint64_t b = in.addCamera(validModel("B", 100, 80));
    ASSERT_TRUE(in.addImage(image("/d/x/IMG_1.JPG", a)));
    ASSERT_TRUE(in.addImage("/d/y/IMG_1.JPG", "g", ExifInfo(), GeoData(), b, {}));
    ASSERT_TRUE(in.addImage(image("/d/y/IMG_1.TIF", b)));
    EXPECT_FALSE(in.addImage("/d/x/IMG_1.JPG", "g", ExifInfo(), GeoData(), b, {}));
    EXPECT_EQ(in.image(1).fileName, "IMG_1.JPG");
    EXPECT_EQ(in.image(1).group, "g");
    EXPECT_EQ(in.images.size(), 3u);

    std::uint64_t index = 99;
    EXPECT_TRUE(in.findByPath("/d/y/IMG_1.JPG", index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(in.findByPath("/d/y/img_1.jpg", index));
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(in.indexOfImage("/d/y/IMG_1.TIF"), 2u);
    EXPECT_EQ(in.indexOfImage("/nowhere.jpg"), kNone);

    std::vector<std::uint64_t> found{7};
    EXPECT_TRUE(in.findByFilename("IMG_1.JPG", found));
    EXPECT_EQ(found, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_FALSE(in.findByFilename("IMG_1", found));
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(in.findByBasename("IMG_1", found));
    EXPECT_EQ(found, (std::vector<std::uint64_t>{0, 1, 2}));

    // By file name first, by base name only when no file name matches.
    const QString nameB = in.cameras.cameraUniqueName(b);
    EXPECT_EQ(in.indexOfImageForCameraModel("IMG_1.JPG", nameB), 1u);
    EXPECT_EQ(in.indexOfImageForCameraModel("IMG_1.JPG", in.cameras.cameraUniqueName(a)), 0u);
    EXPECT_EQ(in.indexOfImageForCameraModel("IMG_1", nameB), 1u);
    EXPECT_EQ(in.indexOfImageForCameraModel("IMG_1.TIF", in.cameras.cameraUniqueName(a)), kNone);
    EXPECT_EQ(in.indexOfImageForCameraModel("IMG_2.JPG", nameB), kNone);

    std::vector<std::uint64_t> positions;
    EXPECT_TRUE(in.indicesForPaths({"/d/y/IMG_1.TIF", "/d/x/IMG_1.JPG", "/d/y/IMG_1.JPG"}, positions));
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{1, 2, 0}));
    EXPECT_FALSE(in.indicesForPaths({"/d/y/IMG_1.TIF", "/d/x/IMG_1.JPG"}, positions));
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{1, kNone, 0}));

    EXPECT_EQ(in.baseFilePath("/d", 2), "y/IMG_1.TIF");
    EXPECT_THROW(in.baseFilePath("/d", 3), std::out_of_range);
}

TEST(InputsImages, RemovingImagesKeepsModelsAndResetsTheBase)
{
    Inputs in;
    const std::uint64_t cam = in.addCamera(validModel("A", 100, 80));
    in.addGCP(point("A", 0));
    in.addImage(sizedImage("/d/p/a/x.jpg", cam, 100, 80));
    in.addImage(sizedImage("/d/q/y.jpg", cam, 100, 80));
    in.addImage(sizedImage("/d/p/b/z.jpg", cam, 100, 80));
    in.image(1).marks[0] = GcpOnImage();
    in.image(2).enabled = false;
    EXPECT_EQ(in.noDisabledImages(), 1u);
    EXPECT_EQ(in.baseDir(), "/d");

    in.removeImage(1);
    ASSERT_EQ(in.images.size(), 2u);
    EXPECT_EQ(in.image(1).path, "/d/p/b/z.jpg");
    EXPECT_EQ(in.baseDir(), "/d/p");
    EXPECT_EQ(in.cameras.size(), 1u);
    EXPECT_EQ(in.gcps.size(), 1u);
    EXPECT_THROW(in.removeImage(2), std::out_of_range);

    // Zero-sized images go, with one info line; the others keep their order.
    in.addImage(sizedImage("/d/r/w.jpg", cam, 0, 80));
    in.addImage(sizedImage("/d/p/c/v.jpg", cam, 100, 80));
    in.addImage(sizedImage("/d/r/u.jpg", cam, 100, 0));
    EXPECT_EQ(in.baseDir(), "/d");
    LogCapture log;
    EXPECT_EQ(in.removeImagesWithZeroSize(), 2u);
    EXPECT_TRUE(log.has(log::info, "Ignored 2 images because they are of size zero.3 images remaining."));
    ASSERT_EQ(in.images.size(), 3u);
    EXPECT_EQ(in.image(2).path, "/d/p/c/v.jpg");
    EXPECT_EQ(in.baseDir(), "/d/p");
    EXPECT_EQ(in.removeImagesWithZeroSize(), 0u);
    EXPECT_EQ(log.messages(log::info).size(), 1);
}

TEST(InputsImages, MissingFilesAndTimes)
{
    const QString dir = velkad::test::tempDir();
    const QString present = dir + "/present.jpg";
    ASSERT_TRUE(file::writeText(present, "x"));
    Inputs in;
    QString missing = "untouched";
    EXPECT_FALSE(in.hasInvalidPath(missing));
    in.addImage(image(present));
    EXPECT_FALSE(in.hasInvalidPath(missing));
    EXPECT_EQ(missing, "untouched");
    in.addImage(image(dir + "/gone1.jpg"));
    in.addImage(image(dir + "/gone2.jpg"));
    EXPECT_TRUE(in.hasInvalidPath(missing));
    EXPECT_EQ(missing, dir + "/gone1.jpg");

    in.image(0).geo.time = 1600000000.25;
    EXPECT_DOUBLE_EQ(time::timeToDouble(in.time(0)), 1600000000.25);
    EXPECT_THROW(in.time(3), std::out_of_range);
}

// --- camera models ------------------------------------------------------------------

TEST(InputsCameras, RemoveAssignReplaceAndSetModels)
{
    auto make = [](Inputs& in, std::uint64_t& a, std::uint64_t& b, std::uint64_t& other) {
        a = in.addCamera(validModel("A", 100, 80));
        b = in.addCamera(validModel("B", 100, 80));
        other = in.addCamera(validModel("C", 60, 40));
        in.addImage(sizedImage("/d/1.jpg", a, 100, 80));
        in.addImage(sizedImage("/d/2.jpg", a, 100, 80));
        in.addImage(sizedImage("/d/3.jpg", b, 100, 80));
    };
    std::uint64_t a = 0, b = 0, other = 0;
    {
        Inputs in;
        make(in, a, b, other);
        EXPECT_FALSE(in.removeCamera(kNone, true));
        EXPECT_FALSE(in.removeCamera(a, false));
        EXPECT_TRUE(in.cameras.contains(a));
        EXPECT_TRUE(in.removeCamera(other, false)); // unused
        EXPECT_FALSE(in.removeCamera(other, false)); // gone
        EXPECT_TRUE(in.removeCamera(a, true));
        EXPECT_FALSE(in.cameras.contains(a));
        EXPECT_EQ(in.image(0).cameraId, kNone);
        EXPECT_EQ(in.image(1).cameraId, kNone);
        EXPECT_EQ(in.image(2).cameraId, b);
    }
    {
        Inputs in;
        make(in, a, b, other);
        EXPECT_FALSE(in.assignCamera(a, 999, true));  // no such target
        EXPECT_FALSE(in.assignCamera(a, other, true)); // other size
        EXPECT_TRUE(in.cameras.contains(a));
        EXPECT_TRUE(in.assignCamera(a, b, true));
        EXPECT_FALSE(in.cameras.contains(a));
        for (const InputImage& img : in.images)
            EXPECT_EQ(img.cameraId, b);
        // No image of the source: erased all the same, but false.
        const std::uint64_t unused = in.addCamera(validModel("D", 100, 80));
        EXPECT_FALSE(in.assignCamera(unused, b, true));
        EXPECT_FALSE(in.cameras.contains(unused));
        // A model moved onto itself is never erased from under its images.
        EXPECT_TRUE(in.assignCamera(b, b, true));
        EXPECT_TRUE(in.cameras.contains(b));
    }
    {
        Inputs in;
        make(in, a, b, other);
        CameraData small = validModel("small", 60, 40);
        EXPECT_FALSE(in.replaceCamera(a, small, true));
        EXPECT_EQ(in.cameras.at(a).name(), "A");
        EXPECT_TRUE(in.replaceCamera(a, small, false));
        EXPECT_EQ(in.cameras.at(a).name(), "small");
        EXPECT_EQ(in.cameras.at(a).id, a);
        EXPECT_TRUE(in.replaceCamera(other, validModel("E", 1, 1), true)); // no image uses it
        EXPECT_FALSE(in.replaceCamera(999, small, false));
    }
    {
        Inputs in;
        make(in, a, b, other);
        in.addImage(image("/d/no-exif.jpg"));
        EXPECT_FALSE(in.setCamera(0, other, true)); // size differs
        EXPECT_EQ(in.image(0).cameraId, a);
        EXPECT_TRUE(in.setCamera(0, other, false));
        EXPECT_EQ(in.image(0).cameraId, other);
        EXPECT_TRUE(in.setCamera(3, other, true)); // the image has no metadata
        const std::uint64_t empty = in.addCamera(CameraData());
        EXPECT_TRUE(in.setCamera(1, empty, true)); // an empty model takes any image
        EXPECT_FALSE(in.setCamera(4, a, false));
        EXPECT_FALSE(in.setCamera(0, 999, false));
    }
}

TEST(InputsCameras, ValidityAgainstTheirImages)
{
    Inputs in;
    const std::uint64_t good = in.addCamera(validModel("good", 100, 80));
    const std::uint64_t misfit = in.addCamera(validModel("misfit", 100, 80));
    CameraData broken = validModel("broken", 100, 80);
    broken.params.pixelSize = 0.0;
    const std::uint64_t invalid = in.addCamera(broken);
    const std::uint64_t unused = in.addCamera(validModel("unused", 10, 10));
    in.addImage(sizedImage("/d/1.jpg", good, 100, 80));
    in.addImage(sizedImage("/d/2.jpg", misfit, 100, 80));
    in.addImage(sizedImage("/d/3.jpg", misfit, 100, 80, 4)); // four bands on a three-band model

    EXPECT_TRUE(in.cameraValid(good));
    EXPECT_FALSE(in.cameraValid(misfit));
    EXPECT_FALSE(in.cameraValid(invalid));
    EXPECT_TRUE(in.cameraValid(unused));
    EXPECT_FALSE(in.cameraValid(999));
    EXPECT_EQ(in.noValidCameras(), 2u);
}

TEST(InputsCameras, UnusedModelsGoWithTheirRigs)
{
    Inputs in;
    const std::uint64_t used = in.addCamera(validModel("used", 100, 80));
    const std::uint64_t usedSec = in.addCamera(validModel("usedSec", 100, 80));
    const std::uint64_t unused = in.addCamera(validModel("unused", 100, 80));
    in.addImage(image("/d/1.jpg", used));
    in.addImage(image("/d/2.jpg", usedSec));
    auto makeRig = [](const QString& name, std::uint64_t ref, std::vector<std::uint64_t> secs) {
        Rig rig(name, RigDetectionMetadata);
        rig.refCamera.id = ref;
        for (std::uint64_t id : secs) {
            SecRigCamera<RigCameraAttr> sec;
            sec.attr.id = id;
            rig.secCameras.push_back(sec);
        }
        return rig;
    };
    in.addCameraRig(makeRig("keeps", used, {usedSec}));
    in.addCameraRig(makeRig("loses", used, {unused}));
    in.addCameraRig(makeRig("lonely", usedSec, {}));
    in.removeUnassignedCameras();
    EXPECT_EQ(in.cameras.size(), 2u);
    EXPECT_FALSE(in.cameras.contains(unused));
    // The rig without secondary cameras goes once a model was erased.
    ASSERT_EQ(in.rigs.size(), 1u);
    EXPECT_EQ(in.rigs[0].name, "keeps");

    // Nothing unused: the rigs are not inspected.
    in.addCameraRig(makeRig("lonely", usedSec, {}));
    in.removeUnassignedCameras();
    EXPECT_EQ(in.rigs.size(), 2u);
}

TEST(InputsCameras, NeedsNormalisedTable)
{
    struct Case {
        const char* what;
        std::size_t bands;
        DataType type;
        bool withRange;
        double min, max;
        bool expected;
    };
    const Case cases[] = {
        {"8-bit RGB", 3, DByte, false, 0, 0, false},
        {"8-bit single band", 1, DByte, false, 0, 0, false},
        {"two bands", 2, DByte, false, 0, 0, true},
        {"four bands", 4, DByte, false, 0, 0, true},
        {"16-bit full range", 1, DUInt16, true, 0, 65535, false},
        {"16-bit at the limit", 1, DUInt16, true, 0, 65000, true},
        {"12-bit data", 3, DUInt16, true, 0, 4095, true},
        {"16-bit range not from 0", 3, DUInt16, true, 1, 65535, true},
        {"16-bit without a range", 3, DUInt16, false, 0, 0, true},
        {"float", 1, DFloat32, false, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        CameraData cam = validModel("M", 100, 80, c.bands);
        if (c.withRange)
            cam.params.pixelRanges.push_back({DUInt16, c.min, c.max});
        InputImage img = sizedImage("/d/1.tif", in.addCamera(cam), 100, 80, c.bands);
        img.exif.dataType = c.type;
        in.addImage(img);
        EXPECT_EQ(in.needsNormalised(0), c.expected);
    }
    Inputs none;
    none.addImage(image("/d/no-model.tif"));
    EXPECT_TRUE(none.needsNormalised(0)); // no model: no bands
    EXPECT_THROW(none.needsNormalised(1), std::out_of_range);
}
