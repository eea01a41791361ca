// The mesh files: .zrb, .ply and .obj written and read back through the
// facade, the file-type dispatch, the messages of failures and files from
// elsewhere (ASCII PLY, polygons, per-vertex coordinates, damaged headers).

#include "core/mesh.h"
#include "core/mesh_impl.h"
#include "io/mesh_io.h"
#include "io/mesh_rw.h"

#include <zomra/io/ZRBStreamer.h>

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cstring>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zomra;
using velkad::test::fileBytes;
using velkad::test::putFile;
using velkad::test::tempPath;
using velkad::test::LogCapture;

namespace {

using Tri = geom3d::TTriangle<int>;
using V2 = Eigen::Vector2f;

struct Attrs {
    bool colors = true;
    bool uvs = true;
    bool density = false;
    QString texfile = QStringLiteral("mesh_texture.jpg");
};

// A textured square of two triangles whose shared corners carry different
// coordinates (a seam), with optional colours and densities.
void fill(MeshImpl& m, const Attrs& a = {})
{
    m.build(std::vector<Eigen::Vector3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}},
            std::vector<Tri>{{0, 1, 2}, {2, 1, 3}});
    if (a.colors) {
        m.request_vertex_colors();
        m.setVertexColors({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}});
    }
    if (a.uvs) {
        std::vector<OpenMesh::FaceHandle> faces = {MeshImpl::getFace(0), MeshImpl::getFace(1)};
        m.request_halfedge_texcoords();
        m.setCornerTexcoords(faces, m.triangles(),
                             {V2(0, 0), V2(1, 0), V2(0, 1), V2(.25f, .5f), V2(.75f, .5f), V2(1, 1)});
    }
    if (a.density)
        m.addProperty(MeshProperties::density, 0.5f);
    if (!a.texfile.isEmpty())
        m.set_texfile(a.texfile);
}

void expectSame(const MeshImpl& a, const MeshImpl& b)
{
    EXPECT_EQ(a.points<float>(), b.points<float>());
    EXPECT_EQ(a.triangles(), b.triangles());
    EXPECT_EQ(a.uvs(), b.uvs());
    EXPECT_EQ(a.colors(), b.colors());
    EXPECT_EQ(a.texfile(), b.texfile());
}

} // namespace

TEST(MeshFilesTest, DetectFileTypeByEndingOnly)
{
    const struct {
        const char* path;
        MeshIO::FileType type;
    } cases[] = {{"a/MESH.ZRB", MeshIO::ZRB}, {"m.obj", MeshIO::OBJ}, {"m.Ply", MeshIO::PLY},
                 {"Mesh.Fbx", MeshIO::FBX},   {"m.dae", MeshIO::DAE}, {"m.DXF", MeshIO::DXF},
                 {"mesh.obj.bak", MeshIO::UNKNOWN}, {"mesh", MeshIO::UNKNOWN}};
    for (const auto& c : cases)
        EXPECT_EQ(MeshIO::detectFileType(QString::fromLatin1(c.path)), c.type) << c.path;

    LogCapture log(log::error);
    MeshImpl m;
    fill(m);
    EXPECT_FALSE(MeshIO::write(tempPath(QStringLiteral("m.stl")), m, geo::UnitMeter));
    EXPECT_FALSE(MeshIO::read(tempPath(QStringLiteral("m.stl")), m));
    EXPECT_FALSE(QFile::exists(tempPath(QStringLiteral("m.stl"))));
    EXPECT_EQ(log.messages(), (QStringList{QStringLiteral("Write mesh: Unsupported file format."),
                                           QStringLiteral("Read mesh: Unsupported file format.")}));
    EXPECT_EQ(m.noFaces(), 2u); // untouched
}

