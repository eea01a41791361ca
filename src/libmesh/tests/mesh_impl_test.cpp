// The mesh model: building from arrays, extraction, counted attributes, the
// texture name, named properties and the per-corner to per-vertex split.

#include "core/mesh.h"
#include "core/mesh_impl.h"

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

using namespace zomra;

namespace {

using Tri = geom3d::TTriangle<int>;

// Two triangles sharing the edge 1-2 of a unit square, and a lone point.
void buildSquare(MeshImpl& m, bool lonePoint = false)
{
    std::vector<Eigen::Vector3f> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    if (lonePoint)
        pts.emplace_back(5, 5, 5);
    m.build(pts, std::vector<Tri>{{0, 1, 2}, {2, 1, 3}});
}

} // namespace

TEST(MeshImplTest, EmptyMeshHasNothingToExtract)
{
    MeshImpl m;
    EXPECT_EQ(m.noVertices(), 0u);
    EXPECT_EQ(m.noFaces(), 0u);
    EXPECT_EQ(m.sizeOnDisk(), 0u);
    EXPECT_TRUE(m.points<float>().empty());
    EXPECT_TRUE(m.triangles().empty());
    EXPECT_TRUE(m.colors().empty());
    EXPECT_TRUE(m.uvs().empty());
    EXPECT_TRUE(m.texfile().isNull());
}

TEST(MeshImplTest, BuildKeepsOrderAndDropsRefusedTriangles)
{
    MeshImpl m;
    std::vector<Eigen::Vector3f> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {9, 9, 9}};
    // A repeated corner and indices outside the points are refused.
    m.build(pts, std::vector<Tri>{{0, 1, 2}, {1, 1, 3}, {2, 1, 3}, {0, 7, 1}, {-1, 0, 1}});
    EXPECT_EQ(m.noVertices(), 5u);
    ASSERT_EQ(m.noFaces(), 2u);
    EXPECT_EQ(m.triangles(), (std::vector<Tri>{{0, 1, 2}, {2, 1, 3}}));
    EXPECT_EQ(m.points<float>()[4], Eigen::Vector3f(9, 9, 9));
    EXPECT_TRUE(m.is_boundary(MeshImpl::getVertex(4))); // isolated
    EXPECT_TRUE(m.has_face_normals());
    EXPECT_EQ(m.sizeOnDisk(), 32u * 5 + 12u * 2);
    EXPECT_NEAR(m.normal(MeshImpl::getFace(0))[2], 1.0f, 1e-6f);
}

TEST(MeshImplTest, TextureNameIsCountedAndKeepsUtf8)
{
    MeshImpl m;
    EXPECT_FALSE(m.has_texfile());
    m.release_texfile(); // nothing to release
    const QString name = QStringLiteral("Textur_\u00e4\u00f8\u4e2d.jpg");
    m.set_texfile(name);
    EXPECT_TRUE(m.has_texfile());
    EXPECT_EQ(m.texfile(), name);
    m.request_texfile(); // second request
    m.release_texfile();
    EXPECT_EQ(m.texfile(), name);
    m.release_texfile();
    EXPECT_FALSE(m.has_texfile());
    EXPECT_TRUE(m.texfile().isNull());
}

TEST(MeshImplTest, NamedPropertiesFollowTheirDescriptor)
{
    MeshImpl m;
    buildSquare(m);
    MeshVertexProperty<float> density("density");
    ASSERT_TRUE(m.addProperty(density, 2.5f));
    EXPECT_TRUE(density.handle.is_valid());
    EXPECT_EQ(m.getProperties(density), std::vector<float>(4, 2.5f));
    const auto slot = density.handle;
    EXPECT_FALSE(m.addProperty(density)); // name clash: nothing changes
    EXPECT_EQ(density.handle, slot);
    EXPECT_TRUE(m.removeProperty(density));
    EXPECT_FALSE(density.handle.is_valid());
    EXPECT_FALSE(m.removeProperty(density));
    EXPECT_TRUE(m.getProperties(density).empty());

    // A property of the name whose descriptor lost its slot is reported
    // removed, and nothing is removed.
    MeshFaceProperty<int> a("segment"), b("segment");
    ASSERT_TRUE(m.addProperty(a, 3));
    EXPECT_TRUE(m.removeProperty(b));
    EXPECT_EQ(m.getProperties(a), std::vector<int>(2, 3));
}

