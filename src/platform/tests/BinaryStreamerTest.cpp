#include <velkad/test/TestSupport.h>

#include <zomra/io/BinaryStreamer.h>
#include <zomra/io/VisStreamer.h>
#include <zomra/io/ZRBStreamer.h>

#include <QDir>
#include <QFile>

#include <cstring>
#include <functional>
#include <stdexcept>

using namespace zomra;
using zomra::io::VisStreamer;
using zomra::io::ZRBStreamer;
using velkad::test::tempPath;

namespace {

template <class T>
void putAt(QByteArray& b, int pos, T v)
{
    std::memcpy(b.data() + pos, &v, sizeof(T));
}

// A small mesh with every array of the file.
struct Mesh {
    std::vector<Eigen::Vector3f> points{{1.5f, -2.f, 3.25f}, {4.f, 5.f, 6.f}, {-7.f, 8.5f, 9.f}};
    std::vector<Eigen::Vector3d> normals{{0, 0, 1}, {0, 1, 0}, {1, 0, 0.1}};
    std::vector<color::rgb_t> colors{{1, 2, 3}, {4, 5, 6}, {250, 251, 252}};
    std::vector<uint8_t> flags{1, 0, 7};
    std::vector<uint16_t> groups{65535, 2, 3};
    std::vector<geom3d::TTriangle<int>> triangles{{0, 1, 2}};
    std::vector<Eigen::Vector2f> uvs{{0.f, 0.f}, {1.f, 0.f}, {0.5f, 1.f}};
    std::vector<float> densities{0.5f, 1.5f, 2.5f};
    QString texFile = QString::fromUtf8("textures/Čí_1.png");
    geom3d::TBox<float> box;

    Mesh()
    {
        for (const auto& p : points)
            box.extend(p);
    }

    bool write(const QString& path) const
    {
        ZRBStreamer s;
        const QByteArray tex = texFile.toUtf8();
        return s.openWrite(path) && s.makePoints(points.size()) && s.makeNormals(normals.size(), true) &&
               s.makeColors(colors.size()) && s.makeFlags(flags.size()) && s.makeGroupIds(groups.size()) &&
               s.makeTriangles(triangles.size()) && s.makeUVs(uvs.size()) && s.makeDensities(densities.size()) &&
               s.makeTexFile(tex.size()) && s.makeBox() && s.makeOffset() && s.writeHeader() &&
               s.writePoints(points) && s.writeNormals(normals) && s.writeColors(colors) && s.writeFlags(flags) &&
               s.writeGroupIds(groups) && s.writeTriangles(triangles) && s.writeUVs(uvs) &&
               s.writeDensities(densities) && s.writeTexFile(texFile) && s.writeBox(box) &&
               s.writeOffset(1e6, -2e6, 300.5) && s.close();
    }
};

} // namespace

TEST(ZrbStreamer, RoundTripOfEveryArrayWithPrecisionConversion)
{
    const QString path = tempPath("mesh.zrb");
    const Mesh m;
    ASSERT_TRUE(m.write(path));
    EXPECT_FALSE(QFile::exists(path + ".part"));

    uint16_t major = 0, minor = 9;
    ASSERT_TRUE(ZRBStreamer::getVersion(path, major, minor));
    EXPECT_EQ(major, ZRBStreamer::getMajor());
    EXPECT_EQ(minor, ZRBStreamer::getMinor());

    ZRBStreamer s;
    ASSERT_TRUE(s.openRead(path));
    EXPECT_EQ(s.n_points(), 3u);
    EXPECT_EQ(s.n_normals(), 3u);
    EXPECT_EQ(s.n_colors(), 3u);
    EXPECT_EQ(s.n_flags(), 3u);
    EXPECT_EQ(s.n_groupIds(), 3u);
    EXPECT_EQ(s.n_triangles(), 1u);
    EXPECT_EQ(s.n_uvs(), 3u);
    EXPECT_FALSE(s.pointsAreDouble());
    EXPECT_TRUE(s.normalsAreDouble());

    std::vector<Eigen::Vector3f> pf;
    std::vector<Eigen::Vector3d> pd, nd;
    std::vector<Eigen::Vector3f> nf;
    ASSERT_TRUE(s.readPoints(pf));
    ASSERT_TRUE(s.readPoints(pd));
    ASSERT_TRUE(s.readNormals(nd));
    ASSERT_TRUE(s.readNormals(nf));
    EXPECT_EQ(pf, m.points);
    ASSERT_EQ(pd.size(), 3u);
    EXPECT_EQ(pd[2], m.points[2].cast<double>());
    EXPECT_EQ(nd, m.normals);
    EXPECT_EQ(nf[2], Eigen::Vector3f(1.f, 0.f, 0.1f));

    std::vector<color::rgb_t> colors;
    std::vector<uint8_t> flags;
    std::vector<uint16_t> groups;
    std::vector<geom3d::TTriangle<int>> triangles;
    std::vector<Eigen::Vector2f> uvs;
    std::vector<float> densities;
    ASSERT_TRUE(s.readColors(colors) && s.readFlags(flags) && s.readGroupIds(groups) && s.readTriangles(triangles) &&
                s.readUVs(uvs) && s.readDensities(densities));
    EXPECT_EQ(colors, m.colors);
    EXPECT_EQ(flags, m.flags);
    EXPECT_EQ(groups, m.groups);
    EXPECT_EQ(triangles, m.triangles);
    EXPECT_EQ(uvs, m.uvs);
    EXPECT_EQ(densities, m.densities);

    QString tex;
    geom3d::TBox<float> box;
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(s.readTexFile(tex) && s.readBox(box) && s.readOffset(x, y, z));
    EXPECT_EQ(tex, m.texFile);
    EXPECT_EQ(box.min, m.box.min);
    EXPECT_EQ(box.max, m.box.max);
    EXPECT_EQ(x, 1e6);
    EXPECT_EQ(y, -2e6);
    EXPECT_EQ(z, 300.5);
}

