// The processing coordinate converter: frames, conversions and the
// coordinate-systems file. Reference projections come from PROJ's cs2cs
// command-line tool, run independently of this code.

#include "libzomra/coord/ProcCoordConverter.h"

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <velkad/test/TestSupport.h>

#include <QFile>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

using namespace zomra;
using velkad::test::EigenNear;

namespace {

const double kFtUS = 1200.0 / 3937.0;

geo::CoordSystem utm32n() { return geo::CoordSystem(32, true, geo::VerticalDef(geo::AltGeoidHeight, 0.0)); }

geo::CoordSystem arbitrary(geo::LinearUnits unit)
{
    geo::CoordSystem cs;
    cs.setArbitraryCS(unit);
    return cs;
}

// Collects the lines of the process log while it lives.
class LogCapture : public log::LogSink
{
public:
    LogCapture() { log::addSink(this); }
    ~LogCapture() override { log::removeSink(this); }
    void log(const log::LogLine& line) override { lines.push_back(line); }
    bool contains(log::level level, const QString& text) const
    {
        for (const log::LogLine& l : lines)
            if (l.level == level && l.message == text)
                return true;
        return false;
    }
    std::vector<log::LogLine> lines;
};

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
        EXPECT_TRUE(capture.contains(log::error, "Loading coordinate systems from '" + cut +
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
    for (const log::LogLine& line : capture.lines)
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
        {"a newer version reads as the newest",
         [&](FileBuilder& f) {
             f.i32(12).str("WGS84").str(utm).str(utm).vert(geo::AltGeoidHeight, 0);
             f.str(utm).str(utm).vert(geo::AltGeoidHeight, 0).vert(geo::AltGeoidHeight, 0);
             f.vec({1, 2, 3}).vec(site.angles).vec(site.translation).f64(site.scale).u8(0);
             f.str(utm).vert(geo::AltGeoidHeight, 0);
         },
         [](const ProcCoordConverter& c) { EXPECT_EQ(c.outCS.offset, Eigen::Vector3d(1, 2, 3)); }},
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

} // namespace
