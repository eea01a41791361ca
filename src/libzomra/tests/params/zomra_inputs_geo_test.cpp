// The position side of the project inputs: geotags and their files, control
// points and marks, user objects across projects, the coordinate-system
// operations and the merging of two projects' inputs.

#include "libzomra/params/zomra_exif_functions.h"
#include "libzomra/params/zomra_inputs.h"
#include "InputsFixtures.h"
#include <velkad/test/LogCapture.h>

#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/geo/GeoRecords.h>
#include <zomra/log/Log.h>
#include <zomra/model/UserObject.h>
#include <zomra/model/Validity.h>

#include <velkad/test/TestSupport.h>

#include <QDir>
#include <QFile>

#include <stdexcept>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::EigenNear;

namespace {

geo::CoordSystem utm32n() { return geo::CoordSystem(32, true, geo::VerticalDef(geo::AltGeoidHeight, 0.0)); }

geo::SystemDef defOf(const geo::CoordSystem& cs) { return geo::SystemDef(cs.wkt(), cs.vertDef(), -1, -1); }

const geo::SystemDef kWgs84Def(QStringLiteral("WGS84"), geo::VerticalDef(), -1, -1);

const char* const kArbitraryMeter =
    "LOCAL_CS[\"Arbitrary (m)\",LOCAL_DATUM[\"Arbitrary datum\"],UNIT[\"meter\",1.0,AUTHORITY[\"EPSG\",\"9001\"]]]";
const char* const kArbitraryFoot =
    "LOCAL_CS[\"Arbitrary (ft)\",LOCAL_DATUM[\"Arbitrary datum\"],UNIT[\"foot\",0.3048,AUTHORITY[\"EPSG\",\"9002\"]]]";

using velkad::test::image;
using velkad::test::point;
using velkad::test::wgsImage;

// n images about 50 m apart around (latitude, longitude).
Inputs projectAt(int n, double latitude, double longitude)
{
    Inputs in;
    for (int k = 0; k < n; ++k)
        in.addImage(wgsImage(QString("/p/img%1.jpg").arg(k),
                             {420.0 + k, latitude + 0.0005 * k, longitude - 0.0004 * k}));
    return in;
}

// Restores the process-wide settings of the geo library a test changes.
struct GeoSettingsGuard {
    bool foot = geo::footUnitPreferred();
    bool south = geo::falseSouthOriented();
    ~GeoSettingsGuard()
    {
        geo::setFootUnitPreferred(foot);
        geo::setFalseSouthOriented(south);
    }
};

std::vector<std::uint64_t> markIds(const InputImage& img)
{
    std::vector<std::uint64_t> ids;
    for (const auto& m : img.marks)
        ids.push_back(m.first);
    return ids;
}

// --- geotags --------------------------------------------------------------------------

TEST(InputsGeoGeotags, CountsOfImagesAndGcps)
{
    struct Case {
        const char* what;
        int enabledGeotagged, enabledPlain, disabledGeotagged;
        bool any, enough, planar, triangulation;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, false, false, false, false},
        {"two are not enough", 2, 0, 0, true, false, false, false},
        {"a disabled third counts for enough only", 2, 0, 1, true, true, false, false},
        {"3 of 4 enabled: planar", 3, 1, 0, true, true, true, true},
        {"3 of 5 enabled: triangulation only", 3, 2, 0, true, true, false, true},
        {"3 of 7 enabled: neither", 3, 4, 0, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        auto add = [&](bool geotagged, bool enabled) {
            const QString path = QString("/d/%1.jpg").arg(in.images.size());
            InputImage img = geotagged ? wgsImage(path, {100.0, 47.0, 9.0 + 0.001 * in.images.size()}) : image(path);
            img.enabled = enabled;
            in.addImage(img);
        };
        for (int k = 0; k < c.enabledGeotagged; ++k)
            add(true, true);
        for (int k = 0; k < c.enabledPlain; ++k)
            add(false, true);
        for (int k = 0; k < c.disabledGeotagged; ++k)
            add(true, false);
        EXPECT_EQ(in.geotaggedImages(), c.any);
        EXPECT_EQ(in.enoughGeotaggedImages(), c.enough);
        EXPECT_EQ(in.hasGeotags(), c.enough); // no GCPs
        EXPECT_EQ(in.enoughEnabledGeotaggedImagesForPlanar(), c.planar);
        EXPECT_EQ(in.enoughEnabledGeotaggedImagesForTriangulation(), c.triangulation);
    }

    // GCPs: only points of types 0 to 2 with a surveyed position count.
    Inputs in;
    const Eigen::Vector3d wgs(400.0, 47.0, 9.0);
    in.gcps[0] = Gcp("check", Eigen::Vector3d::Zero(), wgs, CHECK_POINT, 0.02, 0.02, 0);
    in.gcps[1] = Gcp("tie", Eigen::Vector3d::Zero(), wgs, MANUAL_TIE_POINT, 0.02, 0.02, 1);
    in.gcps[2] = Gcp("unset", Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), GCP_3D, 0.02, 0.02, 2);
    EXPECT_EQ(in.noGeotaggedGCPs(), 0u);
    EXPECT_FALSE(in.hasGeotaggedGCPs());
    EXPECT_FALSE(in.hasGeotags());
    in.gcps[3] = Gcp("2d", Eigen::Vector3d::Zero(), wgs, GCP_2D, 0.02, 0.02, 3);
    in.gcps[4] = Gcp("3d", Eigen::Vector3d::Zero(), wgs, GCP_3D, 0.02, 0.02, 4);
    EXPECT_EQ(in.noGeotaggedGCPs(), 2u);
    EXPECT_TRUE(in.hasGeotaggedGCPs());
    EXPECT_TRUE(in.hasGeotags());
    // In a projected GCP system the GCP-system position decides.
    in.gcpCS = utm32n();
    EXPECT_EQ(in.noGeotaggedGCPs(), 0u);
    in.gcps[4].position = Eigen::Vector3d(500000.0, 5200000.0, 400.0);
    EXPECT_EQ(in.noGeotaggedGCPs(), 1u);
}