TEST(ZrbStreamer, RangesAreBoundsCheckedAndUndeclaredArraysReadEmpty)
{
    const QString path = tempPath("ranges.zrb");
    ASSERT_TRUE(Mesh().write(path));
    ZRBStreamer s;
    ASSERT_TRUE(s.openUpdate(path));

    std::vector<uint8_t> flags{42};
    EXPECT_TRUE(s.readFlags(flags, 1, 2));
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 7}));
    EXPECT_TRUE(s.readFlags(flags, 2)); // count 0: to the end
    EXPECT_EQ(flags, (std::vector<uint8_t>{7}));
    EXPECT_TRUE(s.readFlags(flags, 3)); // empty tail
    EXPECT_TRUE(flags.empty());

    // Out of range: false, vector untouched.
    flags = {9};
    EXPECT_FALSE(s.readFlags(flags, 2, 2));
    EXPECT_FALSE(s.readFlags(flags, 4));
    EXPECT_FALSE(s.readFlags(flags, ~uint64_t(0), 2));
    EXPECT_EQ(flags, (std::vector<uint8_t>{9}));
    EXPECT_FALSE(s.writeFlags({1, 2}, 2));
    EXPECT_FALSE(s.writeFlags({1, 2}, 0, 3)); // more than the vector holds

    // In-place update of a range, in the stored precision.
    ASSERT_TRUE(s.writeFlags({5, 6}, 1));
    ASSERT_TRUE(s.writeNormals(std::vector<Eigen::Vector3f>{{0.f, 0.f, -1.f}}, 2));
    // The layout is fixed in Update mode.
    s.makeColors(4);
    EXPECT_FALSE(s.writeHeader());
    ASSERT_TRUE(s.close());

    ASSERT_TRUE(s.openRead(path));
    ASSERT_TRUE(s.readFlags(flags));
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 5, 6}));
    std::vector<Eigen::Vector3d> normals;
    ASSERT_TRUE(s.readNormals(normals, 2, 1));
    EXPECT_EQ(normals, (std::vector<Eigen::Vector3d>{{0, 0, -1}}));
    EXPECT_FALSE(s.writeFlags({1})); // read-only

    // A file without densities: the read succeeds, empty; a write fails.
    ZRBStreamer w;
    const QString bare = tempPath("bare.zrb");
    ASSERT_TRUE(w.openWrite(bare) && w.makePoints(1, true) && w.writeHeader());
    EXPECT_FALSE(w.writeDensities({1.f}));
    ASSERT_TRUE(w.writePoints(std::vector<Eigen::Vector3d>{{1, 2, 3}}) && w.close());
    ASSERT_TRUE(w.openRead(bare));
    std::vector<float> densities{1.f};
    EXPECT_TRUE(w.readDensities(densities));
    EXPECT_TRUE(densities.empty());
    geom3d::TBox<float> box;
    EXPECT_TRUE(w.readBox(box));
    EXPECT_FALSE(box.valid());
    std::vector<Eigen::Vector3f> pf;
    ASSERT_TRUE(w.readPoints(pf));
    EXPECT_EQ(pf, (std::vector<Eigen::Vector3f>{{1.f, 2.f, 3.f}}));
}

