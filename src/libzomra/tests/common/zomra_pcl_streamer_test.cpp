#include "libzomra/common/zomra_pcl_streamer.h"

#include <zomra/io/ZRBStreamer.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QFile>

namespace {

using zomra::color::rgb_t;
using zomra::geom3d::TBox;
using zomra::geom3d::TTriangle;
using namespace zomra::io;

// A small mesh with every per-point attribute.
struct Cloud {
    std::vector<Eigen::Vector3d> points, normals;
    std::vector<rgb_t> colors;
    std::vector<std::uint8_t> flags, classes;
    std::vector<std::uint16_t> groups;
    std::vector<TTriangle<int>> triangles;
    std::vector<Eigen::Vector2f> uvs;
};

// Points, colours and offset read back from a point-cloud file.
struct ColoredRead {
    bool ok = false;
    std::vector<Eigen::Vector3d> points;
    std::vector<rgb_t> colors;
    Eigen::Vector3d offset = Eigen::Vector3d::Zero();
};

ColoredRead readColored(const QString& path)
{
    ColoredRead r;
    PCLReader reader;
    reader.setPoints(r.points);
    reader.setColors(r.colors);
    reader.setOffset(r.offset.x(), r.offset.y(), r.offset.z());
    r.ok = reader.load(path);
    return r;
}

Cloud sampleCloud(int n = 6)
{
    Cloud c;
    for (int i = 0; i < n; ++i) {
        c.points.emplace_back(0.5 * i, -1.25 * i, 0.125 * i * i);
        c.normals.emplace_back(0, 0, i % 2 ? 1 : -1);
        c.colors.push_back({static_cast<std::uint8_t>(10 * i), static_cast<std::uint8_t>(200 - i), 7});
        c.flags.push_back(static_cast<std::uint8_t>(i % 3));
        c.classes.push_back(static_cast<std::uint8_t>(i % 2 ? 2 : 6));
        c.groups.push_back(static_cast<std::uint16_t>(1000 + i));
    }
    c.triangles = {{0, 1, 2}, {2, 3, 4}};
    for (int i = 0; i < 6; ++i)
        c.uvs.emplace_back(0.1f * i, 1.0f - 0.1f * i);
    return c;
}

// Binds every array of the .zrb file to the cloud, for writing or reading.
template <class Streamer>
void bindZrbArrays(Streamer& s, Cloud& c)
{
    s.setPoints(c.points);
    s.setNormals(c.normals);
    s.setColors(c.colors);
    s.setFlags(c.flags);
    s.setGroupIds(c.groups);
    s.setTriangles(c.triangles);
    s.setUVs(c.uvs);
}

TEST(PointCloudFiles, FileTypeFromTheEndOfThePath)
{
    const std::pair<const char*, PCLFileType> cases[] = {
        {"a/b.xyz", PCLText}, {"a/b.XYZ", PCLText},   {"b.Asc", PCLText},  {"b.ply", PCLPLY},
        {"b.PLY", PCLPLY},    {"b.ply.bak", PCLUnknown}, {"b.las", PCLLAS}, {"b.laz", PCLLAZ},
        {"b.shp", PCLSHP},    {"b.dxf", PCLDXF},      {"b.kml", PCLKML},   {"b.kmz", PCLKMZ},
        {"b.dgn", PCLDGN},    {"b.zrb", PCLZRB},      {"b.p", PCLUnknown}, {"noextension", PCLUnknown},
        {"dir.ply/file", PCLUnknown}, {"", PCLUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detectFileType(c.first), c.second) << c.first;
}

TEST(PointCloudFiles, ZrbRoundTripOfEveryArrayInBothPrecisions)
{
    Cloud c = sampleCloud();
    double ox = 500000.5, oy = 6100000.25, oz = 12.0;
    TBox<float> box;
    for (const auto& p : c.points)
        box.extend(p);
    PCLWriter writer;
    bindZrbArrays(writer, c);
    writer.setOffset(ox, oy, oz);
    writer.setBox(box);
    const QString path = velkad::test::tempPath("cloud.zrb");
    ASSERT_TRUE(writer.save(path));
    EXPECT_EQ(PCLReader::noPoints(path), c.points.size());

    Cloud r;
    double rx = 0, ry = 0, rz = 0;
    TBox<float> rbox;
    PCLReader reader;
    bindZrbArrays(reader, r);
    reader.setOffset(rx, ry, rz);
    reader.setBox(rbox);
    ASSERT_TRUE(reader.load(path));
    EXPECT_EQ(r.points, c.points); // stored in double precision
    EXPECT_EQ(r.normals, c.normals);
    EXPECT_EQ(r.colors, c.colors);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.groups, c.groups);
    EXPECT_EQ(r.triangles, c.triangles);
    EXPECT_EQ(r.uvs, c.uvs);
    EXPECT_EQ(Eigen::Vector3d(rx, ry, rz), Eigen::Vector3d(ox, oy, oz));
    EXPECT_EQ(rbox.min, box.min);
    EXPECT_EQ(rbox.max, box.max);

    // The same file into single-precision bindings.
    std::vector<Eigen::Vector3f> pointsF, normalsF;
    PCLReader readerF;
    readerF.setPoints(pointsF);
    readerF.setNormals(normalsF);
    ASSERT_TRUE(readerF.load(path));
    ASSERT_EQ(pointsF.size(), c.points.size());
    EXPECT_EQ(pointsF[3], c.points[3].cast<float>());
    EXPECT_EQ(normalsF[1], c.normals[1].cast<float>());
}

TEST(PointCloudFiles, ZrbWithoutOffsetOrValidBoxAndBoxOnlyLoad)
{
    std::vector<Eigen::Vector3f> points{{1, 2, 3}, {4, 5, 6}};
    TBox<float> inverted;
    inverted.min = {5, 0, 0};
    inverted.max = {1, 1, 1}; // min x > max x
    PCLWriter writer;
    writer.setPoints(points);
    writer.setBox(inverted);
    const QString path = velkad::test::tempPath("plain.zrb");
    ASSERT_TRUE(writer.save(path));

    ZRBStreamer zrb;
    ASSERT_TRUE(zrb.openRead(path));
    EXPECT_FALSE(zrb.field(ZRBStreamer::Box).valid());
    EXPECT_FALSE(zrb.pointsAreDouble());
    double x = 7, y = 7, z = 7;
    ASSERT_TRUE(zrb.readOffset(x, y, z));
    EXPECT_EQ(Eigen::Vector3d(x, y, z), Eigen::Vector3d::Zero());
    zrb.close();

    // A box bound alone: only the box is read (a file without one leaves it).
    TBox<float> box;
    box.min = {-1, -1, -1};
    box.max = {9, 9, 9};
    PCLWriter withBox;
    withBox.setPoints(points);
    withBox.setBox(box);
    const QString boxed = velkad::test::tempPath("boxed.zrb");
    ASSERT_TRUE(withBox.save(boxed));
    TBox<float> readBox;
    PCLReader boxReader;
    boxReader.setBox(readBox);
    ASSERT_TRUE(boxReader.load(boxed));
    EXPECT_EQ(readBox.max, box.max);
}

TEST(PointCloudFiles, BindingOnePrecisionUnbindsTheOther)
{
    Cloud c = sampleCloud();
    PCLWriter writer;
    writer.setPoints(c.points);
    writer.setNormals(c.normals);
    const QString path = velkad::test::tempPath("normals.zrb");
    ASSERT_TRUE(writer.save(path));

    std::vector<Eigen::Vector3d> normalsD{{9, 9, 9}};
    std::vector<Eigen::Vector3f> pointsF;
    PCLReader reader;
    reader.setNormals(normalsD);
    reader.setPoints(pointsF); // unbinds the double normals
    ASSERT_TRUE(reader.load(path));
    EXPECT_EQ(pointsF.size(), c.points.size());
    ASSERT_EQ(normalsD.size(), 1u);
    EXPECT_EQ(normalsD[0], Eigen::Vector3d(9, 9, 9));
}

TEST(PointCloudFiles, ZrbUpdateInPlaceChecksEveryCountBeforeWriting)
{
    Cloud c = sampleCloud();
    double ox = 1, oy = 2, oz = 3;
    PCLWriter writer;
    writer.setPoints(c.points);
    writer.setColors(c.colors);
    writer.setOffset(ox, oy, oz);
    const QString path = velkad::test::tempPath("update.zrb");
    ASSERT_TRUE(writer.save(path));
    const QByteArray before = velkad::test::fileBytes(path);

    // Colours one short: nothing may be written, the points bound in the
    // same call included.
    std::vector<Eigen::Vector3d> moved = c.points;
    for (auto& p : moved)
        p.z() += 100;
    std::vector<rgb_t> shortColors(c.colors.begin(), c.colors.end() - 1);
    PCLUpdater bad;
    bad.setPoints(moved);
    bad.setColors(shortColors);
    EXPECT_FALSE(bad.update(path));
    EXPECT_EQ(velkad::test::fileBytes(path), before);

    // An array the file does not hold, or a box it has no room for, is a
    // mismatch too.
    std::vector<std::uint8_t> flags(c.points.size(), 1);
    PCLUpdater noFlags;
    noFlags.setPoints(moved);
    noFlags.setFlags(flags);
    EXPECT_FALSE(noFlags.update(path));
    TBox<float> box;
    box.extend(Eigen::Vector3f(0, 0, 0));
    PCLUpdater noBox;
    noBox.setPoints(moved);
    noBox.setBox(box);
    EXPECT_FALSE(noBox.update(path));
    EXPECT_EQ(velkad::test::fileBytes(path), before);

    // Matching counts: bound non-empty arrays and the offset are replaced,
    // empty ones keep the stored data.
    std::vector<rgb_t> noColors;
    double nx = 10, ny = 20, nz = 30;
    PCLUpdater good;
    good.setPoints(moved);
    good.setColors(noColors);
    good.setOffset(nx, ny, nz);
    ASSERT_TRUE(good.update(path));

    const ColoredRead back = readColored(path);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.points, moved);
    EXPECT_EQ(back.colors, c.colors);
    EXPECT_EQ(back.offset, Eigen::Vector3d(10, 20, 30));
}

