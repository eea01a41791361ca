// The processing coordinate converter: frames, conversions and the
// coordinate-systems file. Reference projections come from PROJ's cs2cs
// command-line tool, run independently of this code.

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/coord/zomra_point_track_control.h"

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <velkad/test/CoordFixtures.h>
#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include <QFile>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::EigenNear;
using velkad::test::arbitrary;

namespace {

const double kFtUS = 1200.0 / 3937.0;

geo::CoordSystem utm32n() { return geo::CoordSystem(32, true, geo::VerticalDef(geo::AltGeoidHeight, 0.0)); }

// A project in UTM zone 32N: output offset (537000, 5238000, 400); a site
// calibration ready to be enabled on an arbitrary output system.
ProcCoordConverter utmProject()
{
    ProcCoordConverter c;
    c.outCS = geo::OutCoordSystem(utm32n(), Eigen::Vector3d(537000.0, 5238000.0, 400.0));
    return c;
}

RigidTransform3D siteTransform()
{
    return RigidTransform3D::fromParameters(0.0, 0.0, 0.3, -537000.0, -5238000.0, -300.0, 1.0002);
}

TEST(ProcCoordConverter, DefaultFrames)
{
    const ProcCoordConverter c;
    EXPECT_TRUE(c.imgCS.isWGS84());
    EXPECT_TRUE(c.gcpCS.isWGS84());
    EXPECT_EQ(c.imgCS.vertDef(), geo::VerticalDef(geo::AltGeoidHeight, 0.0));
    bool north = false;
    EXPECT_EQ(c.outCS.getUTMzone(&north), 32);
    EXPECT_TRUE(north);
    EXPECT_TRUE(c.outCS.inMeters());
    EXPECT_EQ(c.outCS.offset, Eigen::Vector3d::Zero());
    EXPECT_FALSE(c.siteCalibration.enabled());
    EXPECT_EQ(c.getUTMzone(north), 32);
    EXPECT_EQ(c.utmCS.vertDef(), geo::VerticalDef(geo::AltArbitrary, 0.0));
    EXPECT_EQ(c.utmUnitCS.getUTMzone(), 32);
    EXPECT_EQ(c.utmUnitCS.linearUnitType(), geo::UnitFootUS);
}

TEST(ProcCoordConverter, ProcessingFrameIsOutputMinusOffset)
{
    ProcCoordConverter c;
    c.outCS.offset = Eigen::Vector3d(100.0, 200.0, 0.0);
    Eigen::Vector3d proc, out;
    c.out2proc(Eigen::Vector3d(150.0, 260.0, 5.0), proc);
    EXPECT_EQ(proc, Eigen::Vector3d(50.0, 60.0, 5.0));
    c.proc2out(proc, out);
    EXPECT_EQ(out, Eigen::Vector3d(150.0, 260.0, 5.0));
    c.out2proc(out, out); // in place
    EXPECT_EQ(out, proc);
}

// WGS84 -> output -> processing -> output -> WGS84 on a UTM project, directly
// and through a site calibration of an arbitrary output system.
TEST(ProcCoordConverter, RoundTripsBetweenWgs84OutputAndProcessing)
{
    const ProcCoordConverter direct = utmProject();
    ProcCoordConverter site = utmProject();
    site.outCS = geo::OutCoordSystem(arbitrary(geo::UnitMeter), Eigen::Vector3d(10.0, -20.0, 5.0));
    site.siteCalibration.set(utm32n(), siteTransform());

    struct Case {
        const char* what;
        const ProcCoordConverter* conv;
    };
    const std::vector<Eigen::Vector3d> points = {
        {420.0, 47.3, 9.5}, {0.0, 47.0, 9.0}, {2500.0, 46.1, 7.2}, {-30.0, 48.9, 11.8}};
    for (const Case& c : {Case{"direct", &direct}, Case{"site calibration", &site}}) {
        for (const Eigen::Vector3d& wgs : points) {
            SCOPED_TRACE(testing::Message() << c.what << " " << wgs.transpose());
            Eigen::Vector3d out, proc, back, wgsBack;
            ASSERT_TRUE(c.conv->wgs842out(wgs, out));
            c.conv->out2proc(out, proc);
            EXPECT_THAT(proc, EigenNear(out - c.conv->outCS.offset, 0.0));
            c.conv->proc2out(proc, back);
            ASSERT_TRUE(c.conv->out2wgs84(back, wgsBack));
            EXPECT_NEAR(wgsBack[1], wgs[1], 1e-9);
            EXPECT_NEAR(wgsBack[2], wgs[2], 1e-9);
            EXPECT_NEAR(wgsBack[0], wgs[0], 1e-5);
        }
    }

    // Known projection (cs2cs EPSG:4326 -> EPSG:32632), and the calibration
    // applied on top of it.
    Eigen::Vector3d out;
    ASSERT_TRUE(direct.wgs842out(Eigen::Vector3d(420.0, 47.3, 9.5), out));
    EXPECT_THAT(out, EigenNear(Eigen::Vector3d(537799.454676, 5238624.111181, 420.0), 1e-3));
    Eigen::Vector3d viaSite;
    ASSERT_TRUE(site.wgs842out(Eigen::Vector3d(420.0, 47.3, 9.5), viaSite));
    EXPECT_THAT(viaSite, EigenNear(siteTransform().transform(out), 1e-3));
}

TEST(ProcCoordConverter, WgsConversionsFailWithoutRoute)
{
    ProcCoordConverter c = utmProject();
    c.outCS = geo::OutCoordSystem(arbitrary(geo::UnitMeter), Eigen::Vector3d::Zero());
    const Eigen::Vector3d sentinel(1.0, 2.0, 3.0);

    // Arbitrary output, calibration disabled: nothing converts.
    Eigen::Vector3d q = sentinel;
    EXPECT_FALSE(c.wgs842out(Eigen::Vector3d(0.0, 47.0, 9.0), q));
    EXPECT_EQ(q, sentinel);
    EXPECT_FALSE(c.out2wgs84(Eigen::Vector3d(1.0, 1.0, 1.0), q));
    EXPECT_EQ(q, sentinel);

    // A damaged calibration whose scale is 0 has no inverse: the reverse
    // route fails instead of throwing.
    RigidTransform3D degenerate = siteTransform();
    degenerate.s = 0.0;
    c.siteCalibration.set(utm32n(), degenerate);
    EXPECT_FALSE(c.out2wgs84(Eigen::Vector3d(1.0, 1.0, 1.0), q));
    EXPECT_EQ(q, sentinel);
    c.gcpCS = c.outCS;
    EXPECT_FALSE(c.gcp2wgs84(Eigen::Vector3d(1.0, 1.0, 1.0), q));
    EXPECT_EQ(q, Eigen::Vector3d::Zero());
}

TEST(ProcCoordConverter, GcpConversionsByRoute)
{
    ProcCoordConverter c = utmProject();
    c.gcpCS = utm32n();
    const Eigen::Vector3d gcp(537799.454676, 5238624.111181, 420.0);

    Eigen::Vector3d proc, wgs, back;
    ASSERT_TRUE(c.gcp2proc(gcp, proc));
    EXPECT_THAT(proc, EigenNear(Eigen::Vector3d(799.454676, 624.111181, 20.0), 1e-6));
    ASSERT_TRUE(c.gcp2wgs84(gcp, wgs));
    EXPECT_THAT(wgs, EigenNear(Eigen::Vector3d(420.0, 47.3, 9.5), 1e-8));
    ASSERT_TRUE(c.wgs842gcp(wgs, back));
    EXPECT_THAT(back, EigenNear(gcp, 1e-5));

    // GCPs in the arbitrary output system of a calibrated site reach WGS84
    // through the inverse calibration, and back.
    ProcCoordConverter site = c;
    site.outCS = geo::OutCoordSystem(arbitrary(geo::UnitMeter), Eigen::Vector3d::Zero());
    site.gcpCS = site.outCS;
    site.siteCalibration.set(utm32n(), siteTransform());
    const Eigen::Vector3d local = siteTransform().transform(gcp);
    ASSERT_TRUE(site.gcp2wgs84(local, wgs));
    EXPECT_THAT(wgs, EigenNear(Eigen::Vector3d(420.0, 47.3, 9.5), 1e-8));
    ASSERT_TRUE(site.wgs842gcp(wgs, back));
    EXPECT_THAT(back, EigenNear(local, 1e-5));

    // No route: GCPs in an arbitrary system other than the output system.
    ProcCoordConverter none = c;
    none.gcpCS = arbitrary(geo::UnitFootUS);
    Eigen::Vector3d q(7.0, 7.0, 7.0);
    EXPECT_FALSE(none.gcp2proc(gcp, q));
    EXPECT_EQ(q, Eigen::Vector3d::Zero());
    q = Eigen::Vector3d(7.0, 7.0, 7.0);
    EXPECT_FALSE(none.gcp2wgs84(gcp, q));
    EXPECT_EQ(q, Eigen::Vector3d::Zero());
    q = Eigen::Vector3d(7.0, 7.0, 7.0);
    EXPECT_FALSE(none.wgs842gcp(wgs, q));
    EXPECT_EQ(q, Eigen::Vector3d(7.0, 7.0, 7.0));
}

TEST(ProcCoordConverter, GeotagInOutputSystem)
{
    auto geotag = [](const Eigen::Vector3d& xyz, const Eigen::Vector3d& gps = Eigen::Vector3d::Zero()) {
        GeoData g;
        g.xyz = xyz;
        g.gps = gps;
        return g;
    };
    const Eigen::Vector3d known(537799.454676, 5238624.111181, 420.0);

    ProcCoordConverter wgsImages = utmProject();
    ProcCoordConverter sameAsOut = utmProject();
    sameAsOut.imgCS = utm32n();
    ProcCoordConverter feetImages = utmProject(); // arbitrary, US survey feet
    feetImages.imgCS = arbitrary(geo::UnitFootUS);
    ProcCoordConverter siteOff = utmProject(); // arbitrary output, calibration disabled
    siteOff.outCS = geo::OutCoordSystem(arbitrary(geo::UnitMeter), Eigen::Vector3d::Zero());
    siteOff.siteCalibration.setProjCS(utm32n());
    ProcCoordConverter siteOn = siteOff;
    siteOn.siteCalibration.set(utm32n(), siteTransform());

    struct Case {
        const char* what;
        const ProcCoordConverter* conv;
        GeoData geo;
        bool ok;
        Eigen::Vector3d expected;
        double tol;
    };
    const Case cases[] = {
        {"WGS84 geotag", &wgsImages, geotag({47.3, 9.5, 420.0}, {420.0, 47.3, 9.5}), true, known, 1e-3},
        {"invalid geotag", &wgsImages, geotag({0.0, 0.0, 5.0}, {5.0, 0.0, 0.0}), false, {0, 0, 0}, 0.0},
        {"already in output", &sameAsOut, geotag({1.5, 2.5, 3.5}), true, {1.5, 2.5, 3.5}, 0.0},
        {"arbitrary feet scaled to metres", &feetImages, geotag({1000.0, -2000.0, 10.0}), true,
         Eigen::Vector3d(1000.0, -2000.0, 10.0) * kFtUS, 1e-9},
        {"site projected system, calibration off", &siteOff, geotag({47.3, 9.5, 420.0}, {420.0, 47.3, 9.5}),
         true, known, 1e-3},
        {"site calibration on", &siteOn, geotag({47.3, 9.5, 420.0}, {420.0, 47.3, 9.5}), true,
         siteTransform().transform(known), 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Eigen::Vector3d q(9.0, 9.0, 9.0);
        EXPECT_EQ(c.conv->img2out(c.geo, q), c.ok);
        EXPECT_THAT(q, EigenNear(c.expected, c.tol));
    }
}

TEST(ProcCoordConverter, MetricImageSystem)
{
    ProcCoordConverter c;
    EXPECT_EQ(&c.metricImgCS(), &c.utmCS); // geographic images, metric output
    c.outCS = geo::OutCoordSystem(arbitrary(geo::UnitFootUS), Eigen::Vector3d::Zero());
    EXPECT_EQ(&c.metricImgCS(), &c.utmUnitCS); // output in feet
    c.imgCS = arbitrary(geo::UnitFootUS);
    EXPECT_EQ(&c.metricImgCS(), &c.imgCS); // same unit as the output
    c.setUTM(34, false, geo::VerticalDef());
    bool north = true;
    EXPECT_EQ(c.getUTMzone(north), 34);
    EXPECT_FALSE(north);
    EXPECT_EQ(c.utmUnitCS.getUTMzone(), 34);
    EXPECT_EQ(c.utmUnitCS.linearUnitType(), geo::UnitFootUS);
    c.setUTM(0, true, geo::VerticalDef()); // invalid zone: unchanged
    EXPECT_EQ(c.getUTMzone(north), 34);
}

// --- the coordinate-systems file ----------------------------------------------

// Writes a file field by field, in the layout the reader expects.
class FileBuilder
{
public:
    explicit FileBuilder(const QString& path) { EXPECT_TRUE(w.open(path)); }
    FileBuilder& i32(std::int32_t v) { return put(v); }
    FileBuilder& f64(double v) { return put(v); }
    FileBuilder& u8(std::uint8_t v) { return put(v); }
    FileBuilder& str(const QString& s)
    {
        w.writeString(s);
        return *this;
    }
    FileBuilder& vert(geo::AltReference ref, double height) { return i32(ref).f64(height); }
    FileBuilder& vec(const Eigen::Vector3d& v) { return f64(v.x()).f64(v.y()).f64(v.z()); }
    FileBuilder& bytes(int n)
    {
        for (int k = 0; k < n; ++k)
            u8(0xEE);
        return *this;
    }
    void close() { w.close(); }

private:
    template <class T>
    FileBuilder& put(const T& v)
    {
        w.write(v);
        return *this;
    }
    BinWriter w;
};

struct Site {
    Eigen::Vector3d angles{0.0, 0.0, 0.3};
    Eigen::Vector3d translation{-537000.0, -5238000.0, -300.0};
    double scale = 1.0002;
};

// A complete file of the newest layout. `utm` stands for every projected
// system in it.
void writeVersion9(const QString& path, const QString& utm, const QString& outWkt, bool enabled)
{
    const Site site;
    FileBuilder f(path);
    f.i32(9).str("WGS84").str(utm).str(utm);
    f.vert(geo::AltMslEgm96, 0.0);
    f.str(utm).str(outWkt);
    f.vert(geo::AltGeoidHeight, 1.5).vert(geo::AltGeoidHeight, 2.5);
    f.vec({537000.0, 5238000.0, 400.0});
    f.vec(site.angles).vec(site.translation).f64(site.scale).u8(enabled ? 1 : 0);
    f.str(utm).vert(geo::AltGeoidHeight, 0.0);
    f.close();
}

TEST(ProcCoordConverterFile, ReadsTheNewestLayout)
{
    const QString path = velkad::test::tempPath("coords.bin");
    writeVersion9(path, utm32n().wkt(), arbitrary(geo::UnitMeter).wkt(), true);

    ProcCoordConverter c;
    ASSERT_TRUE(c.read(path));
    EXPECT_TRUE(c.imgCS.isWGS84());
    EXPECT_EQ(c.imgCS.vertDef(), geo::VerticalDef(geo::AltMslEgm96, 0.0));
    EXPECT_EQ(c.gcpCS.getUTMzone(), 32);
    EXPECT_EQ(c.gcpCS.vertDef(), geo::VerticalDef(geo::AltGeoidHeight, 1.5));
    EXPECT_TRUE(c.outCS.isArbitraryCS());
    EXPECT_EQ(c.outCS.vertDef(), geo::VerticalDef(geo::AltGeoidHeight, 2.5));
    EXPECT_EQ(c.outCS.offset, Eigen::Vector3d(537000.0, 5238000.0, 400.0));
    // The helper systems take the image system's vertical definition.
    EXPECT_EQ(c.utmCS.getUTMzone(), 32);
    EXPECT_EQ(c.utmCS.vertDef(), c.imgCS.vertDef());
    EXPECT_EQ(c.utmUnitCS.vertDef(), c.imgCS.vertDef());
    ASSERT_TRUE(c.siteCalibration.enabled());
    EXPECT_EQ(c.siteCalibration.projCS().getUTMzone(), 32);
    const RigidTransform3D expected = RigidTransform3D::fromParameters(0.0, 0.0, 0.3, -537000.0, -5238000.0,
                                                                       -300.0, 1.0002);
    EXPECT_THAT(c.siteCalibration.transf().R.matrix(), EigenNear(expected.R.matrix(), 1e-12));
    EXPECT_EQ(c.siteCalibration.transf().t, expected.t);
    EXPECT_EQ(c.siteCalibration.transf().s, expected.s);
}

TEST(ProcCoordConverterFile, EveryTruncationFailsAndKeepsTheConverter)
{
    // Short system texts keep the file small; every field is still there.
    const QString full = velkad::test::tempPath("full.bin");
    writeVersion9(full, "WGS84", "WGS84", true);
    QFile in(full);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();

    const QString cut = velkad::test::tempPath("cut.bin");
    for (int n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes.left(n));
        out.close();

        ProcCoordConverter c;
        c.outCS.offset = Eigen::Vector3d(1.0, 2.0, 3.0);
        LogCapture capture;
        EXPECT_FALSE(c.read(cut));
        EXPECT_TRUE(capture.has(log::error, "Loading coordinate systems from '" + cut +
                                                     "' failed: file too small"));
        EXPECT_EQ(c.outCS.offset, Eigen::Vector3d(1.0, 2.0, 3.0));
        EXPECT_TRUE(c.imgCS.isWGS84());
    }
}

TEST(ProcCoordConverterFile, MissingFileFailsSilently)
{
    ProcCoordConverter c;
    LogCapture capture;
    EXPECT_FALSE(c.read(velkad::test::tempPath("absent.bin")));
    for (const log::LogLine& line : capture.lines())
        EXPECT_LT(line.level, log::warning) << line.message.toStdString();
}

// Older layouts: what each version lacks is filled in.
TEST(ProcCoordConverterFile, ReadsOlderLayouts)
{
    const QString utm = utm32n().wkt();
    const QString arb = arbitrary(geo::UnitMeter).wkt();
    const Site site;

    struct Case {
        const char* what;
        std::function<void(FileBuilder&)> write;
        std::function<void(const ProcCoordConverter&)> check;
    };
    const Case cases[] = {
        {"v8 with the flag clear: projected system as metricImgCS",
         [&](FileBuilder& f) {
             f.i32(8).str("WGS84").str(utm).str(geo::CoordSystem(32, true).wkt()).vert(geo::AltGeoidHeight, 0);
             f.str(utm).str(geo::CoordSystem(33, true).wkt()).vert(geo::AltGeoidHeight, 0).vert(geo::AltGeoidHeight, 0);
             f.vec({1, 2, 3}).vec(site.angles).vec(site.translation).f64(site.scale).u8(0);
         },
         [](const ProcCoordConverter& c) {
             EXPECT_FALSE(c.siteCalibration.enabled());
             EXPECT_EQ(c.siteCalibration.projCS().getUTMzone(), 32); // utmCS: images are geographic
             EXPECT_EQ(c.outCS.getUTMzone(), 33);
         }},
        {"v7 arbitrary output with a transform: enabled",
         [&](FileBuilder& f) {
             f.i32(7).str("WGS84").str(utm).str("ignored").vert(geo::AltGeoidHeight, 0);
             f.str(utm).str(arb).vert(geo::AltGeoidHeight, 0).vert(geo::AltGeoidHeight, 0);
             f.vec({1, 2, 3}).vec(site.angles).vec(site.translation).f64(site.scale);
         },
         [](const ProcCoordConverter& c) {
             EXPECT_TRUE(c.siteCalibration.enabled());
             EXPECT_TRUE(c.outCS.isArbitraryCS());
             // utmUnitCS is made from utmCS in feet; its stored text is ignored.
             EXPECT_EQ(c.utmUnitCS.getUTMzone(), 32);
             EXPECT_EQ(c.utmUnitCS.linearUnitType(), geo::UnitFootUS);
         }},
        {"v7 projected output with a transform: disabled",
         [&](FileBuilder& f) {
             f.i32(7).str("WGS84").str(utm).str("").vert(geo::AltGeoidHeight, 0);
             f.str(utm).str(utm).vert(geo::AltGeoidHeight, 0).vert(geo::AltGeoidHeight, 0);
             f.vec({1, 2, 3}).vec(site.angles).vec(site.translation).f64(site.scale);
         },
         [](const ProcCoordConverter& c) { EXPECT_FALSE(c.siteCalibration.enabled()); }},
        {"v6 skips one byte after the offset",
         [&](FileBuilder& f) {
             f.i32(6).str("WGS84").str(utm).str("").vert(geo::AltGeoidHeight, 0);
             f.str(utm).str(arb).vert(geo::AltGeoidHeight, 0).vert(geo::AltGeoidHeight, 0);
             f.vec({1, 2, 3}).bytes(1).vec(site.angles).vec(site.translation).f64(site.scale);
         },
         [](const ProcCoordConverter& c) {
             EXPECT_EQ(c.outCS.offset, Eigen::Vector3d(1, 2, 3));
             EXPECT_EQ(c.siteCalibration.transf().s, 1.0002);
         }},
        {"v4 geographic images: utmCS in the output unit",
         [&](FileBuilder& f) {
             f.i32(4).str("WGS84").str(utm).f64(3.0).bytes(8);
             f.str(utm).str(arbitrary(geo::UnitFootUS).wkt()).f64(4.0).f64(5.0);
             f.vec({1, 2, 3}).vec(site.angles).vec(site.translation).f64(site.scale);
         },
         [](const ProcCoordConverter& c) {
             EXPECT_EQ(c.imgCS.vertDef(), geo::VerticalDef(geo::AltGeoidHeight, 3.0));
             EXPECT_EQ(c.gcpCS.vertDef(), geo::VerticalDef(geo::AltGeoidHeight, 4.0));
             EXPECT_EQ(c.outCS.vertDef(), geo::VerticalDef(geo::AltGeoidHeight, 5.0));
             EXPECT_EQ(c.siteCalibration.projCS().getUTMzone(), 32);
             EXPECT_EQ(c.siteCalibration.projCS().linearUnitType(), geo::UnitFootUS);
             EXPECT_TRUE(c.siteCalibration.enabled());
         }},
        {"v3: no site transform, 24 bytes skipped at the end",
         [&](FileBuilder& f) {
             f.i32(3).str("WGS84").str(utm).f64(0.0).bytes(8);
             f.str(utm).str(utm).f64(0.0).f64(0.0);
             f.vec({1, 2, 3}).bytes(24);
         },
         [](const ProcCoordConverter& c) {
             EXPECT_TRUE(c.siteCalibration.transf().identity());
             EXPECT_FALSE(c.siteCalibration.enabled());
             EXPECT_EQ(c.outCS.offset, Eigen::Vector3d(1, 2, 3));
         }},
        {"v1: no vertical definitions, nothing after the offset",
         [&](FileBuilder& f) { f.i32(1).str("WGS84").str(utm).str(utm).str(utm).vec({1, 2, 3}); },
         [](const ProcCoordConverter& c) {
             EXPECT_EQ(c.imgCS.vertDef(), geo::VerticalDef(geo::AltGeoidHeight, 0.0));
             EXPECT_EQ(c.outCS.getUTMzone(), 32);
             EXPECT_EQ(c.outCS.offset, Eigen::Vector3d(1, 2, 3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = velkad::test::tempPath("old.bin");
        {
            FileBuilder f(path);
            c.write(f);
            f.close();
        }
        ProcCoordConverter conv;
        ASSERT_TRUE(conv.read(path));
        c.check(conv);

        // One byte short of the layout: the file is too small.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() - 1));
        file.close();
        EXPECT_FALSE(ProcCoordConverter().read(path));
    }
}

// A file of a version newer than the reader knows is refused: its fields may
// have moved, and reading them with the newest layout would give systems made
// of the wrong bytes.
TEST(ProcCoordConverterFile, NewerVersionIsRefused)
{
    const QString utm = utm32n().wkt();
    const Site site;
    const QString path = velkad::test::tempPath("v12.bin");
    {
        FileBuilder f(path);
        f.i32(12).str("WGS84").str(utm).str(utm).vert(geo::AltGeoidHeight, 0);
        f.str(utm).str(utm).vert(geo::AltGeoidHeight, 0).vert(geo::AltGeoidHeight, 0);
        f.vec({1, 2, 3}).vec(site.angles).vec(site.translation).f64(site.scale).u8(0);
        f.str(utm).vert(geo::AltGeoidHeight, 0);
        f.close();
    }
    ProcCoordConverter c = utmProject();
    LogCapture capture;
    EXPECT_FALSE(c.read(path));
    EXPECT_TRUE(capture.has(log::error, "Loading coordinate systems from '" + path +
                                                 "' failed: unsupported file version 12"));
    EXPECT_EQ(c.outCS.offset, Eigen::Vector3d(537000.0, 5238000.0, 400.0));

    BinReader r;
    ASSERT_TRUE(r.open(path));
    ProcCoordConverter direct;
    EXPECT_THROW(direct.readBin(r), file_version_error);
    EXPECT_EQ(r.pos(), 4u); // nothing read past the version
}

namespace {

// The fields of a coordinate-systems file of the newest layout, read back
// one by one.
struct Version9Fields {
    std::int32_t version;
    QString img, utm, utmUnit;
    geo::VerticalDef imgVert;
    QString gcp, out;
    geo::VerticalDef gcpVert, outVert;
    Eigen::Vector3d offset, angles, translation;
    double scale;
    std::uint8_t enabled;
    QString proj;
    geo::VerticalDef projVert;
    size_t bytesLeft;
};

Version9Fields parseVersion9(const QString& path)
{
    BinReader r;
    EXPECT_TRUE(r.open(path));
    auto vert = [&r]() {
        const auto ref = static_cast<geo::AltReference>(r.readInt32());
        return geo::VerticalDef(ref, r.readDouble());
    };
    auto vec = [&r]() {
        Eigen::Vector3d v;
        v.x() = r.readDouble();
        v.y() = r.readDouble();
        v.z() = r.readDouble();
        return v;
    };
    Version9Fields f;
    f.version = r.readInt32();
    f.img = r.readString();
    f.utm = r.readString();
    f.utmUnit = r.readString();
    f.imgVert = vert();
    f.gcp = r.readString();
    f.out = r.readString();
    f.gcpVert = vert();
    f.outVert = vert();
    f.offset = vec();
    f.angles = vec();
    f.translation = vec();
    f.scale = r.readDouble();
    f.enabled = r.read<std::uint8_t>();
    f.proj = r.readString();
    f.projVert = vert();
    f.bytesLeft = r.bytesLeft();
    return f;
}

} // namespace

TEST(ProcCoordConverterFile, WritesTheNewestLayout)
{
    ProcCoordConverter c = utmProject();
    c.imgCS.setVertDef(geo::VerticalDef(geo::AltMslEgm96, 0.0));
    c.gcpCS = geo::CoordSystem(33, true, geo::VerticalDef(geo::AltGeoidHeight, 1.5));
    c.siteCalibration.set(utm32n(), siteTransform());
    c.siteCalibration.enable(false);
    const QString path = velkad::test::tempPath("written.bin");
    ASSERT_TRUE(c.write(path));

    const Version9Fields f = parseVersion9(path);
    EXPECT_EQ(f.version, 9);
    EXPECT_EQ(f.img, c.imgCS.def().wkt);
    EXPECT_EQ(f.utm, c.utmCS.def().wkt);
    EXPECT_EQ(f.utmUnit, c.utmUnitCS.def().wkt);
    EXPECT_EQ(f.imgVert, geo::VerticalDef(geo::AltMslEgm96, 0.0));
    EXPECT_EQ(f.gcp, c.gcpCS.def().wkt);
    EXPECT_EQ(f.out, c.outCS.def().wkt);
    EXPECT_EQ(f.gcpVert, geo::VerticalDef(geo::AltGeoidHeight, 1.5));
    EXPECT_EQ(f.outVert, geo::VerticalDef(geo::AltGeoidHeight, 0.0));
    EXPECT_EQ(f.offset, Eigen::Vector3d(537000.0, 5238000.0, 400.0));
    EXPECT_THAT(f.angles, EigenNear(Eigen::Vector3d(0.0, 0.0, 0.3), 1e-12));
    EXPECT_EQ(f.translation, siteTransform().t);
    EXPECT_EQ(f.scale, 1.0002);
    EXPECT_EQ(f.enabled, 0);
    EXPECT_EQ(f.proj, utm32n().def().wkt);
    EXPECT_EQ(f.bytesLeft, 0u);

    // Failures: no path, and a path that cannot be created.
    EXPECT_FALSE(c.write(QString()));
    LogCapture capture;
    const QString bad = velkad::test::tempPath("missing/dir/coords.bin");
    EXPECT_FALSE(c.write(bad));
    const std::vector<log::LogLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::warning);
    EXPECT_TRUE(lines[0].message.startsWith("Unable to write " + bad + ": "));
}

TEST(ProcCoordConverterFile, WriteReadRoundTrip)
{
    ProcCoordConverter plain;
    ProcCoordConverter site = utmProject();
    site.outCS = geo::OutCoordSystem(arbitrary(geo::UnitFootUS), Eigen::Vector3d(10.0, -20.0, 5.0));
    site.outCS.setVertDef(geo::VerticalDef(geo::AltGeoidHeight, 2.25));
    site.gcpCS = site.outCS;
    site.siteCalibration.set(utm32n(), siteTransform());
    site.setUTM(33, false, geo::VerticalDef());

    for (const ProcCoordConverter* c : {&plain, &site}) {
        SCOPED_TRACE(c == &plain ? "default" : "site calibration");
        const QString path = velkad::test::tempPath("roundtrip.bin");
        ASSERT_TRUE(c->write(path));
        ProcCoordConverter back = utmProject();
        ASSERT_TRUE(back.read(path));
        EXPECT_TRUE(back.equal(*c));
        EXPECT_EQ(back.imgCS.def().wkt, c->imgCS.def().wkt);
        EXPECT_EQ(back.outCS.vertDef(), c->outCS.vertDef());
        EXPECT_EQ(back.outCS.offset, c->outCS.offset);
        EXPECT_EQ(back.siteCalibration.enabled(), c->siteCalibration.enabled());
        EXPECT_THAT(back.siteCalibration.transf().R.matrix(),
                    EigenNear(c->siteCalibration.transf().R.matrix(), 1e-12));
        EXPECT_EQ(back.siteCalibration.transf().t, c->siteCalibration.transf().t);
        bool north = true;
        EXPECT_EQ(back.getUTMzone(north), c->getUTMzone(north));
        EXPECT_EQ(back.utmUnitCS.linearUnitType(), geo::UnitFootUS);
        // The helper systems carry the image system's vertical definition.
        EXPECT_EQ(back.utmCS.vertDef(), c->imgCS.vertDef());
    }
}

// ---- control points, transforms and comparison ------------------------------------

TEST(ProcCoordConverter, ConvertPosFillsControlPoints)
{
    ProcCoordConverter c = utmProject(); // WGS84 GCPs, UTM 32N output
    const Eigen::Vector3d wgs(47.3, 9.5, 420.0);
    const Eigen::Vector3d known(537799.454676, 5238624.111181, 420.0);
    auto gcpOf = [&](GCPType type, const Eigen::Vector3d& position, bool projected = false) {
        Gcp g(QStringLiteral("g"), position, Eigen::Vector3d(position.z(), position.x(), position.y()), type, 0.02,
              0.02, 1);
        g.projected3dPosition = projected;
        return g;
    };
    auto controlOf = [](GCPType type) {
        PointTrackControl p;
        p.type = type;
        p.p3 = Eigen::Vector3d(9, 9, 9);
        p.xyz = Eigen::Vector3d(9, 9, 9);
        p.projected3dPosition = true;
        return p;
    };
    const Eigen::Vector3d bad(91.0, 9.5, 420.0); // no such latitude

    struct Case {
        const char* what;
        const ProcCoordConverter* conv;
        Gcp gcp;
        GCPType controlType;
        bool ok;
        Eigen::Vector3d xyz, p3, gcpPosition;
    };
    const Eigen::Vector3d zero = Eigen::Vector3d::Zero();
    ProcCoordConverter noRoute = c;
    noRoute.gcpCS = arbitrary(geo::UnitMeter);
    const Case cases[] = {
        {"3D GCP", &c, gcpOf(GCP_3D, wgs), GCP_3D, true, known, zero, wgs},
        {"type mismatch", &c, gcpOf(GCP_3D, wgs), GCP_2D, false, {9, 9, 9}, {9, 9, 9}, zero},
        {"3D GCP that does not convert", &c, gcpOf(GCP_3D, bad), GCP_3D, false, zero, zero, bad},
        {"check point that does not convert", &c, gcpOf(CHECK_POINT, bad), CHECK_POINT, true, zero, zero, bad},
        {"tie point without 3D position", &c, gcpOf(MANUAL_TIE_POINT, wgs), MANUAL_TIE_POINT, true, zero, zero,
         zero},
        {"tie point with 3D position", &c, gcpOf(MANUAL_TIE_POINT, wgs, true), MANUAL_TIE_POINT, true, known,
         known - c.outCS.offset, wgs},
        {"tie point whose 3D position does not convert", &c, gcpOf(MANUAL_TIE_POINT, bad, true),
         MANUAL_TIE_POINT, true, zero, zero, bad},
        {"no route: tie point", &noRoute, gcpOf(MANUAL_TIE_POINT, wgs, true), MANUAL_TIE_POINT, true, zero, zero,
         zero},
        {"no route: GCP", &noRoute, gcpOf(GCP_3D, wgs), GCP_3D, false, zero, zero, wgs},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PointTrackControl p = controlOf(k.controlType);
        EXPECT_EQ(k.conv->convertPos(k.gcp, p), k.ok);
        EXPECT_THAT(p.xyz, EigenNear(k.xyz, 1e-3));
        EXPECT_THAT(p.p3, EigenNear(k.p3, 1e-3));
        if (k.gcp.type == k.controlType) {
            EXPECT_EQ(p.gcpPosition, k.gcpPosition);
            EXPECT_FALSE(p.projected3dPosition);
        }
    }

    // Back into a GCP: the surveyed position, and for a tie point p3.
    PointTrackControl p = controlOf(MANUAL_TIE_POINT);
    p.p3 = known - c.outCS.offset;
    p.explicit3dPosition = true;
    p.projected3dPosition = false;
    Gcp g = gcpOf(MANUAL_TIE_POINT, zero);
    ASSERT_TRUE(c.convertPos(p, g));
    EXPECT_THAT(g.position, EigenNear(wgs, 1e-8));
    EXPECT_THAT(g.wgs84Position, EigenNear(Eigen::Vector3d(420.0, 47.3, 9.5), 1e-8));
    EXPECT_TRUE(g.explicit3dPosition);
    p.explicit3dPosition = false;
    EXPECT_FALSE(c.convertPos(p, g)); // no 3D position
    EXPECT_EQ(g.position, zero);
    PointTrackControl gcpPoint = controlOf(GCP_3D);
    gcpPoint.gcpPosition = wgs;
    Gcp g3 = gcpOf(GCP_3D, zero);
    ASSERT_TRUE(c.convertPos(gcpPoint, g3));
    EXPECT_EQ(g3.position, wgs);
    EXPECT_FALSE(c.convertPos(gcpPoint, g)); // types differ
}

TEST(ProcCoordConverter, TiePointsAndGcpPositions)
{
    ProcCoordConverter c = utmProject();
    c.gcpCS = utm32n();
    const Eigen::Vector3d known(537799.454676, 5238624.111181, 420.0);

    PointTrackControl tie;
    tie.type = MANUAL_TIE_POINT;
    ASSERT_TRUE(c.gcp2out(known, tie));
    EXPECT_THAT(tie.xyz, EigenNear(known, 1e-6));
    EXPECT_THAT(tie.p3, EigenNear(known - c.outCS.offset, 1e-6));
    EXPECT_EQ(tie.gcpPosition, known);

    ASSERT_TRUE(c.p3ToTiePoint(Eigen::Vector3d(1.0, 2.0, 3.0), tie));
    EXPECT_EQ(tie.p3, Eigen::Vector3d(1.0, 2.0, 3.0));
    EXPECT_EQ(tie.xyz, Eigen::Vector3d(537001.0, 5238002.0, 403.0));
    EXPECT_THAT(tie.gcpPosition, EigenNear(tie.xyz, 1e-6));

    PointTrackControl gcp;
    gcp.p3 = Eigen::Vector3d(5.0, 5.0, 5.0);
    EXPECT_FALSE(c.p3ToTiePoint(Eigen::Vector3d(1.0, 2.0, 3.0), gcp));
    EXPECT_EQ(gcp.p3, Eigen::Vector3d(5.0, 5.0, 5.0));
    ASSERT_TRUE(c.gcp2out(known, gcp));
    EXPECT_THAT(gcp.xyz, EigenNear(known, 1e-6));
    EXPECT_EQ(gcp.p3, Eigen::Vector3d(5.0, 5.0, 5.0));
}

TEST(ProcCoordConverter, RigidTransformsBetweenFrames)
{
    const RigidTransform3D t = RigidTransform3D::fromParameters(0.1, -0.2, 0.3, 4.0, 5.0, 6.0, 1.5);
    const Eigen::Vector3d o(537000.0, 5238000.0, 400.0);
    const RigidTransform3D proc = rigidOut2rigidProc(t, o);
    EXPECT_EQ(proc.R.matrix(), t.R.matrix());
    EXPECT_EQ(proc.s, t.s);
    // The same motion, expressed on processing coordinates.
    const Eigen::Vector3d p(537012.0, 5238034.0, 410.0);
    EXPECT_THAT(proc.transform(p - o), EigenNear(t.transform(p) - o, 1e-6));
    const RigidTransform3D back = rigidProc2rigidOut(proc, o);
    EXPECT_THAT(back.t, EigenNear(t.t, 1e-6));
    EXPECT_EQ(utmProject().rigidOut2rigidProc(t, o).t, proc.t);

    // The calibration that undoes a bias of the processing frame.
    ProcCoordConverter c = utmProject();
    c.siteCalibration.setProjCS(utm32n());
    geo::SiteCalibration out;
    ASSERT_TRUE(c.calcSiteCalibrationFromBias(proc, out));
    EXPECT_FALSE(out.enabled());
    EXPECT_EQ(out.projCS().getUTMzone(), 32);
    const Eigen::Vector3d moved = t.transform(p); // the bias moved p here
    EXPECT_THAT(out.transf().transform(moved), EigenNear(p, 1e-6));
}

TEST(ProcCoordConverter, EqualityAndRoutes)
{
    ProcCoordConverter a = utmProject();
    ProcCoordConverter b = a;
    b.siteCalibration.set(utm32n(), siteTransform());
    EXPECT_TRUE(a.equal(b)); // the calibration matters only on an arbitrary output
    b.outCS.offset.x() += 0.005;
    EXPECT_TRUE(a.equal(b));
    b.outCS.offset.x() += 0.1;
    EXPECT_FALSE(a.equal(b));

    ProcCoordConverter arb = a;
    arb.outCS = geo::OutCoordSystem(arbitrary(geo::UnitMeter), Eigen::Vector3d::Zero());
    ProcCoordConverter arbSite = arb;
    arbSite.siteCalibration.set(utm32n(), siteTransform());
    EXPECT_FALSE(arb.equal(arbSite));

    EXPECT_TRUE(a.validDirectImg2Out());
    EXPECT_FALSE(a.validUserImg2Out());
    EXPECT_FALSE(arb.img2outConversion());
    EXPECT_TRUE(arbSite.validUserImg2Out());
    EXPECT_TRUE(arbSite.img2outConversion());
    EXPECT_FALSE(arb.gcp2outConversion());
    EXPECT_TRUE(arbSite.gcp2outConversion());
    arbSite.gcpCS = arbSite.outCS;
    EXPECT_TRUE(arbSite.gcp2wgs84Conversion());
    EXPECT_EQ(&arbSite.metricGCPCS(), &arbSite.gcpCS);
    EXPECT_EQ(&a.metricGCPCS(), &a.utmCS);

    // Images and GCPs that convert, and some that do not.
    std::vector<InputImage> images(2);
    images[1].geo.xyz = Eigen::Vector3d(47.3, 9.5, 420.0);
    EXPECT_TRUE(a.validOutputTransform(images));
    EXPECT_TRUE(a.validOutputTransform(std::vector<InputImage>()));
    gcps_t gcps;
    gcps[1] = Gcp(QStringLiteral("t"), Eigen::Vector3d(91.0, 0.0, 0.0), Eigen::Vector3d::Zero(), MANUAL_TIE_POINT,
                  0.02, 0.02, 1);
    EXPECT_TRUE(a.validOutputTransform(gcps)); // only tie points
    gcps[2] = Gcp(QStringLiteral("g"), Eigen::Vector3d(47.3, 9.5, 420.0), Eigen::Vector3d::Zero(), GCP_3D, 0.02,
                  0.02, 2);
    EXPECT_TRUE(a.validOutputTransform(gcps));
}

// Conversions checked against PROJ's own command-line tools, run by hand:
//   echo "55.7047 13.1910 50" | cs2cs -f %.6f EPSG:4326 EPSG:32633
//     386324.751286 6174697.037209
//   echo "13.1910 55.7047 50" | cs2cs -f %.6f +proj=longlat +datum=WGS84
//     +to +proj=utm +zone=33 +datum=WGS84 +units=us-ft
//     1267467.121510 20258151.862910
//   echo "40.7128 -74.0060 10" | cs2cs -f %.6f EPSG:4326 EPSG:2263
//     982586.634457 198968.820437 (NAD83 / New York Long Island, US feet)
// The site-calibrated value applies the transform (rz 0.3, t (-386000,
// -6174000, -40), s 1.0002) to the UTM 33N position, computed separately.
TEST(ProcCoordConverter, AgreesWithProj)
{
    const Eigen::Vector3d lund(55.7047, 13.1910, 50.0);
    const Eigen::Vector3d lundWgs(50.0, 55.7047, 13.1910);

    ProcCoordConverter utm;
    utm.outCS = geo::OutCoordSystem(geo::CoordSystem(33, true, geo::VerticalDef(geo::AltGeoidHeight, 0.0)),
                                    Eigen::Vector3d(386000.0, 6174000.0, 0.0));
    Eigen::Vector3d q;
    ASSERT_TRUE(utm.wgs842out(lundWgs, q));
    EXPECT_THAT(q, EigenNear(Eigen::Vector3d(386324.751286, 6174697.037209, 50.0), 1e-4));
    Eigen::Vector3d proc;
    utm.gcpCS = geo::CoordSystem(QStringLiteral("WGS84"), geo::VerticalDef(geo::AltGeoidHeight, 0.0));
    ASSERT_TRUE(utm.gcp2proc(lund, proc));
    EXPECT_THAT(proc, EigenNear(Eigen::Vector3d(324.751286, 697.037209, 50.0), 1e-4));

    ProcCoordConverter feet;
    feet.setUTM(33, true, geo::VerticalDef(geo::AltGeoidHeight, 0.0));
    feet.outCS = geo::OutCoordSystem(feet.utmUnitCS, Eigen::Vector3d::Zero());
    ASSERT_TRUE(feet.wgs842out(lundWgs, q));
    EXPECT_NEAR(q.x(), 1267467.121510, 1e-3);
    EXPECT_NEAR(q.y(), 20258151.862910, 1e-3);

    // EPSG:2263 as projinfo gives it in WKT1.
    const QString longIsland = QStringLiteral(
        "PROJCS[\"NAD83 / New York Long Island (ftUS)\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\","
        "SPHEROID[\"GRS 1980\",6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],AUTHORITY[\"EPSG\",\"6269\"]],"
        "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
        "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4269\"]],PROJECTION[\"Lambert_Conformal_Conic_2SP\"],"
        "PARAMETER[\"latitude_of_origin\",40.1666666666667],PARAMETER[\"central_meridian\",-74],"
        "PARAMETER[\"standard_parallel_1\",41.0333333333333],PARAMETER[\"standard_parallel_2\",40.6666666666667],"
        "PARAMETER[\"false_easting\",984250],PARAMETER[\"false_northing\",0],UNIT[\"US survey foot\","
        "0.304800609601219,AUTHORITY[\"EPSG\",\"9003\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],"
        "AUTHORITY[\"EPSG\",\"2263\"]]");
    ProcCoordConverter stateFeet;
    stateFeet.outCS = geo::OutCoordSystem(geo::CoordSystem(longIsland), Eigen::Vector3d::Zero());
    ASSERT_TRUE(stateFeet.outCS.inFeet());
    ASSERT_TRUE(stateFeet.wgs842out(Eigen::Vector3d(10.0, 40.7128, -74.0060), q));
    EXPECT_NEAR(q.x(), 982586.634457, 1e-3);
    EXPECT_NEAR(q.y(), 198968.820437, 1e-3);

    ProcCoordConverter site;
    site.outCS = geo::OutCoordSystem(arbitrary(geo::UnitMeter), Eigen::Vector3d::Zero());
    site.siteCalibration.set(geo::CoordSystem(33, true, geo::VerticalDef(geo::AltGeoidHeight, 0.0)),
                             RigidTransform3D::fromParameters(0.0, 0.0, 0.3, -386000.0, -6174000.0, -40.0, 1.0002));
    ASSERT_TRUE(site.wgs842out(lundWgs, q));
    EXPECT_THAT(q, EigenNear(Eigen::Vector3d(1808256.639638, -388096.432073, 10.01), 1e-4));
    Eigen::Vector3d back;
    ASSERT_TRUE(site.out2wgs84(q, back));
    EXPECT_THAT(back, EigenNear(lundWgs, 1e-8));
}

} // namespace