TEST(ZrbStreamer, WriteReplacesTargetOnlyWhenComplete)
{
    const QString path = tempPath("atomic.zrb");
    ASSERT_TRUE(Mesh().write(path));
    const QByteArray before = velkad::test::fileBytes(path);

    // A reader keeps its view while the same path is rewritten.
    ZRBStreamer reader;
    ASSERT_TRUE(reader.openRead(path));
    {
        ZRBStreamer w;
        ASSERT_TRUE(w.openWrite(path) && w.makeFlags(2) && w.writeHeader() && w.writeFlags({8, 9}));
        EXPECT_EQ(velkad::test::fileBytes(path), before); // nothing visible before close
        ASSERT_TRUE(w.close());
    }
    std::vector<uint8_t> flags;
    ASSERT_TRUE(reader.readFlags(flags));
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 7}));
    reader.close();
    ASSERT_TRUE(reader.openRead(path));
    EXPECT_EQ(reader.n_points(), 0u);
    ASSERT_TRUE(reader.readFlags(flags));
    EXPECT_EQ(flags, (std::vector<uint8_t>{8, 9}));
    reader.close();

    const QByteArray second = velkad::test::fileBytes(path);
    // No header written: close fails and the old file stays.
    {
        ZRBStreamer w;
        ASSERT_TRUE(w.openWrite(path));
        w.makeFlags(1);
        EXPECT_FALSE(w.close());
    }
    // An exception while writing: the destructor drops the temporary.
    try {
        ZRBStreamer w;
        ASSERT_TRUE(w.openWrite(path) && w.makeFlags(1) && w.writeHeader() && w.writeFlags({3}));
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(velkad::test::fileBytes(path), second);
    EXPECT_FALSE(QFile::exists(path + ".part"));
}

TEST(BinaryStreamer, ExactLayoutWithAlignedFields)
{
    const QString path = tempPath("layout.bin");
    BinaryStreamer s;
    ASSERT_TRUE(s.open(path, BinaryStreamer::Write));
    s.header().set_version(3, 4);
    ASSERT_TRUE(s.header().update(7, 3, 1));
    ASSERT_TRUE(s.header().push_back(BinaryStreamer::Field(9, 2, 4)));
    EXPECT_FALSE(s.header().update(0, 1, 1));
    EXPECT_FALSE(s.header().update(5, 1, 0));
    ASSERT_TRUE(s.writeHeader());
    EXPECT_FALSE(s.writeHeader());
    const char a[3] = {'a', 'b', 'c'};
    const uint32_t b[2] = {0x01020304u, 0xA0B0C0D0u};
    ASSERT_TRUE(s.write(s.field(7), 0, 3, a));
    ASSERT_TRUE(s.write(s.field(9), 0, 2, reinterpret_cast<const char*>(b)));
    ASSERT_TRUE(s.close());

    // Header of 12 + 2 * 24 = 60 bytes, padded to 64; field 7 at 64 (3 bytes,
    // padded to 72); field 9 at 72 (8 bytes); 80 bytes in all.
    QByteArray expected(80, '\0');
    std::memcpy(expected.data(), "ZRBF", 4);
    putAt<uint16_t>(expected, 4, 3);
    putAt<uint16_t>(expected, 6, 4);
    putAt<uint32_t>(expected, 8, 2);
    putAt<uint32_t>(expected, 12, 7);
    putAt<uint32_t>(expected, 16, 1);
    putAt<uint64_t>(expected, 20, 3);
    putAt<uint64_t>(expected, 28, 64);
    putAt<uint32_t>(expected, 36, 9);
    putAt<uint32_t>(expected, 40, 4);
    putAt<uint64_t>(expected, 44, 2);
    putAt<uint64_t>(expected, 52, 72);
    expected.replace(64, 3, a, 3);
    expected.replace(72, 8, reinterpret_cast<const char*>(b), 8);
    EXPECT_EQ(velkad::test::fileBytes(path).toHex(), expected.toHex());

    ASSERT_TRUE(s.open(path, BinaryStreamer::Read));
    EXPECT_EQ(s.header().major(), 3);
    EXPECT_EQ(s.count(9), 2u);
    EXPECT_EQ(s.bytes(9), 4u);
    EXPECT_FALSE(s.field(8).valid());
    uint32_t back[2] = {};
    ASSERT_TRUE(s.read(s.field(9), 1, 1, reinterpret_cast<char*>(back)));
    EXPECT_EQ(back[0], 0xA0B0C0D0u);
    // A caller's field of another element size is not this file's field.
    EXPECT_FALSE(s.read(BinaryStreamer::Field(9, 2, 8), 0, 1, reinterpret_cast<char*>(back)));
}