TEST(PointCloudFiles, OperationsRefusedByType)
{
    Cloud c = sampleCloud();
    PCLWriter writer;
    writer.setPoints(c.points);
    for (const char* name : {"out.shp", "out.dxf", "out.kml", "out.dgn", "out.kmz", "out.txt"}) {
        const QString path = velkad::test::tempPath(name);
        EXPECT_FALSE(writer.save(path)) << name;
        EXPECT_FALSE(QFile::exists(path)) << name;
    }
    const QString las = velkad::test::tempPath("cloud.las");
    const QString xyz = velkad::test::tempPath("cloud.xyz");
    ASSERT_TRUE(writer.save(las));
    ASSERT_TRUE(writer.save(xyz));
    const QByteArray lasBytes = velkad::test::fileBytes(las);
    PCLUpdater updater;
    updater.setPoints(c.points);
    EXPECT_FALSE(updater.update(las));
    EXPECT_EQ(velkad::test::fileBytes(las), lasBytes);
    EXPECT_EQ(PCLReader::noPoints(las), 0u);
    EXPECT_EQ(PCLReader::noPoints(xyz), 0u);
    EXPECT_EQ(PCLReader::noPoints(velkad::test::tempPath("missing.zrb")), 0u);

    std::vector<Eigen::Vector3d> points;
    PCLReader reader;
    reader.setPoints(points);
    EXPECT_FALSE(reader.load(velkad::test::tempPath("cloud.dgn")));
    EXPECT_FALSE(reader.load(velkad::test::tempPath("missing.zrb")));
}

