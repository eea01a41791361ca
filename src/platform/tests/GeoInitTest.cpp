// Resource folders of the geo module: a geoid grid dropped into the
// application's folder is found, and PROJ's own data stays reachable.

#include <zomra/geo/CoordSystem.h>
#include <zomra/geo/GeoInit.h>

#include <velkad/test/TestSupport.h>

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

using namespace zomra::geo;

// A world-wide grid in the NOAA GTX layout (big-endian header of the
// south-west corner, the steps and the size, then rows from south to north)
// holding one constant geoid height.
bool writeConstantGtx(const QString& path, float value)
{
    QByteArray bytes;
    auto putDouble = [&](double v) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        bits = qToBigEndian(bits);
        bytes.append(reinterpret_cast<const char*>(&bits), sizeof bits);
    };
    auto putInt = [&](qint32 v) {
        v = qToBigEndian(v);
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    putDouble(-90.0);  // latitude of the first row
    putDouble(-180.0); // longitude of the first column
    putDouble(90.0);   // latitude step
    putDouble(180.0);  // longitude step
    putInt(3);         // rows
    putInt(3);         // columns
    for (int i = 0; i < 9; ++i) {
        quint32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        bits = qToBigEndian(bits);
        bytes.append(reinterpret_cast<const char*>(&bits), sizeof bits);
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Restores the default folders whatever the test does.
struct DefaultFoldersAfterwards
{
    ~DefaultFoldersAfterwards() { init(); }
};

} // namespace

TEST(GeoInit, UserGeoidGridAndProjData)
{
    initLibraries();
    initLibraries(); // idempotent
    DefaultFoldersAfterwards restore;

    const CoordSystem egm2008(32, true, VerticalDef(AltMslEgm2008));
    const Eigen::Vector3d wgs(400, 46.5, 6.6);
    ASSERT_TRUE(writeConstantGtx(velkad::test::tempPath("egm08_25.gtx"), 12.5f));
    init(velkad::test::tempDir());

    Eigen::Vector3d xyz;
    ASSERT_TRUE(egm2008.fromWGS84(wgs, xyz));
    EXPECT_NEAR(xyz[2], 400.0 - 12.5, 1e-6);
    // PROJ's database is still found: a system it has to look up.
    const CoordSystem lookedUp(33, false);
    EXPECT_EQ(lookedUp.epsg(), 32733);
    EXPECT_TRUE(lookedUp.convertable());

    // finalize() drops caches only; everything keeps working.
    finalize();
    ASSERT_TRUE(egm2008.fromWGS84(wgs, xyz));
    EXPECT_NEAR(xyz[2], 387.5, 1e-6);
    ASSERT_TRUE(CoordSystem(32, true).fromWGS84(wgs, xyz));
    EXPECT_NEAR(xyz[0], 315846.220213, 1e-5);
}