TEST(MeshImplTest, PerVertexTextureCoordinatesSplitSeams)
{
    using V2 = Eigen::Vector2f;
    struct Case {
        const char* name;
        std::vector<Tri> tris;
        std::vector<V2> corners;
        size_t points; // after the split
        std::vector<Tri> expectTris;
    };
    const std::vector<Case> cases = {
        {"one triangle unchanged", {{0, 1, 2}}, {V2(0, 0), V2(1, 0), V2(0, 1)}, 4, {{0, 1, 2}}},
        {"shared corner, same coordinate",
         {{0, 1, 2}, {2, 1, 3}},
         {V2(0, 0), V2(1, 0), V2(0, 1), V2(0, 1), V2(1, 0), V2(1, 1)},
         4,
         {{0, 1, 2}, {2, 1, 3}}},
        {"seam on the shared edge",
         {{0, 1, 2}, {2, 1, 3}},
         {V2(0, 0), V2(1, 0), V2(0, 1), V2(.5f, .5f), V2(.6f, .6f), V2(1, 1)},
         6,
         {{0, 1, 2}, {4, 5, 3}}},
        {"third use refers back",
         {{0, 1, 2}, {2, 1, 3}, {1, 2, 3}},
         {V2(0, 0), V2(1, 0), V2(0, 1), V2(.5f, .5f), V2(1, 0), V2(1, 1), V2(1, 0), V2(.5f, .5f), V2(1, 1)},
         5,
         {{0, 1, 2}, {4, 1, 3}, {1, 4, 3}}},
    };
    for (const Case& c : cases) {
        std::vector<Eigen::Vector3f> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        std::vector<Tri> tris = c.tris;
        const std::vector<V2> uv = computePerVertexTextureCoordinates(pts, tris, c.corners);
        EXPECT_EQ(pts.size(), c.points) << c.name;
        EXPECT_EQ(uv.size(), c.points) << c.name;
        EXPECT_EQ(tris, c.expectTris) << c.name;
        for (size_t t = 0; t < tris.size(); ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(uv[size_t(tris[t][k])], c.corners[3 * t + size_t(k)]) << c.name;
        for (size_t i = 4; i < pts.size(); ++i) // copies keep the position
            EXPECT_TRUE(pts[i] == Eigen::Vector3f(0, 1, 0) || pts[i] == Eigen::Vector3f(1, 0, 0)) << c.name;
    }
}

TEST(MeshImplTest, FacadeClearAndTexturePath)
{
    Mesh mesh;
    buildSquare(mesh.meshImpl());
    EXPECT_EQ(mesh.textureFileAbsolutePath(QStringLiteral("/data/m/mesh.zrb")), QString());
    mesh.setTextureFile(QStringLiteral("tex/a.jpg"));
    EXPECT_EQ(mesh.textureFileAbsolutePath(QStringLiteral("/data/m/mesh.zrb")), QStringLiteral("/data/m/tex/a.jpg"));
    mesh.setTextureFile(QStringLiteral("/abs/x/../b.jpg"));
    EXPECT_EQ(mesh.textureFileAbsolutePath(QStringLiteral("/data/m/mesh.zrb")), QStringLiteral("/abs/b.jpg"));
    mesh.clear();
    EXPECT_EQ(mesh.noVertices(), 0u);
    EXPECT_EQ(mesh.noFaces(), 0u);
    EXPECT_TRUE(mesh.textureFile().isEmpty());
}