// Text, PLY and LAS through the one entry point: each carries its own set of
// arrays and the offset as its format defines it.
TEST(PointCloudFiles, TextPlyAndLasDispatch)
{
    Cloud c = sampleCloud();
    double ox = 500000.0, oy = 6100000.0, oz = 100.0;
    QString wkt = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                  "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
    PCLWriter writer;
    writer.setPoints(c.points);
    writer.setNormals(c.normals);
    writer.setColors(c.colors);
    writer.setTriangles(c.triangles);
    writer.setClassificationIds(c.classes);
    writer.setWKT(wkt);
    writer.setOffset(ox, oy, oz);
    writer.setDelimiter(zomra::DelimSemicolon);

    // Text: the offset is added to the points; reading takes the first point
    // as the offset.
    const QString xyz = velkad::test::tempPath("cloud.asc");
    ASSERT_TRUE(writer.save(xyz));
    EXPECT_TRUE(velkad::test::fileBytes(xyz).startsWith("500000.000;6100000.000;100.000;0;200;7"));
    {
        const ColoredRead back = readColored(xyz);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.offset, Eigen::Vector3d(ox, oy, oz));
        ASSERT_EQ(back.points.size(), c.points.size());
        EXPECT_THAT(back.points[5], velkad::test::EigenNear(c.points[5], 1e-3));
        EXPECT_EQ(back.colors, c.colors);
    }

    // PLY: points, normals, colours and triangles; no offset.
    const QString ply = velkad::test::tempPath("cloud.ply");
    ASSERT_TRUE(writer.save(ply));
    EXPECT_EQ(PCLReader::noPoints(ply), c.points.size());
    {
        std::vector<Eigen::Vector3f> points, normals;
        std::vector<TTriangle<int>> triangles;
        PCLReader reader;
        reader.setPoints(points);
        reader.setNormals(normals);
        reader.setTriangles(triangles);
        ASSERT_TRUE(reader.load(ply));
        EXPECT_EQ(points[4], c.points[4].cast<float>());
        EXPECT_EQ(normals[1], c.normals[1].cast<float>());
        EXPECT_EQ(triangles, c.triangles);
    }

    // LAS and compressed LAS (by the extension in any case): classification
    // ids and the system travel, the offset is the header's; points come
    // back relative to it.
    for (const char* name : {"cloud.las", "cloud.LAZ"}) {
        const QString las = velkad::test::tempPath(name);
        ASSERT_TRUE(writer.save(las));
        const bool compressed = (static_cast<unsigned char>(velkad::test::fileBytes(las).at(104)) & 0x80) != 0;
        EXPECT_EQ(compressed, QString(name).endsWith("LAZ")) << name;
        std::vector<Eigen::Vector3d> points;
        std::vector<std::uint8_t> classes;
        QString readWkt;
        double rx = 0, ry = 0, rz = 0;
        PCLReader reader;
        reader.setPoints(points);
        reader.setClassificationIds(classes);
        reader.setWKT(readWkt);
        reader.setOffset(rx, ry, rz);
        ASSERT_TRUE(reader.load(las));
        EXPECT_EQ(classes, c.classes);
        EXPECT_TRUE(readWkt.contains("WGS 84"));
        ASSERT_EQ(points.size(), c.points.size());
        EXPECT_THAT(Eigen::Vector3d(points[5] + Eigen::Vector3d(rx, ry, rz)),
                    velkad::test::EigenNear(Eigen::Vector3d(c.points[5] + Eigen::Vector3d(ox, oy, oz)), 1e-3));
    }
}

TEST(PointCloudFiles, ShapefileAreaLoadsAsPoints)
{
    GDALAllRegister();
    const QString path = velkad::test::tempPath("area.shp");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayer* layer = ds->CreateLayer("area", nullptr, wkbLineString25D, nullptr);
    OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
    OGRLineString line;
    line.addPoint(10, 20, 1);
    line.addPoint(11, 20, 2);
    line.addPoint(11, 21, 3);
    feature->SetGeometry(&line);
    ASSERT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
    OGRFeature::DestroyFeature(feature);
    GDALClose(ds);

    std::vector<Eigen::Vector3f> points;
    PCLReader reader;
    reader.setPoints(points);
    ASSERT_TRUE(reader.load(path));
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[2], Eigen::Vector3f(21, 11, 3)); // (y, x, z) without a system
    EXPECT_EQ(PCLReader::noPoints(path), 0u);
}

} // namespace