ExifInfo geotaggedExif(const Eigen::Vector3d& gps)
{
    ExifInfo exif;
    exif.model = "FC6310";
    exif.cameraId = ExifID("FC6310_8.8_5472x3648");
    exif.width = 5472;
    exif.height = 3648;
    exif.gps = gps;
    exif.gpsPresent = true;
    exif.accuracyXY = 1.5;
    exif.accuracyZ = 3.0;
    exif.accuracyPresent = true;
    exif.ypr = Eigen::Vector3d(30.0, -2.0, 1.0);
    exif.yprPresent = true;
    return exif;
}

TEST(InputsGeoGeotags, TakenFromExif)
{
    auto build = [] {
        Inputs in;
        for (int k = 0; k < 3; ++k) {
            InputImage img = image(QString("/d/%1.jpg").arg(k));
            img.exif = geotaggedExif({400.0 + k, 47.0 + 0.001 * k, 9.0});
            in.addImage(img);
        }
        InputImage noId = image("/d/noid.jpg");
        noId.exif = geotaggedExif({400.0, 47.5, 9.0});
        noId.exif.cameraId = ExifID("_0.0_5472x3648"); // neither camera model nor focal length
        in.addImage(noId);
        return in;
    };

    Inputs in = build();
    EXPECT_FALSE(in.imageGeotagsFromExif()); // nothing loaded yet
    EXPECT_EQ(in.loadExifGeo(), 3u);
    const GeoData& g = in.image(1).geo;
    EXPECT_EQ(g.gps, Eigen::Vector3d(401.0, 47.001, 9.0));
    EXPECT_EQ(g.xyz, Eigen::Vector3d(47.001, 9.0, 401.0));
    EXPECT_EQ(g.accXY, 1.5);
    EXPECT_EQ(g.accZ, 3.0);
    EXPECT_TRUE(g.ypr.valid());
    EXPECT_EQ(in.image(3).geo.gps, Eigen::Vector3d::Zero()); // left alone
    EXPECT_FALSE(in.loadExifGeo(3));
    EXPECT_THROW(in.loadExifGeo(4), std::out_of_range);

    // The image without camera id has no geotag, so the comparison fails on
    // it; without its metadata position the geotags are those of the EXIF.
    EXPECT_FALSE(in.imageGeotagsFromExif());
    in.images[3].exif.gpsPresent = false;
    EXPECT_TRUE(in.imageGeotagsFromExif());

    struct Change {
        const char* what;
        void (*apply)(Inputs&);
    };
    const Change changes[] = {
        {"moved by 5 cm", [](Inputs& i) { i.images[0].geo.xyz[0] += 5e-7; }},
        {"another horizontal accuracy", [](Inputs& i) { i.images[0].geo.accXY = 2.0; }},
        {"another vertical accuracy", [](Inputs& i) { i.images[0].geo.accZ = 0.0; }},
        {"another yaw", [](Inputs& i) { i.images[0].geo.ypr.reset(31.0, -2.0, 1.0, UnitDegrees); }},
        {"omega/phi/kappa in use", [](Inputs& i) { i.images[0].geo.opkSelected = true; }},
        {"projected image system", [](Inputs& i) { i.imgCS = utm32n(); }},
        {"no images", [](Inputs& i) { i.images.clear(); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Inputs changed = in;
        c.apply(changed);
        EXPECT_FALSE(changed.imageGeotagsFromExif());
    }

    // A move within the centimetre still counts as the EXIF position.
    Inputs close = in;
    close.images[0].geo.xyz[0] += 2e-8; // about 2 mm
    EXPECT_TRUE(close.imageGeotagsFromExif());

    in.clearGeotags();
    for (const InputImage& img : in.images) {
        EXPECT_EQ(img.geo.xyz, Eigen::Vector3d::Zero());
        EXPECT_FALSE(img.geo.ypr.valid());
    }
}

TEST(InputsGeoGeotags, RemoveNonGeotaggedImages)
{
    Inputs all = projectAt(3, 47.0, 9.0);
    {
        LogCapture capture;
        EXPECT_EQ(all.removeNonGeotaggedImages(), 0);
        EXPECT_TRUE(capture.messages(log::info).isEmpty());
    }
    EXPECT_EQ(all.images.size(), 3u);

    Inputs mixed = projectAt(3, 47.0, 9.0);
    mixed.images.insert(mixed.images.begin() + 1, image("/q/untagged1.jpg"));
    mixed.images.push_back(image("/q/untagged2.jpg"));
    EXPECT_EQ(mixed.baseDir(), "/");
    LogCapture capture;
    EXPECT_EQ(mixed.removeNonGeotaggedImages(), 2);
    ASSERT_EQ(mixed.images.size(), 3u);
    EXPECT_EQ(mixed.image(1).path, "/p/img1.jpg");
    EXPECT_EQ(mixed.baseDir(), "/p"); // the cache followed the images
    EXPECT_EQ(capture.messages(log::info), QStringList{"Ignored 2 non-geotagged images, 3 remaining."});

    // Images geotagged in a projected system only are kept.
    Inputs projected;
    projected.imgCS = utm32n();
    InputImage xyzOnly = image("/d/a.jpg");
    xyzOnly.geo.xyz = Eigen::Vector3d(537000.0, 5238000.0, 400.0);
    projected.addImage(xyzOnly);
    projected.addImage(image("/d/b.jpg"));
    EXPECT_EQ(projected.removeNonGeotaggedImages(), 1);
    ASSERT_EQ(projected.images.size(), 1u);
    EXPECT_EQ(projected.image(0).path, "/d/a.jpg");
}

TEST(InputsGeoGeotags, GeotagFile)
{
    Inputs in;
    InputImage a = image("/d/a.jpg");
    a.geo.xyz = Eigen::Vector3d(1234567.891234, 5.5, -0.25);
    InputImage b = image("/d/b,c.jpg");
    b.geo.xyz = Eigen::Vector3d(47.123456789012, 9.0, 1e-12);
    b.geo.ypr.reset(30.0, -2.5, 0.125, UnitDegrees);
    in.addImage(a);
    in.addImage(b);

    const QString path = velkad::test::tempPath("geotags.csv");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500, 'x')); // longer than the new content
    }
    ASSERT_TRUE(in.generateGeoCSVFile(path));
    EXPECT_EQ(velkad::test::fileText(path), "a.jpg,1234567.891,5.5,-0.25\n"
                             "\"b,c.jpg\",47.12345679,9,1e-12,30,-2.5,0.125\n");

    EXPECT_FALSE(in.generateGeoCSVFile(velkad::test::tempPath("no/such/dir/geotags.csv")));
}