TEST(MeshFilesTest, EveryFormatRoundTripsATexturedMesh)
{
    for (const char* name : {"mesh.zrb", "mesh.ply", "MESH.PLY", "mesh.obj"}) {
        SCOPED_TRACE(name);
        Mesh out;
        fill(out.meshImpl(), Attrs{true, true, false, QStringLiteral("tex_\u00e9\u4e2d file.jpg")});
        const QString path = tempPath(QString::fromLatin1(name));
        ASSERT_TRUE(out.save(path, geo::UnitFootUS));
        Mesh in;
        in.meshImpl().set_texfile(QStringLiteral("stale.jpg")); // replaced by the file's
        ASSERT_TRUE(in.load(path));
        expectSame(out.meshImpl(), in.meshImpl());
        EXPECT_TRUE(in.meshImpl().has_face_normals());
    }
    // The OBJ names its material file, which holds the texture.
    const QByteArray obj = fileBytes(tempPath(QStringLiteral("mesh.obj")));
    EXPECT_TRUE(obj.contains("mtllib mesh.mtl\n"));
    EXPECT_TRUE(obj.contains("usemtl material0\nf 1/1 2/2 3/3\nf 3/4 2/5 4/6\n"));
    EXPECT_TRUE(fileBytes(tempPath(QStringLiteral("mesh.mtl"))).contains("map_Kd tex_\xc3\xa9\xe4\xb8\xad file.jpg\n"));
}

TEST(MeshFilesTest, ZrbHoldsOnlyTheArraysPresent)
{
    struct Case {
        Attrs attrs;
        bool densities, colors, uvs, texfile;
    };
    const Case cases[] = {
        {Attrs{false, false, false, QString()}, false, false, false, false},
        {Attrs{true, true, true, QStringLiteral("\u00e4.jpg")}, true, true, true, true},
    };
    for (const Case& c : cases) {
        MeshImpl m;
        fill(m, c.attrs);
        const QString a = tempPath(QStringLiteral("a.zrb")), b = tempPath(QStringLiteral("b.zrb"));
        ASSERT_TRUE(MeshIO::write(a, m, geo::UnitMeter));
        ASSERT_TRUE(MeshIO::write(b, m, geo::UnitFootUS));
        EXPECT_EQ(fileBytes(a), fileBytes(b)); // the unit is not stored

        io::ZRBStreamer zrb;
        ASSERT_TRUE(zrb.openRead(a));
        EXPECT_EQ(zrb.n_points(), 4u);
        EXPECT_EQ(zrb.n_triangles(), 2u);
        EXPECT_EQ(zrb.count(io::ZRBStreamer::Densities) > 0, c.densities);
        EXPECT_EQ(zrb.n_colors() > 0, c.colors);
        EXPECT_EQ(zrb.n_uvs(), c.uvs ? 6u : 0u);
        // The name's UTF-8 bytes, not its characters.
        EXPECT_EQ(zrb.count(io::ZRBStreamer::TexFile), c.texfile ? 6u : 0u);
        zrb.close();

        MeshImpl r;
        ASSERT_TRUE(MeshIO::read(a, r));
        expectSame(m, r);
        EXPECT_EQ(r.has_vertex_colors(), c.colors);
        EXPECT_EQ(r.has_halfedge_texcoords(), c.uvs);
        EXPECT_EQ(r.has_texfile(), c.texfile);
        EXPECT_EQ(r.getProperties(MeshProperties::density), c.densities ? std::vector<float>(4, 0.5f) : std::vector<float>());
        r.removeProperty(MeshProperties::density);
    }
}