TEST(BinaryStreamer, DamagedHeadersAreRefused)
{
    // A valid two-field file to damage: fields 7 (3 x 1 byte at 64) and 9
    // (2 x 4 bytes at 72), 80 bytes.
    const QString good = tempPath("good.bin");
    {
        BinaryStreamer s;
        ASSERT_TRUE(s.open(good, BinaryStreamer::Write));
        s.header().update(7, 3, 1);
        s.header().update(9, 2, 4);
        ASSERT_TRUE(s.writeHeader() && s.close());
    }
    const QByteArray base = velkad::test::fileBytes(good);
    ASSERT_EQ(base.size(), 80);

    const std::vector<std::pair<const char*, std::function<void(QByteArray&)>>> damage{
        {"bad magic", [](QByteArray& b) { b[0] = 'X'; }},
        {"truncated header", [](QByteArray& b) { b.truncate(30); }},
        {"shorter than its fields", [](QByteArray& b) { b.truncate(79); }},
        {"huge field count", [](QByteArray& b) { putAt<uint32_t>(b, 8, 0xFFFFFFFFu); }},
        {"offset past the end", [](QByteArray& b) { putAt<uint64_t>(b, 52, 1u << 20); }},
        {"offset inside the header", [](QByteArray& b) { putAt<uint64_t>(b, 28, 16); }},
        {"count overflowing the size", [](QByteArray& b) { putAt<uint64_t>(b, 44, uint64_t(1) << 62); }},
        {"zero element size", [](QByteArray& b) { putAt<uint32_t>(b, 16, 0); }},
        {"zero id", [](QByteArray& b) { putAt<uint32_t>(b, 12, 0); }},
        {"duplicate id", [](QByteArray& b) { putAt<uint32_t>(b, 36, 7); }},
    };
    const QString bad = tempPath("bad.bin");
    for (const auto& [what, change] : damage) {
        QByteArray b = base;
        change(b);
        velkad::test::putFile(bad, b);
        BinaryStreamer s;
        EXPECT_FALSE(s.open(bad, BinaryStreamer::Read)) << what;
        EXPECT_FALSE(s.open(bad, BinaryStreamer::Update)) << what;
        uint16_t ma = 0, mi = 0;
        EXPECT_FALSE(BinaryStreamer::readVersion(bad, ma, mi)) << what;
    }
    BinaryStreamer s;
    EXPECT_FALSE(s.open(tempPath("missing.bin"), BinaryStreamer::Read));

    // A newer major version of the geometry file is refused.
    QByteArray newer = base;
    putAt<uint16_t>(newer, 4, ZRBStreamer::getMajor() + 1);
    velkad::test::putFile(bad, newer);
    ZRBStreamer z;
    EXPECT_FALSE(z.openRead(bad));
    EXPECT_FALSE(z.openUpdate(bad));
}

TEST(VisStreamer, WidthsAndRanges)
{
    const QString path = tempPath("vis.bin");
    {
        VisStreamer v;
        ASSERT_TRUE(v.openWrite(path));
        EXPECT_FALSE(v.makeCameraInfos(3, 3));
        ASSERT_TRUE(v.makeCameraInfos(3, 1));
        ASSERT_TRUE(v.makeCameraIndices(5, 4));
        ASSERT_TRUE(v.makeWeights(5));
        ASSERT_TRUE(v.writeHeader());
        EXPECT_FALSE(v.writeCameraInfos(std::vector<uint16_t>{1, 2, 2})); // stored width 1
        ASSERT_TRUE(v.writeCameraInfos(std::vector<uint8_t>{1, 2, 2}));
        ASSERT_TRUE(v.writeCameraIndices(std::vector<uint32_t>{7, 0, 4000000000u}));
        ASSERT_TRUE(v.writeCameraIndices(std::vector<uint32_t>{5, 6}, 3));
        ASSERT_TRUE(v.writeWeights({0.25f, 1, 1, 1, 2}));
        ASSERT_TRUE(v.close());
    }
    VisStreamer v;
    ASSERT_TRUE(v.openRead(path));
    EXPECT_EQ(v.getNoInfos(), 3u);
    EXPECT_EQ(v.getNoIndices(), 5u);
    std::vector<uint8_t> infos;
    std::vector<uint32_t> indices;
    std::vector<float> weights;
    ASSERT_TRUE(v.readCameraInfos(infos));
    EXPECT_EQ(infos, (std::vector<uint8_t>{1, 2, 2}));
    ASSERT_TRUE(v.readCameraIndices(indices, 1, 3));
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 4000000000u, 5}));
    EXPECT_FALSE(v.readCameraIndices(indices, 4, 2));
    std::vector<uint64_t> wide;
    EXPECT_FALSE(v.readCameraIndices(wide));
    ASSERT_TRUE(v.readWeights(weights, 4));
    EXPECT_EQ(weights, (std::vector<float>{2.f}));
}