// The project's own photographs: their EXIF geotags make a georeferenced
// project in UTM zone 33N.
TEST(InputsGeoGeotags, LundPhotographs)
{
    VELKAD_REQUIRE_SHARED_DATA();
    const QDir dir(velkad::test::sharedDataDir() + "/lund");
    const QStringList names = dir.entryList({"*.jpg", "*.JPG"}, QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 29);
    Inputs in;
    for (const QString& name : names) {
        InputImage img = image(dir.filePath(name));
        ASSERT_TRUE(readExifFromImage(img)) << name.toStdString();
        in.addImage(img);
    }
    // Their metadata name no camera model, only a focal length and a size
    // (camera id "_4.3_1024x768"): that still identifies the camera, and the
    // geotags come from the metadata.
    EXPECT_EQ(in.images[0].exif.cameraId.text(), "_4.3_1024x768");
    EXPECT_EQ(in.noGeotaggedImages(), 0u);
    EXPECT_EQ(in.loadExifGeo(), 29u);
    EXPECT_EQ(in.noGeotaggedImages(), 29u);
    EXPECT_TRUE(in.imageGeotagsFromExif());
    int zone = 0;
    bool north = false, enough = false, gcpGeo = true;
    const geo::CoordSystem out(in.defaultOutCSDef(zone, north, enough, gcpGeo));
    EXPECT_EQ(zone, 33);
    EXPECT_TRUE(north);
    EXPECT_EQ(out.getUTMzone(), 33);
    EXPECT_TRUE(out.wgs84Ellipsoid());

    const QString path = velkad::test::tempPath("lund.csv");
    ASSERT_TRUE(in.generateGeoCSVFile(path));
    const QStringList lines = velkad::test::fileText(path).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 29);
    EXPECT_TRUE(lines[0].startsWith(names[0] + ",55.")) << lines[0].toStdString();
}

// --- control points ---------------------------------------------------------------------

TEST(InputsGeoGcps, LookupsAndLabelClashes)
{
    Inputs in;
    in.gcps[2] = point("A", 2);
    in.gcps[5] = point("B", 5, MANUAL_TIE_POINT);
    in.gcps[7] = point("A", 7, GCP_2D);
    for (int k = 0; k < 3; ++k)
        in.addImage(image(QString("/d/%1.jpg").arg(k)));
    in.images[1].enabled = false;
    in.addIGCP(0, GcpOnImage(5, 1.0, 2.0, 1.0));
    in.addIGCP(1, GcpOnImage(5, 3.0, 4.0, 2.0));
    in.addIGCP(2, GcpOnImage(2, 5.0, 6.0, 1.0));

    Gcp out;
    EXPECT_TRUE(in.gcp("A", out));
    EXPECT_EQ(out.id, 2u); // the first in id order
    EXPECT_EQ(in.gcp(QStringLiteral("B")).id, 5u);
    EXPECT_FALSE(in.gcp("C", out));
    EXPECT_EQ(out, Gcp());
    EXPECT_FALSE(in.gcp(QString(), out));
    EXPECT_TRUE(in.gcp(std::uint64_t(7), out));
    EXPECT_EQ(out.type, GCP_2D);
    EXPECT_FALSE(in.gcp(std::uint64_t(3), out));
    EXPECT_EQ(in.gcp(std::uint64_t(3)), Gcp());

    EXPECT_EQ(in.noImagesWithGCP(in.gcps.at(5), false), 2u);
    EXPECT_EQ(in.noImagesWithGCP(in.gcps.at(5), true), 1u);
    EXPECT_TRUE(in.enoughImages(in.gcps.at(5)));
    EXPECT_FALSE(in.enoughImages(in.gcps.at(2)));
    const auto marks = in.igcpsByGCP(5);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks.at(1), GcpOnImage(5, 3.0, 4.0, 2.0));

    EXPECT_TRUE(in.identicalGCPLabels());
    in.gcps.at(7).label = "C";
    EXPECT_FALSE(in.identicalGCPLabels());

    // Here: A (GCP), B (tie point), C (2D GCP).
    struct Case {
        const char* what;
        Gcp other;
        bool clash;
    };
    const Case cases[] = {
        {"a GCP named like a tie point here", point("B", 0), true},
        {"a tie point named like a GCP here", point("A", 0, MANUAL_TIE_POINT), true},
        {"a tie point named like a tie point here", point("B", 0, MANUAL_TIE_POINT), true},
        {"a GCP named like a GCP here", point("A", 0), false},
        {"a new name", point("Z", 0, MANUAL_TIE_POINT), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs other;
        other.gcps[c.other.id] = c.other;
        EXPECT_EQ(in.identicalTiePointLabels(other), c.clash);
    }
}

TEST(InputsGeoGcps, NumberedLabelFollowsTheLargestSuffix)
{
    Inputs in;
    in.gcps[0] = point("A", 0);
    in.gcps[1] = point("A_5", 1);
    in.gcps[2] = point("A_2", 2); // the last, not the largest
    EXPECT_EQ(in.getSameGcpLabelWithIncNumber("A"), "A_6");
    Gcp stored;
    in.addGCP(point("A", 3), stored);
    EXPECT_EQ(stored.label, "A_6");
    EXPECT_EQ(Inputs().getSameGcpLabelWithIncNumber("P"), "P_1");
}