TEST(MeshFilesTest, FailuresAreReportedWithThePath)
{
    LogCapture log(log::error);
    MeshImpl m;
    fill(m);
    for (const char* ext : {".zrb", ".ply", ".obj"}) {
        const QString path = tempPath(QStringLiteral("no/such/dir/m") + QString::fromLatin1(ext));
        EXPECT_FALSE(MeshIO::write(path, m, geo::UnitMeter)) << ext;
        EXPECT_FALSE(MeshIO::read(path, m)) << ext;
    }
    const QString dir = tempPath(QStringLiteral("no/such/dir/m"));
    EXPECT_EQ(log.messages(),
              (QStringList{"Failed to write mesh: " + dir + ".zrb", "Failed to read mesh: " + dir + ".zrb",
                           "Error saving mesh to file: " + dir + ".ply", "Error loading mesh from file: " + dir + ".ply",
                           "Error saving mesh to file: " + dir + ".obj", "Error loading mesh from file: " + dir + ".obj"}));
    EXPECT_EQ(m.noVertices(), 0u); // a load empties the mesh first
}

TEST(MeshFilesTest, MeshWithoutTextureIsIncompleteButKeepsItsGeometry)
{
    MeshImpl m;
    fill(m, Attrs{false, false, false, QString()});
    const QString path = tempPath(QStringLiteral("plain.ply"));
    ASSERT_TRUE(m.saveOpenMesh(path));

    LogCapture log;
    MeshImpl r;
    r.request_vertex_colors(); // a request of the caller survives the load
    EXPECT_FALSE(r.loadOpenMesh(path));
    EXPECT_EQ(log.messages(log::warning), QStringList{"No per-vertex colors found in file: " + path});
    EXPECT_EQ(log.messages(log::error), QStringList{"Incomplete mesh file: " + path});
    EXPECT_EQ(r.triangles(), m.triangles());
    EXPECT_TRUE(r.has_vertex_colors());
    r.release_vertex_colors();
    EXPECT_FALSE(r.has_vertex_colors());
    EXPECT_TRUE(r.has_texfile());
    EXPECT_TRUE(r.texfile().isEmpty());
}

TEST(MeshFilesTest, PlyFileIsReadByAnIndependentParser)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not found";
    MeshImpl m;
    fill(m);
    const QString path = tempPath(QStringLiteral("check.ply"));
    ASSERT_TRUE(m.saveOpenMesh(path));
    QProcess p;
    p.start(python, {QStringLiteral(VELKAD_PLY_CHECK_SCRIPT), path});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), "vertex 4\nface 2\nfirst 0.000 0.000 0.000\n");
    EXPECT_TRUE(fileBytes(path).contains("comment TextureFile mesh_texture.jpg\n"));
}

