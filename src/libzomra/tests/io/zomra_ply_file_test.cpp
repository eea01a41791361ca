#include <velkad/test/TestSupport.h>

#include "libzomra/io/zomra_ply_file.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

using namespace zomra;
using velkad::test::tempPath;
using velkad::test::fileBytes;
using velkad::test::putFile;

namespace {

template <class T>
void append(QByteArray& b, T v)
{
    b.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

struct Arrays {
    std::vector<Eigen::Vector3f> points, normals;
    std::vector<color::rgb_t> colors;
    std::vector<geom3d::TTriangle<int>> triangles;
    std::vector<Eigen::Vector2f> uvs;

    bool read(const QString& path, bool wantTriangles = true)
    {
        return io::readPLY(path, points, true, normals, true, colors, true, triangles, wantTriangles, uvs, true);
    }
};

} // namespace

TEST(PlyFile, WritesTheExactHeaderAndRecords)
{
    const QString path = tempPath("c.ply");
    const std::vector<Eigen::Vector3d> points{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const std::vector<color::rgb_t> colors{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ASSERT_TRUE(io::writePLY(path, points, {}, colors, {}, {}));
    const QByteArray header = "ply\nformat binary_little_endian 1.0\nelement vertex 3\n"
                              "property float x\nproperty float y\nproperty float z\n"
                              "property uchar diffuse_red\nproperty uchar diffuse_green\nproperty uchar diffuse_blue\n"
                              "end_header\n";
    const QByteArray b = fileBytes(path);
    ASSERT_EQ(b.size(), header.size() + 3 * 15);
    EXPECT_EQ(b.left(header.size()), header);
    float x = 0;
    std::memcpy(&x, b.constData() + header.size() + 15, 4);
    EXPECT_EQ(x, 4.f);
    EXPECT_EQ(uint8_t(b[header.size() + 15 + 12 + 2]), 6);

    // No points: false, and no file.
    EXPECT_FALSE(io::writePLY(tempPath("none.ply"), std::vector<Eigen::Vector3d>{}, {}, {}, {}, {}));
    EXPECT_FALSE(QFile::exists(tempPath("none.ply")));
}

TEST(PlyFile, RoundTripOfMeshAndMismatchedOptionalArraysLeftOut)
{
    const QString path = tempPath("mesh.ply");
    const std::vector<Eigen::Vector3d> points{{0.1, 0.2, 0.3}, {1e6 + 0.1, 2, 3}, {4, 5, 6}};
    const std::vector<Eigen::Vector3d> normals{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    const std::vector<geom3d::TTriangle<int>> triangles{{0, 1, 2}, {2, 1, 0}};
    std::vector<Eigen::Vector2f> uvs;
    for (int i = 0; i < 6; ++i)
        uvs.emplace_back(0.1f * i, 1.f - 0.1f * i);
    ASSERT_TRUE(io::writePLY(path, points, normals, {{1, 2, 3}}, triangles, uvs));

    std::vector<Eigen::Vector3d> pd, nd;
    std::vector<color::rgb_t> colors{{9, 9, 9}};
    std::vector<geom3d::TTriangle<int>> tr;
    std::vector<Eigen::Vector2f> tc;
    ASSERT_TRUE(io::readPLY(path, pd, true, nd, true, colors, true, tr, true, tc, true));
    ASSERT_EQ(pd.size(), 3u);
    EXPECT_EQ(pd[1], points[1].cast<float>().cast<double>()); // stored in single precision
    EXPECT_EQ(nd, normals);
    EXPECT_TRUE(colors.empty()); // one colour for three points was not written
    EXPECT_EQ(tr, triangles);
    EXPECT_EQ(tc, uvs);
    uint64_t n = 0;
    ASSERT_TRUE(io::readPLYHeader(path, n));
    EXPECT_EQ(n, 3u);

    // Two texture coordinates for one triangle: faces without texcoord.
    ASSERT_TRUE(io::writePLY(path, points, {}, {}, {{0, 1, 2}}, {{0.f, 0.f}, {1.f, 1.f}}));
    uint64_t nv = 0, nf = 0, hs = 0;
    bool hn = true, hc = true, ha = true, ht = true;
    ASSERT_TRUE(detail::readPLYHeader(path, nv, nf, hn, hc, ha, ht, hs));
    EXPECT_EQ(nf, 1u);
    EXPECT_FALSE(hn || hc || ha || ht);
    EXPECT_EQ(fileBytes(path).size(), qint64(hs + 3 * 12 + 13));

    // Triangles not wanted: no texture coordinates either.
    Arrays a;
    ASSERT_TRUE(a.read(path, false));
    EXPECT_TRUE(a.triangles.empty());
    EXPECT_TRUE(a.uvs.empty());
}

TEST(PlyFile, HeaderIsParsedNotCountedBackFromTheEnd)
{
    // A foreign file: comments (one mentioning nx), red/green/blue names,
    // an alpha byte, capital format line, CRLF line ends and bytes after the
    // body. Counting back from the end would misplace the body.
    QByteArray b = "ply\r\nFORMAT BINARY_LITTLE_ENDIAN 1.0\r\ncomment made by nx tool\r\nelement vertex 2\r\n"
                   "property float x\r\nproperty float y\r\nproperty float z\r\n"
                   "property uchar red\r\nproperty uchar green\r\nproperty uchar blue\r\nproperty uchar alpha\r\n"
                   "element face 0\r\nproperty list uchar int vertex_indices\r\nend_header\r\n";
    for (int i = 0; i < 2; ++i) {
        append<float>(b, 1.f + i);
        append<float>(b, 2.f);
        append<float>(b, 3.f);
        append<uint8_t>(b, 10 + i);
        append<uint8_t>(b, 20);
        append<uint8_t>(b, 30);
        append<uint8_t>(b, 255);
    }
    b.append("trailing bytes");
    const QString path = tempPath("foreign.ply");
    putFile(path, b);
    Arrays a;
    ASSERT_TRUE(a.read(path));
    EXPECT_EQ(a.points, (std::vector<Eigen::Vector3f>{{1, 2, 3}, {2, 2, 3}}));
    EXPECT_TRUE(a.normals.empty());
    EXPECT_EQ(a.colors, (std::vector<color::rgb_t>{{10, 20, 30}, {11, 20, 30}}));
}

TEST(PlyFile, UnsupportedLayoutsAndHostileCountsAreRefused)
{
    const QByteArray xyz = "property float x\nproperty float y\nproperty float z\n";
    QByteArray body;
    for (int i = 0; i < 9; ++i)
        append<float>(body, float(i));
    const auto file = [&](const QByteArray& headerLines) {
        return "ply\nformat binary_little_endian 1.0\n" + headerLines + "end_header\n" + body;
    };
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"ascii format", "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + "end_header\n0 0 0\n"},
        {"no end_header", "ply\nformat binary_little_endian 1.0\nelement vertex 3\n" + xyz},
        {"zero vertices", file("element vertex 0\n" + xyz)},
        {"double coordinates", file("element vertex 3\nproperty double x\nproperty double y\nproperty double z\n")},
        {"extra property", file("element vertex 3\n" + xyz + "property float intensity\n")},
        {"other element with data", file("element vertex 3\n" + xyz + "element edge 1\nproperty int a\n")},
        {"quad faces", file("element vertex 3\n" + xyz + "element face 1\nproperty list uchar int vertex_indices\n")},
        {"vertex count beyond the file", file("element vertex 3000000000000\n" + xyz)},
        {"face count beyond the file",
         file("element vertex 3\n" + xyz + "element face 18446744073709551615\nproperty list uchar int vertex_indices\n")},
        {"vertex count past 64 bits", file("element vertex 99999999999999999999999\n" + xyz)},
        {"shorter than its records", file("element vertex 4\n" + xyz)},
    };
    const QString path = tempPath("bad.ply");
    for (const auto& [what, bytes] : cases) {
        putFile(path, bytes);
        Arrays a;
        a.points = {{7, 7, 7}};
        EXPECT_FALSE(a.read(path)) << what;
        EXPECT_EQ(a.points.size(), 1u) << what; // untouched
    }

    // A face that is not a triangle is refused while reading.
    QByteArray quad = file("element vertex 3\n" + xyz + "element face 1\nproperty list uchar int vertex_indices\n");
    append<uint8_t>(quad, 4);
    for (int i = 0; i < 3; ++i)
        append<int32_t>(quad, i);
    putFile(path, quad);
    Arrays a;
    EXPECT_FALSE(a.read(path));
    EXPECT_EQ(a.points.size(), 3u);
}

TEST(PlyFile, FaceIndicesOutsideTheVerticesAreRefused)
{
    // One vertex and one face; only index 0 names a vertex.
    const auto file = [](int32_t a, int32_t b, int32_t c) {
        QByteArray f = "ply\nformat binary_little_endian 1.0\nelement vertex 1\n"
                       "property float x\nproperty float y\nproperty float z\n"
                       "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
        for (int i = 0; i < 3; ++i)
            append<float>(f, 1.f);
        append<uint8_t>(f, 3);
        for (int32_t v : {a, b, c})
            append<int32_t>(f, v);
        return f;
    };
    const QString path = tempPath("faces.ply");
    const struct {
        int32_t a, b, c;
    } refused[] = {{0, 1000000, -5}, {0, 0, 1}, {-1, 0, 0}, {0, 0, 2147483647}};
    for (const auto& f : refused) {
        putFile(path, file(f.a, f.b, f.c));
        Arrays a;
        EXPECT_FALSE(a.read(path)) << f.a << " " << f.b << " " << f.c;
    }
    putFile(path, file(0, 0, 0));
    Arrays a;
    ASSERT_TRUE(a.read(path));
    EXPECT_EQ(a.triangles, (std::vector<geom3d::TTriangle<int>>{{0, 0, 0}}));
}

// What this writer produces must parse in a reader that knows only the PLY
// grammar: property types, list properties and the exact body size.
TEST(PlyFile, WrittenMeshOpensInAnIndependentReader)
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not found";
    const QString path = tempPath("independent.ply");
    const std::vector<Eigen::Vector3d> points{{0.1, 0.2, 0.3}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const std::vector<Eigen::Vector3d> normals(4, Eigen::Vector3d(0, 0, 1));
    const std::vector<color::rgb_t> colors(4, color::rgb_t{10, 20, 30});
    const std::vector<geom3d::TTriangle<int>> triangles{{0, 1, 2}, {1, 2, 3}};
    std::vector<Eigen::Vector2f> uvs(6, Eigen::Vector2f(0.5f, 0.5f));
    ASSERT_TRUE(io::writePLY(path, points, normals, colors, triangles, uvs));

    QProcess p;
    p.start(python, {QStringLiteral(VELKAD_PLY_CHECK_SCRIPT), path});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), "vertex 4\nface 2\nfirst 0.100 0.200 0.300\n");
}
