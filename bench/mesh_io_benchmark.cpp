// Speed of the mesh files: a textured grid mesh written, and read back, in
// each of the library's formats (.zrb, binary .ply, .obj).

#include <benchmark/benchmark.h>

#include "core/mesh.h"
#include "core/mesh_impl.h"

#include <QTemporaryDir>

#include <vector>

namespace {

// A grid of n x n vertices: 2 (n-1)^2 triangles, each with its own corner
// coordinates, vertex colours and a texture name.
void gridMesh(zomra::MeshImpl& m, int n)
{
    std::vector<Eigen::Vector3f> points;
    std::vector<zomra::geom3d::TTriangle<int>> triangles;
    std::vector<Eigen::Vector2f> uvs;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            points.emplace_back(500000.0f + float(x), 5200000.0f + float(y), 0.01f * float((x * y) % 97));
    for (int y = 0; y + 1 < n; ++y) {
        for (int x = 0; x + 1 < n; ++x) {
            const int a = y * n + x, b = a + 1, c = a + n, d = c + 1;
            triangles.emplace_back(a, b, c);
            triangles.emplace_back(c, b, d);
            for (int k = 0; k < 6; ++k)
                uvs.emplace_back(float(x + k) / float(n), float(y) / float(n));
        }
    }
    std::vector<OpenMesh::FaceHandle> faces;
    m.addGeometry(points, triangles, faces);
    m.request_halfedge_texcoords();
    m.setCornerTexcoords(faces, triangles, uvs);
    m.request_vertex_colors();
    m.setVertexColors(std::vector<zomra::color::rgb_t>(points.size(), zomra::color::rgb_t{10, 20, 30}));
    m.set_texfile(QStringLiteral("mesh_texture.jpg"));
}

void MeshSave(benchmark::State& state, const char* ext)
{
    zomra::Mesh mesh;
    gridMesh(mesh.meshImpl(), int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mesh") + QString::fromLatin1(ext));
    for (auto _ : state) {
        if (!mesh.save(path, zomra::geo::UnitMeter))
            state.SkipWithError("save failed");
    }
    state.counters["triangles"] = double(mesh.noFaces());
}

void MeshLoad(benchmark::State& state, const char* ext)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mesh") + QString::fromLatin1(ext));
    {
        zomra::Mesh mesh;
        gridMesh(mesh.meshImpl(), int(state.range(0)));
        if (!mesh.save(path, zomra::geo::UnitMeter))
            state.SkipWithError("save failed");
    }
    for (auto _ : state) {
        zomra::Mesh in;
        if (!in.load(path))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(in.noFaces());
    }
}

} // namespace

// 708 x 708 vertices: about one million triangles.
BENCHMARK_CAPTURE(MeshSave, zrb, ".zrb")->Arg(708)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeshSave, ply, ".ply")->Arg(708)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeshSave, obj, ".obj")->Arg(708)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeshLoad, zrb, ".zrb")->Arg(708)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeshLoad, ply, ".ply")->Arg(708)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeshLoad, obj, ".obj")->Arg(708)->Unit(benchmark::kMillisecond);