TEST(MeshFilesTest, ForeignFilesAreRead)
{
    // ASCII PLY with a quad, per-vertex s/t, comments, an unknown element and
    // one without properties whose count is huge.
    const QString ply = putFile(tempPath(QStringLiteral("quad.ply")),
                                "ply\nformat ascii 1.0\ncomment made elsewhere\ncomment TextureFile my tex.png\n"
                                "element vertex 4\nproperty double x\nproperty double y\nproperty double z\n"
                                "property float s\nproperty float t\nproperty uchar red\nproperty uchar green\n"
                                "property uchar blue\nproperty uchar alpha\n"
                                "element face 1\nproperty list uchar uint vertex_indices\n"
                                "element material 1\nproperty list int float values\n"
                                "element nothing 18446744073709551615\nend_header\n"
                                "0 0 0 0 0 1 2 3 255\n1 0 0 1 0 1 2 3 255\n1 1 0 1 1 1 2 3 255\n0 1 0 0 1 1 2 3 255\n"
                                "4 0 1 2 3\n2 0.5 0.25\n");
    MeshImpl a;
    ASSERT_TRUE(a.loadOpenMesh(ply));
    EXPECT_EQ(a.triangles(), (std::vector<Tri>{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(a.uvs(), (std::vector<V2>{V2(0, 0), V2(1, 0), V2(1, 1), V2(0, 0), V2(1, 1), V2(0, 1)}));
    EXPECT_EQ(a.colors(), std::vector<color::rgb_t>(4, color::rgb_t{1, 2, 3}));
    EXPECT_EQ(a.texfile(), QStringLiteral("my tex.png"));

    // OBJ with a quad, negative indices, v/vt/vn corners, 0..1 colours and a
    // material whose map has options.
    putFile(tempPath(QStringLiteral("q.mtl")), "newmtl m\nKd 1 1 1\nmap_Kd -s 1 1 1 q.jpg\n");
    const QString obj = putFile(tempPath(QStringLiteral("q.obj")),
                                "# elsewhere\nmtllib q.mtl\no quad\nv 0 0 0 1 0 0\nv 1 0 0 1 0 0\nv 1 1 0 1 0 0\n"
                                "v 0 1 0 1 0 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nusemtl m\n"
                                "f -4/-4/1 -3/-3/1 -2/-2/1 -1/-1/1\n");
    MeshImpl b;
    ASSERT_TRUE(b.loadOpenMesh(obj));
    EXPECT_EQ(b.triangles(), a.triangles());
    EXPECT_EQ(b.uvs(), a.uvs());
    EXPECT_EQ(b.colors(), std::vector<color::rgb_t>(4, color::rgb_t{255, 0, 0}));
    EXPECT_EQ(b.texfile(), QStringLiteral("q.jpg"));
}

TEST(MeshFilesTest, ReadRecordsKeepEachFacesCoordinatesAndTheirOwnDensities)
{
    // The second triangle repeats a corner and is refused: the third keeps
    // its own coordinates.
    MeshImpl m;
    MeshReadData data(m);
    data.points() = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    data.triangles() = {{0, 1, 2}, {1, 1, 3}, {2, 1, 3}};
    data.uvs() = {V2(0, 0), V2(1, 0), V2(0, 1), V2(9, 9), V2(9, 9), V2(9, 9), V2(.2f, .2f), V2(.4f, .4f), V2(.6f, .6f)};
    data.densities() = {1, 2, 3, 4};
    ASSERT_TRUE(data.build());
    EXPECT_EQ(m.triangles(), (std::vector<Tri>{{0, 1, 2}, {2, 1, 3}}));
    EXPECT_EQ(m.uvs(), (std::vector<V2>{V2(0, 0), V2(1, 0), V2(0, 1), V2(.2f, .2f), V2(.4f, .4f), V2(.6f, .6f)}));

    // Another mesh takes the shared density descriptor; reading again into
    // the first (which kept its property) still fills and reports its own.
    MeshImpl other;
    MeshReadData otherData(other);
    otherData.points() = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    otherData.triangles() = {{0, 1, 2}};
    otherData.densities() = {7, 8, 9};
    other.addProperty(MeshProperties::vweight, 0.0f); // the two meshes number their slots apart
    ASSERT_TRUE(otherData.build());
    MeshReadData again(m);
    again.points() = data.points();
    again.triangles() = {{0, 1, 2}};
    again.densities() = {5, 6, 7, 8};
    ASSERT_TRUE(again.build());
    EXPECT_EQ(m.getProperties(MeshProperties::density), (std::vector<float>{5, 6, 7, 8}));
    EXPECT_EQ(MeshWriteData(other, geo::UnitMeter).densities(), (std::vector<float>{7, 8, 9}));
    other.removeProperty(MeshProperties::vweight);
}

TEST(MeshFilesTest, DamagedFilesAreRefusedWithoutCrashing)
{
    MeshImpl good;
    fill(good);
    const QString plyPath = tempPath(QStringLiteral("good.ply"));
    const QString zrbPath = tempPath(QStringLiteral("good.zrb"));
    ASSERT_TRUE(good.saveOpenMesh(plyPath));
    ASSERT_TRUE(MeshIO::write(zrbPath, good, geo::UnitMeter));
    const QByteArray ply = fileBytes(plyPath);
    const QByteArray zrb = fileBytes(zrbPath);

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"huge.ply", QByteArray(ply).replace("element vertex 4", "element vertex 4000000000")},
        {"nohdrend.ply", ply.left(ply.indexOf("end_header"))},
        {"cut.ply", ply.left(ply.size() - 5)},
        {"badtype.ply", QByteArray(ply).replace("property float x", "property quad x")},
        {"cut.zrb", zrb.left(zrb.size() / 2)},
        {"garbage.obj", "v 1 2\nf 1 2 3\n"},
        {"badface.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"},
    };
    for (const auto& c : cases) {
        const QString path = putFile(tempPath(QString::fromLatin1(c.name)), c.bytes);
        MeshImpl m;
        EXPECT_FALSE(MeshIO::read(path, m)) << c.name;
    }
}

TEST(MeshFilesTest, PlyFacesOutsideTheVerticesAreRefused)
{
    // One textured triangle; its saved face is then given other corners. A
    // file whose every face is left out must not load as a mesh its own saved
    // copy would refuse.
    MeshImpl one;
    one.build(std::vector<Eigen::Vector3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, std::vector<Tri>{{0, 1, 2}});
    std::vector<OpenMesh::FaceHandle> faces = {MeshImpl::getFace(0)};
    one.request_halfedge_texcoords();
    one.setCornerTexcoords(faces, one.triangles(), {V2(0, 0), V2(1, 0), V2(0, 1)});
    const QString good = tempPath(QStringLiteral("one.ply"));
    ASSERT_TRUE(one.saveOpenMesh(good));
    const QByteArray bytes = fileBytes(good);
    const int faceAt = int(bytes.size()) - (1 + 12 + 1 + 24) + 1;

    const struct {
        const char* what;
        int32_t a, b, c;
        const char* error;
    } cases[] = {
        {"index past the vertices", 0, 1, 3, "Error loading mesh from file: "},
        {"large and negative indices", 0, 1000000, -5, "Error loading mesh from file: "},
        {"repeated corner", 0, 1, 1, "Incomplete mesh file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray b = bytes;
        const int32_t corners[3] = {c.a, c.b, c.c};
        std::memcpy(b.data() + faceAt, corners, sizeof corners);
        const QString path = putFile(tempPath(QStringLiteral("bad.ply")), b);
        LogCapture log(log::error);
        MeshImpl m;
        EXPECT_FALSE(m.loadOpenMesh(path));
        EXPECT_EQ(log.messages(), QStringList{QString::fromLatin1(c.error) + path});
    }
}

TEST(MeshFilesTest, ObjMaterialLibraryIsARegularFileUnderTheObjFolder)
{
    const QString dir = tempPath(QStringLiteral("obj"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/mat")));
    putFile(dir + QStringLiteral("/mat/in.mtl"), "map_Kd in.jpg\n");
    putFile(tempPath(QStringLiteral("out.mtl")), "map_Kd out.jpg\n");
    const QString fifo = dir + QStringLiteral("/pipe.mtl");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray body = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";

    const struct {
        QString mtllib;
        QString texfile; // empty: the library is skipped
    } cases[] = {
        {QStringLiteral("mat/in.mtl"), QStringLiteral("in.jpg")},
        {QStringLiteral("pipe.mtl"), QString()},
        {fifo, QString()},
        {QStringLiteral("../out.mtl"), QString()},
        {tempPath(QStringLiteral("out.mtl")), QString()},
        {QStringLiteral("mat"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mtllib.toStdString());
        const QString obj = putFile(dir + QStringLiteral("/m.obj"), "mtllib " + c.mtllib.toUtf8() + "\n" + body);
        LogCapture log(log::warning);
        MeshImpl m;
        // A loader blocked on the pipe is released by opening its other end.
        auto load = std::async(std::launch::async, [&m, obj] { return m.loadOpenMesh(obj); });
        if (load.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the loader blocks on the material library";
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        EXPECT_TRUE(load.get());
        EXPECT_EQ(m.texfile(), c.texfile);
        EXPECT_EQ(log.hasPart(log::warning, QStringLiteral("Skipped material library: ")), c.texfile.isEmpty());
    }
}