TEST(InputsGeoGcps, AddByLocationMergesOrAdds)
{
    const Eigen::Vector3d here(537000.0, 5238000.0, 400.0);
    const Eigen::Vector3d near = here + Eigen::Vector3d(0.005, 0.0, 0.005);
    const Eigen::Vector3d far = here + Eigen::Vector3d(5.0, 0.0, 0.0);
    struct Case {
        const char* what;
        std::vector<Gcp> existing;
        Gcp added;
        bool mergeTiePoints;
        bool result;
        Gcp stored;   // as returned
        std::size_t count;
    };
    Gcp tieWith3d = point("T", 8, MANUAL_TIE_POINT, here);
    const Case cases[] = {
        {"a 3D GCP replaces a 2D GCP at its place", {point("old", 1, GCP_2D, here)}, point("new", 4, GCP_3D, near),
         false, true, point("new", 1, GCP_3D, near), 1},
        {"a 2D GCP merges into a 3D GCP unchanged", {point("old", 1, GCP_3D, here)}, point("new", 4, GCP_2D, near),
         false, true, point("old", 1, GCP_3D, here), 1},
        {"a check point merges into a GCP unchanged", {point("g", 1, GCP_3D, here)},
         point("c", 2, CHECK_POINT, near), false, true, point("g", 1, GCP_3D, here), 1},
        {"a GCP takes over a check point", {point("c", 1, CHECK_POINT, here)}, point("g", 2, GCP_3D, near), false,
         true, point("g", 1, GCP_3D, near), 1},
        {"elsewhere: added under its id", {point("g", 1, GCP_3D, here)}, point("h", 2, GCP_3D, far), false, true,
         point("h", 2, GCP_3D, far), 2},
        {"elsewhere, id and label taken: new id and label", {point("g", 1, GCP_3D, here)},
         point("g", 1, GCP_3D, far), false, true, point("g_1", 2, GCP_3D, far), 2},
        {"a tie point merges by label", {point("T", 3, MANUAL_TIE_POINT)}, point("T", 9, MANUAL_TIE_POINT), true,
         true, point("T", 3, MANUAL_TIE_POINT), 1},
        {"a tie point without merging is added", {point("T", 3, MANUAL_TIE_POINT)},
         point("T", 9, MANUAL_TIE_POINT), false, true, point("T_1", 9, MANUAL_TIE_POINT), 2},
        {"a GCP replaces a tie point of its label", {tieWith3d}, point("T", 2, GCP_3D, far), true, true,
         point("T", 8, GCP_3D, far), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        in.gcpCS = utm32n();
        for (const Gcp& g : c.existing)
            in.gcps[g.id] = g;
        Gcp stored;
        EXPECT_EQ(in.addGCPByLocation(c.added, stored, c.mergeTiePoints), c.result);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(in.gcps.size(), c.count);
        ASSERT_TRUE(in.gcps.contains(stored.id));
        EXPECT_EQ(in.gcps.at(stored.id), stored);
    }

    // No free label among P, P_1 ... P_49: refused.
    Inputs full;
    full.gcpCS = utm32n();
    for (std::uint64_t k = 0; k < 50; ++k)
        full.gcps[k] = point(k == 0 ? QString("P") : QString("P_%1").arg(k), k, GCP_3D,
                             here + Eigen::Vector3d(10.0 * k, 0.0, 0.0));
    Gcp stored = point("x", 1);
    EXPECT_FALSE(full.addGCPByLocation(point("P", 100, GCP_3D, here + Eigen::Vector3d(0, 50, 0)), stored, false));
    EXPECT_EQ(stored, Gcp());
    EXPECT_EQ(full.gcps.size(), 50u);
}

TEST(InputsGeoGcps, MergeRules)
{
    Inputs in;
    in.gcpCS = utm32n();
    const Eigen::Vector3d p(537000.0, 5238000.0, 400.0);
    const Eigen::Vector3d q = p + Eigen::Vector3d(0.0, 0.02, 0.0); // 2 cm away
    struct Case {
        const char* what;
        Gcp a, b;
        bool mergeTiePoints;
        bool one;
        bool takesB;
    };
    const Case cases[] = {
        {"equal types keep a", point("a", 1, GCP_3D, p), point("b", 2, GCP_3D, p), false, true, false},
        {"more dimensions win", point("a", 1, GCP_UNCONSTRAINED, p), point("b", 2, GCP_2D, p), false, true, true},
        {"fewer dimensions lose", point("a", 1, GCP_2D, p), point("b", 2, GCP_UNCONSTRAINED, p), false, true,
         false},
        {"two check points keep a", point("a", 1, CHECK_POINT, p), point("b", 2, CHECK_POINT, p), false, true,
         false},
        {"too far apart", point("a", 1, GCP_3D, p), point("b", 2, GCP_3D, q), false, false, false},
        {"tie points need the flag", point("t", 1, MANUAL_TIE_POINT), point("t", 2, GCP_3D, p), false, false,
         false},
        {"tie points need one label", point("t", 1, MANUAL_TIE_POINT), point("u", 2, GCP_3D, p), true, false,
         false},
        {"two tie points are not merged", point("t", 1, MANUAL_TIE_POINT), point("t", 2, MANUAL_TIE_POINT), true,
         false, false},
        {"a tie point b is not merged", point("t", 1, GCP_3D, p), point("t", 2, MANUAL_TIE_POINT), true, false,
         false},
        {"a tie point a takes b", point("t", 1, MANUAL_TIE_POINT), point("t", 2, GCP_3D, q), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gcp merged;
        EXPECT_EQ(in.mergeGCPs(c.a, c.b, merged, c.mergeTiePoints), c.one);
        if (!c.one)
            continue;
        Gcp expected = c.takesB ? c.b : c.a;
        expected.id = c.a.id;
        EXPECT_EQ(merged, expected);
    }
}

TEST(InputsGeoGcps, MarksFollowTheirPoints)
{
    Inputs in;
    in.addGCP(point("A", 1));
    in.addGCP(point("B", 2));
    in.addImage(image("/d/a.jpg"));
    in.addImage(image("/d/b.jpg"));
    EXPECT_TRUE(in.addIGCP(0, GcpOnImage(1, 10.0, 20.0, 1.0)));
    EXPECT_TRUE(in.addIGCP(0, GcpOnImage(1, 11.0, 21.0, 2.0))); // replaces
    EXPECT_EQ(in.image(0).marks.at(1), GcpOnImage(1, 11.0, 21.0, 2.0));
    EXPECT_THROW(in.addIGCP(2, GcpOnImage(1, 0, 0, 1)), std::out_of_range);
    EXPECT_THROW(in.removeIGCPs(2, in.gcps.at(1)), std::out_of_range);

    // Marks of points that do not exist are dropped, the others kept.
    in.replaceIGCPs(1, {{1, GcpOnImage(1, 1, 1, 1)}, {2, GcpOnImage(2, 2, 2, 1)}, {9, GcpOnImage(9, 9, 9, 1)}});
    EXPECT_EQ(markIds(in.image(1)), (std::vector<std::uint64_t>{1, 2}));
    in.replaceIGCPs(1, in.image(1).marks); // its own marks
    EXPECT_EQ(markIds(in.image(1)), (std::vector<std::uint64_t>{1, 2}));
    in.replaceIGCPs(5, {{1, GcpOnImage(1, 1, 1, 1)}}); // out of range: nothing

    EXPECT_TRUE(in.removeIGCPs(1, in.gcps.at(2)));
    EXPECT_EQ(markIds(in.image(1)), (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(in.removeGCP(std::uint64_t(1)));
    EXPECT_FALSE(in.gcps.contains(1));
    EXPECT_TRUE(in.image(0).marks.empty());
    EXPECT_TRUE(in.image(1).marks.empty());
    EXPECT_FALSE(in.removeGCP(point("A", 1)));

    Gcp tie;
    tie.accuracyXY = 0.5;
    tie.accuracyZ = 0.7;
    EXPECT_TRUE(in.addTiePoint(tie));
    EXPECT_EQ(tie.type, MANUAL_TIE_POINT);
    EXPECT_EQ(tie.id, 0u);
    EXPECT_EQ(tie.label, "mtp1");
    EXPECT_EQ(tie.accuracyXY, 0.5);
    EXPECT_EQ(in.gcps.at(0), tie);

    in.addIGCP(1, GcpOnImage(0, 1, 1, 1));
    in.removeAllGCPs();
    EXPECT_TRUE(in.gcps.empty());
    EXPECT_TRUE(in.image(1).marks.empty());
}

TEST(InputsGeoGcps, GcpFile)
{
    Inputs in;
    in.gcps[3] = point("B", 3, GCP_3D, {537799.454676, 5238624.111181, 420.0});
    in.gcps[1] = point("A \"north\", 2", 1, GCP_2D, {-1.5, 2.25, 0.0});
    const QString path = velkad::test::tempPath("gcps.csv");
    ASSERT_TRUE(in.generateGcpCSVFile(path));
    EXPECT_EQ(velkad::test::fileText(path), "\"A \"\"north\"\", 2\",-1.5,2.25,0\n"
                             "B,537799.4547,5238624.111,420\n");
    EXPECT_FALSE(in.generateGcpCSVFile(velkad::test::tempPath("no/such/dir/gcps.csv")));
}

// --- user objects -----------------------------------------------------------------------

TEST(InputsGeoObjects, ObjectsOfAnotherProject)
{
    auto strip = std::make_shared<Linestrip>("line", LinestripVolume);
    for (std::uint64_t id : {1, 2, 3})
        strip->addPoint(Eigen::Vector3d(double(id), 0.0, 0.0), id);
    strip->setBaseSetting(Linestrip::BaseLowestPoint);

    Inputs in;
    const auto copy = in.mergeObject(strip, {{1, 11}, {3, 13}});
    const auto merged = std::dynamic_pointer_cast<Linestrip>(copy);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->gcpIds(), (std::vector<std::uint64_t>{11, 13}));
    EXPECT_EQ(merged->name(), "line");
    EXPECT_EQ(merged->type(), LinestripVolume);
    EXPECT_EQ(merged->baseSetting(), Linestrip::BaseLowestPoint);
    EXPECT_EQ(strip->gcpIds(), (std::vector<std::uint64_t>{1, 2, 3})); // the source is untouched

    const auto box = std::make_shared<ClippingBox>("box");
    const auto boxCopy = in.mergeObject(box, {});
    ASSERT_TRUE(boxCopy);
    EXPECT_NE(boxCopy.get(), box.get());
    EXPECT_EQ(boxCopy->typeName(), ClippingBox::classTypeName());
    EXPECT_FALSE(in.mergeObject(nullptr, {}));

    in.objects.add(std::make_shared<Linestrip>("line"));
    in.objects.add(std::make_shared<PointGroup>("group"));
    EXPECT_TRUE(in.identicalObject(strip));
    EXPECT_FALSE(in.identicalObject(box));
    EXPECT_FALSE(in.identicalObject(nullptr));

    Inputs other;
    other.objects.add(std::make_shared<PointGroup>("group"));
    EXPECT_FALSE(in.identicalMergableObjects(other)); // point groups are not merged
    other.objects.add(std::make_shared<ClippingBox>("line"));
    EXPECT_TRUE(in.identicalMergableObjects(other));
}

// --- coordinate systems -----------------------------------------------------------------

TEST(InputsGeoCoordSystems, DefaultOutputSystemFollowsTheData)
{
    GeoSettingsGuard guard;
    geo::setFootUnitPreferred(false);

    // Two geotagged images and no geographic GCP: the arbitrary system,
    // whatever geographic system the user asked for.
    Inputs two = projectAt(2, 55.7, 13.19);
    EXPECT_EQ(two.defaultOutCSDef().wkt, kArbitraryMeter);
    two.userOutDef = kWgs84Def;
    EXPECT_EQ(two.defaultOutCSDef().wkt, kArbitraryMeter);
    EXPECT_EQ(two.defaultOutCSDef().vertDef, geo::VerticalDef(geo::AltGeoidHeight, 0.0));
    two.recalcOutCS();
    EXPECT_TRUE(two.outCS.isArbitraryCS());

    // Three: the UTM zone of the data (33N at Lund).
    Inputs lund = projectAt(3, 55.7, 13.19);
    int zone = 0;
    bool north = false, enough = false, gcpGeo = true;
    const geo::SystemDef def = lund.defaultOutCSDef(zone, north, enough, gcpGeo);
    EXPECT_EQ(zone, 33);
    EXPECT_TRUE(north);
    EXPECT_TRUE(enough);
    EXPECT_FALSE(gcpGeo);
    EXPECT_EQ(geo::CoordSystem(def).getUTMzone(), 33);
    EXPECT_EQ(def.epsg, -1);

    // Two images but a geographic GCP: georeferenced as well.
    two.userOutDef.clear();
    two.gcps[0] = Gcp("g", Eigen::Vector3d::Zero(), {10.0, 55.7, 13.19}, GCP_3D, 0.02, 0.02, 0);
    EXPECT_EQ(geo::CoordSystem(two.defaultOutCSDef()).getUTMzone(), 33);

    // Feet preferred: the arbitrary system in feet; the State Plane system
    // where the data have one, else still UTM.
    geo::setFootUnitPreferred(true);
    EXPECT_EQ(projectAt(2, 55.7, 13.19).defaultOutCSDef().wkt, kArbitraryFoot);
    EXPECT_EQ(geo::CoordSystem(lund.defaultOutCSDef()).getUTMzone(), 33);
    Inputs colorado = projectAt(3, 40.8, -105.0);
    const geo::CoordSystem foot(colorado.defaultOutCSDef());
    EXPECT_EQ(foot.name(), "NAD83(2011) / Colorado North (ftUS)");
    EXPECT_EQ(foot.linearUnitType(), geo::UnitFootUS);

    geo::CoordSystem utm, statePlane;
    EXPECT_TRUE(colorado.stdOutCSs(utm, statePlane));
    EXPECT_EQ(utm.getUTMzone(), 13);
    EXPECT_EQ(statePlane.name(), foot.name());
    EXPECT_FALSE(lund.stdOutCSs(utm, statePlane)); // no foot-based system there
    EXPECT_EQ(utm.getUTMzone(), 33);
}

TEST(InputsGeoCoordSystems, SetOutputSystem)
{
    GeoSettingsGuard guard;
    geo::setFootUnitPreferred(false);
    const geo::SystemDef utm33 = defOf(geo::CoordSystem(33, true));

    Inputs in = projectAt(5, 47.3, 9.5);
    in.recalcOutCS();
    EXPECT_EQ(in.outCS.getUTMzone(), 32);
    EXPECT_TRUE(in.setOutCS(utm33, false));
    EXPECT_EQ(in.outCS.getUTMzone(), 33);
    EXPECT_FALSE(in.userOutDef.wkt.isEmpty());
    // A projected choice stands against a geographic one and against a
    // definition of no system.
    EXPECT_FALSE(in.setOutCS(geo::SystemDef("not a system"), false));
    EXPECT_FALSE(in.setOutCS(kWgs84Def, false));
    EXPECT_EQ(in.outCS.getUTMzone(), 33);
    // Without a user choice they give the system of the data.
    Inputs fresh = projectAt(5, 47.3, 9.5);
    fresh.outCS = geo::OutCoordSystem(geo::CoordSystem(33, true), Eigen::Vector3d::Zero());
    EXPECT_TRUE(fresh.setOutCS(kWgs84Def, false));
    EXPECT_EQ(fresh.outCS.getUTMzone(), 32);
    EXPECT_TRUE(fresh.userOutDef.wkt.isEmpty());
    fresh.outCS = geo::OutCoordSystem(geo::CoordSystem(33, true), Eigen::Vector3d::Zero());
    EXPECT_TRUE(fresh.setOutCS(geo::SystemDef(), false));
    EXPECT_EQ(fresh.outCS.getUTMzone(), 32);

    // Fixed: far images move nothing; a new system takes the offset along.
    Inputs fixed = projectAt(5, 47.3, 9.5);
    EXPECT_TRUE(fixed.makeOutCSFixed());
    EXPECT_TRUE(fixed.outFixed);
    const Eigen::Vector3d offset = fixed.outCS.offset;
    EXPECT_EQ(fixed.fixedOffset, offset);
    EXPECT_EQ(fixed.fixedUtmZone, 32);
    fixed.addImage(wgsImage("/q/far.jpg", {100.0, 47.9, 15.5}));
    fixed.recalcOutCS();
    EXPECT_EQ(fixed.outCS.offset, offset);
    EXPECT_EQ(fixed.fixedUtmZone, 32);

    Eigen::Vector3d expected;
    ASSERT_TRUE(geo::CoordSystemConverter(utm32n(), geo::CoordSystem(utm33)).a2b(offset, expected));
    EXPECT_TRUE(fixed.setOutCS(utm33, true));
    EXPECT_EQ(fixed.outCS.getUTMzone(), 33);
    EXPECT_THAT(fixed.fixedOffset, EigenNear(expected, 1e-6));
    EXPECT_THAT(fixed.outCS.offset, EigenNear(expected, 1e-6));

    // Without the request the offset stays as it was.
    Inputs kept = projectAt(5, 47.3, 9.5);
    kept.makeOutCSFixed();
    const Eigen::Vector3d keptOffset = kept.fixedOffset;
    EXPECT_TRUE(kept.setOutCS(utm33, false));
    EXPECT_EQ(kept.outCS.getUTMzone(), 33);
    EXPECT_EQ(kept.fixedOffset, keptOffset);
}

TEST(InputsGeoCoordSystems, ValidityAndRecommendation)
{
    Inputs in = projectAt(5, 47.3, 9.5);
    in.recalcOutCS();
    bool outValid = false, imagesOk = false, gcpsOk = false;
    EXPECT_TRUE(in.validOutputTransform(outValid, imagesOk, gcpsOk));
    EXPECT_TRUE(outValid && imagesOk && gcpsOk);

    // A geographic output system is no output system: only a project that
    // needs none may do without.
    Inputs geographic = in;
    geographic.outCS = geo::OutCoordSystem(QStringLiteral("WGS84"), geo::VerticalDef(), Eigen::Vector3d::Zero());
    EXPECT_FALSE(geographic.validOutputTransform(outValid, imagesOk, gcpsOk));
    EXPECT_FALSE(outValid);
    EXPECT_FALSE(imagesOk);
    EXPECT_TRUE(gcpsOk);
    geographic.images.resize(2);
    EXPECT_FALSE(geographic.validOutputTransform(outValid, imagesOk, gcpsOk));
    EXPECT_TRUE(imagesOk);
    EXPECT_FALSE(geographic.validOutputTransform());

    // GCPs in WGS84 with an arbitrary output system: the UTM zone of the
    // data is proposed.
    Inputs local = projectAt(2, 47.3, 9.5);
    local.recalcOutCS();
    ASSERT_TRUE(local.outCS.isArbitraryCS());
    geo::SystemDef proposal;
    EXPECT_FALSE(local.recommendGcpCSAsNewOutCS(proposal)); // no geographic GCP
    local.gcps[0] = Gcp("g", {47.3, 9.5, 400.0}, {400.0, 47.3, 9.5}, GCP_3D, 0.02, 0.02, 0);
    ASSERT_TRUE(local.recommendGcpCSAsNewOutCS(proposal));
    EXPECT_EQ(geo::CoordSystem(proposal).getUTMzone(), 32);
    EXPECT_EQ(proposal.epsg, -1);
    // A projected GCP system is proposed itself.
    local.gcpCS = geo::CoordSystem(33, true);
    local.gcps[0].position = Eigen::Vector3d(500000.0, 5240000.0, 400.0);
    ASSERT_TRUE(local.recommendGcpCSAsNewOutCS(proposal));
    EXPECT_EQ(geo::CoordSystem(proposal).getUTMzone(), 33);
    // GCPs that reach the output system need nothing.
    EXPECT_FALSE(in.recommendGcpCSAsNewOutCS(proposal));
}

TEST(InputsGeoCoordSystems, GcpSystemChangeCarriesThePoints)
{
    GeoSettingsGuard guard;
    geo::setFalseSouthOriented(false);
    geo::CoordSystem feet = utm32n();
    ASSERT_TRUE(feet.setLinearUnit(geo::UnitFootUS));
    const double ftPerM = 3937.0 / 1200.0;
    const Eigen::Vector3d p(537000.0, 5238000.0, 400.0);

    Inputs in = projectAt(5, 47.3, 9.5);
    in.setGCPCS(defOf(utm32n()), false);
    in.gcps[0] = point("3d", 0, GCP_3D, p);
    in.gcps[1] = point("2d", 1, GCP_2D, p);
    Gcp tie = point("tie", 2, MANUAL_TIE_POINT, p);
    tie.explicit3dPosition = true;
    in.gcps[2] = tie;
    in.gcps[3] = point("loose tie", 3, MANUAL_TIE_POINT, p);

    EXPECT_FALSE(in.setGCPCSandUpdateGCPs(defOf(utm32n()), false)); // nothing to change
    EXPECT_EQ(in.gcps.at(1).position, p);

    ASSERT_TRUE(in.setGCPCSandUpdateGCPs(defOf(feet), false));
    EXPECT_EQ(in.gcpCS.linearUnitType(), geo::UnitFootUS);
    EXPECT_EQ(in.gcps.at(0).position, p);
    EXPECT_EQ(in.gcps.at(1).position.head<2>(), p.head<2>());
    EXPECT_NEAR(in.gcps.at(1).position.z(), 400.0 * ftPerM, 1e-6);
    EXPECT_THAT(in.gcps.at(2).position, EigenNear(Eigen::Vector3d(p.x() * ftPerM, p.y() * ftPerM, 400.0 * ftPerM),
                                                  1e-3));
    EXPECT_EQ(in.gcps.at(3).position, p);
    for (const auto& entry : in.gcps) {
        EXPECT_NEAR(entry.second.accuracyXY, 0.02 * ftPerM, 1e-12);
        EXPECT_NEAR(entry.second.accuracyZ, 0.02 * ftPerM, 1e-12);
    }

    // The same system with another south orientation still changes it.
    EXPECT_TRUE(in.setGCPCSandUpdateGCPs(defOf(feet), true));
    EXPECT_TRUE(geo::falseSouthOriented());
}

// --- merging ------------------------------------------------------------------------------

// A sub-project: one camera model, three geotagged images and one without a
// model, a GCP and a tie point marked on the images, a polyline over both
// points, a point group and a clipping box.
Inputs subProject(const QString& dir, int geotagged = 3)
{
    Inputs sub;
    CameraData cam;
    cam.setName("FC6310_8.8_5472x3648");
    cam.params.width = 5472;
    cam.params.height = 3648;
    const std::uint64_t camId = sub.addCamera(cam);
    for (int k = 0; k < 4; ++k) {
        InputImage img = k < geotagged ? wgsImage(dir + QString("/%1.jpg").arg(k), {400.0, 47.3 + 0.001 * k, 9.5})
                                       : image(dir + QString("/%1.jpg").arg(k));
        img.cameraId = k < 3 ? camId : kNoCameraId;
        img.group = "g";
        sub.addImage(img);
    }
    sub.gcps[3] = Gcp("G1", Eigen::Vector3d::Zero(), {400.0, 47.3, 9.5}, GCP_3D, 0.02, 0.02, 3);
    sub.gcps[4] = point("T", 4, MANUAL_TIE_POINT);
    sub.addIGCP(0, GcpOnImage(3, 100.0, 200.0, 2.0));
    sub.addIGCP(0, GcpOnImage(4, 300.0, 400.0, 1.0));
    sub.addIGCP(1, GcpOnImage(3, 110.0, 210.0, 1.0));
    auto strip = std::make_shared<Linestrip>("line");
    strip->addPoint(3);
    strip->addPoint(4);
    sub.objects.add(strip);
    sub.objects.add(std::make_shared<PointGroup>("group"));
    sub.objects.add(std::make_shared<ClippingBox>("box"));
    return sub;
}

QStringList objectNames(const Inputs& in)
{
    QStringList names;
    for (const auto& entry : in.objects)
        names << entry.second->name();
    return names;
}

TEST(InputsGeoMerge, IntoAnEmptyProject)
{
    const Inputs sub = subProject("/a");
    const std::uint64_t subCam = sub.image(0).cameraId;
    Inputs in;
    const auto cameraIds = in.merge(sub, QString(), true, false);

    // Only the model of the sub-project is mapped: the image without a model
    // adds no entry and stays without one.
    ASSERT_EQ(cameraIds.size(), 1u);
    ASSERT_EQ(cameraIds.count(subCam), 1u);
    const std::uint64_t cam = cameraIds.at(subCam);
    ASSERT_EQ(in.images.size(), 4u);
    for (std::uint64_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(in.image(i).path, sub.image(i).path);
        EXPECT_EQ(in.image(i).fileName, sub.image(i).fileName);
        EXPECT_EQ(in.image(i).group, "g");
        EXPECT_EQ(in.image(i).geo.gps, sub.image(i).geo.gps);
        EXPECT_EQ(in.image(i).cameraId, i < 3 ? cam : kNoCameraId);
    }
    ASSERT_TRUE(in.cameras.contains(cam));
    EXPECT_EQ(in.cameras.size(), 1u);

    // Points and marks under this project's ids.
    ASSERT_EQ(in.gcps.size(), 2u);
    const Gcp g1 = in.gcp(QStringLiteral("G1"));
    const Gcp t = in.gcp(QStringLiteral("T"));
    EXPECT_EQ(in.image(0).marks.at(g1.id), GcpOnImage(g1.id, 100.0, 200.0, 2.0));
    EXPECT_EQ(in.image(0).marks.at(t.id), GcpOnImage(t.id, 300.0, 400.0, 1.0));
    EXPECT_EQ(in.image(1).marks.size(), 1u);

    // Objects: the polyline relinked, the clipping box shared, no point group.
    EXPECT_EQ(objectNames(in), (QStringList{"box", "line"}));
    EXPECT_EQ(in.objects.find<ClippingBox>(), sub.objects.find<ClippingBox>());
    EXPECT_EQ(in.objects.find<Linestrip>()->gcpIds(), (std::vector<std::uint64_t>{g1.id, t.id}));
}

TEST(InputsGeoMerge, SameProjectAgain)
{
    Inputs sub = subProject("/a");
    Inputs in;
    in.merge(sub, QString(), true, false);
    const Gcp g1 = in.gcp(QStringLiteral("G1"));
    const Gcp t = in.gcp(QStringLiteral("T"));

    // Marks placed at a finer scale replace those here; equal scales do not.
    sub.images[0].marks[3].scale = 0.5;
    sub.images[0].marks[3].x = 101.0;
    sub.images[0].marks[4].x = 301.0; // same scale 1
    LogCapture capture;
    in.merge(sub, QString(), true, false);
    EXPECT_EQ(in.images.size(), 4u);
    EXPECT_EQ(in.gcps.size(), 2u);
    EXPECT_EQ(in.cameras.size(), 1u);
    EXPECT_EQ(in.image(0).marks.at(g1.id), GcpOnImage(g1.id, 101.0, 200.0, 0.5));
    EXPECT_EQ(in.image(0).marks.at(t.id).x, 300.0);
    EXPECT_EQ(capture.messages(log::info),
              QStringList{"Each sub-project has a clipping box defined with different coordinates.Only one clipping "
                          "box can exist per project.By convention, the first clipping box is kept in the merged "
                          "project and the others are discarded."});

    in.merge(sub, QString(), true, false);
    EXPECT_EQ(objectNames(in), (QStringList{"box", "line", "line (1)", "line (2)"}));
    EXPECT_EQ(in.objects.findAll<ClippingBox>().size(), 1u);
    in.merge(sub, QString(), true, true);
    EXPECT_EQ(objectNames(in), (QStringList{"box", "line", "line (1)", "line (2)"}));

    // A project merged into itself changes like with a copy of itself.
    Inputs copy = in;
    copy.merge(Inputs(in), QString(), true, false);
    in.merge(in, QString(), true, false);
    EXPECT_EQ(in.images.size(), 4u);
    EXPECT_EQ(in.gcps, copy.gcps);
    EXPECT_EQ(objectNames(in), objectNames(copy));
}

TEST(InputsGeoMerge, TooFewGeotagsAreNotCarriedOver)
{
    Inputs in;
    in.merge(subProject("/b", 2), QString(), true, false);
    ASSERT_EQ(in.images.size(), 4u);
    for (const InputImage& img : in.images) {
        EXPECT_EQ(img.geo.gps, Eigen::Vector3d::Zero());
        EXPECT_EQ(img.geo.xyz, Eigen::Vector3d::Zero());
    }

    // Tie points of the same label stay apart without mergeTiePoints.
    Inputs twice;
    twice.merge(subProject("/a"), QString(), false, true);
    twice.merge(subProject("/c"), QString(), false, true);
    EXPECT_EQ(twice.images.size(), 8u);
    EXPECT_EQ(twice.gcps.size(), 3u); // G1 merged by place, T and T_1
    EXPECT_EQ(twice.gcp(QStringLiteral("T_1")).type, MANUAL_TIE_POINT);
    EXPECT_EQ(objectNames(twice), (QStringList{"box", "line"}));
}

} // namespace
