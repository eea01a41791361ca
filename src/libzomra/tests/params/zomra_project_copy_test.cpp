#include <gtest/gtest.h>

#include "libzomra/params/zomra_project_copy.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_result_files.h"

#include <velkad/test/TestSupport.h>

#include "libmesh/core/mesh.h"
#include "libzomra/common/zomra_zip_archive.h"

#include <zomra/file/File.h>
#include <zomra/io/ZRBStreamer.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zomra;

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

QString root()
{
    return file::cleanup(velkad::test::tempDir());
}

// A project "site" in <root>/src with the step-1 results and a report.
Param sourceProject()
{
    Param p(QStringLiteral("site"), root() + "/src");
    for (const QString& f : {resultsCamerasPath(p), resultsTracksPath(p), coordSystemsPath(p), reportPDFPath(p)})
        velkad::test::putText(f, file::filename(f));
    return p;
}

std::string constructionError(const Param& source, const QString& target)
{
    try {
        ParamCopier copier(source, target);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(ProjectCopy, RefusesBadTargetsWithCodedErrors)
{
    const Param source = sourceProject();
    velkad::test::putText(root() + "/taken.zrd", QStringLiteral("x"));
    velkad::test::putText(root() + "/taken", QStringLiteral("x"));
    velkad::test::putText(root() + "/busy/other/user_notes.txt", QStringLiteral("mine"));

    struct Case {
        const char* what;
        QString target;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"existing file", root() + "/taken.zrd",
         "Error e0039a:\n\nCould not copy project. The zrd file already exists."},
        {"existing file without extension", root() + "/taken",
         "Error e0039a:\n\nCould not copy project. The zrd file already exists."},
        {"upper-case extension", root() + "/new/other.ZRD",
         "Error e0039z:\n\nCould not copy project. The new project file must have .zrd extension."},
        {"no extension", root() + "/new/other",
         "Error e0039z:\n\nCould not copy project. The new project file must have .zrd extension."},
        {"inside the results", root() + "/src/site/1_initial/other.zrd",
         "Error e0039b:\n\nCould not copy project. Choosing a subfolder of the results folder is not allowed."},
        {"inside the results, other case", root() + "/src/SITE/x/other.zrd",
         "Error e0039b:\n\nCould not copy project. Choosing a subfolder of the results folder is not allowed."},
        {"results folder holding user files", root() + "/busy/other.zrd",
         "Error e0039e:\n\nCould not copy project. The results folder of the new project already exists and is "
         "not empty."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(constructionError(source, c.target), c.error) << c.what;

    // Nothing of the refused copies was made, and the user's files stay.
    EXPECT_FALSE(file::exists(root() + "/new"));
    EXPECT_FALSE(file::exists(root() + "/busy/other.zrd"));
    EXPECT_EQ(s(velkad::test::fileText(root() + "/busy/other/user_notes.txt")), "mine");
    EXPECT_EQ(s(velkad::test::fileText(root() + "/taken.zrd")), "x");
}

TEST(ProjectCopy, AcceptsAnEmptyResultsFolderAndLeavesNoProbeFile)
{
    const Param source = sourceProject();
    ASSERT_TRUE(file::mkdir(root() + "/dst/other"));
    ParamCopier copier(source, root() + "/dst/other.zrd");
    EXPECT_FALSE(file::exists(root() + "/dst/other.zrd"));
    EXPECT_EQ(s(copier.getNewParamInstance()->name()), "other");
    EXPECT_EQ(s(copier.getNewParamInstance()->workspaceDir()), s(root() + "/dst/"));
}

TEST(ProjectCopy, CopiesResultsUnderTheNewName)
{
    struct Case {
        const char* what;
        QString target;
    };
    const std::vector<Case> cases = {
        {"new directory", root() + "/dst/deep/site2.zrd"},
        {"same directory", root() + "/src/site2.zrd"},
    };
    for (const Case& c : cases) {
        const Param source = sourceProject();
        ParamCopier copier(source, c.target);
        ASSERT_TRUE(Worker::manage(copier, QStringLiteral("Copying"), 1)) << c.what << ": " << s(copier.message());
        const Param& copy = *copier.getNewParamInstance();
        EXPECT_EQ(s(copy.name()), "site2") << c.what;
        EXPECT_EQ(s(copy.path()), s(c.target)) << c.what;

        for (const auto& path : std::vector<std::function<QString(const Param&)>>{
                 resultsCamerasPath, resultsTracksPath, coordSystemsPath}) {
            EXPECT_EQ(s(velkad::test::fileText(path(copy))), s(file::filename(path(source)))) << c.what;
            EXPECT_TRUE(file::exists(path(source))) << c.what; // the source keeps its results
        }
        // A file named after the project gets the new name at its start.
        EXPECT_EQ(s(reportPDFPath(copy)), s(resultDir(copy) + "1_initial/report/site2_report.pdf"));
        EXPECT_EQ(s(velkad::test::fileText(reportPDFPath(copy))), "site_report.pdf") << c.what;
        // Step-1 results only: no step-2 or step-3 folders for the copy.
        EXPECT_FALSE(file::exists(denseDir(copy))) << c.what;
        EXPECT_FALSE(file::exists(orthoDir(copy))) << c.what;
        EXPECT_EQ(copier.noSteps(), static_cast<unsigned long>(copier.sources().size()) + 1) << c.what;
        file::remove(resultDir(copy));
    }
}

TEST(ProjectCopy, MeshArchiveWithoutObjExportIsDropped)
{
    Param source = sourceProject();
    velkad::test::putText(meshSimplifiedOutputPath(source, QStringLiteral(".zip")), QStringLiteral("zip"));
    ParamCopier copier(source, root() + "/dst/site2.zrd");
    const Param& copy = *copier.getNewParamInstance();
    velkad::test::putText(meshSimplifiedOutputPath(copy, QStringLiteral(".zip")), QStringLiteral("copied zip"));
    EXPECT_TRUE(copier.updateTextureName());
    EXPECT_FALSE(file::exists(meshSimplifiedOutputPath(copy, QStringLiteral(".zip"))));
    EXPECT_TRUE(file::exists(meshSimplifiedOutputPath(source, QStringLiteral(".zip"))));
}

// The copy's meshes (simplified .zrb, exported .ply and .obj with its
// material, texture and archive) named the source's texture.
void putTexturedMeshes(const Param& copy)
{
    const QString zrbPath = meshSimplifiedPath(copy, QStringLiteral(".zrb"));
    ASSERT_TRUE(file::mkdir(file::dirname(zrbPath)));
    io::ZRBStreamer zrb;
    const std::vector<Eigen::Vector3f> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<geom3d::TTriangle<int>> triangles = {{0, 1, 2}};
    const std::vector<Eigen::Vector2f> uvs = {{0, 0}, {1, 0}, {0, 1}};
    const QString oldTexture = QStringLiteral("site_texture.jpg");
    ASSERT_TRUE(zrb.openWrite(zrbPath) && zrb.makePoints(3) && zrb.makeTriangles(1) && zrb.makeUVs(3)
                && zrb.makeTexFile(uint64_t(oldTexture.toUtf8().size())) && zrb.writeHeader()
                && zrb.writePoints(points) && zrb.writeTriangles(triangles) && zrb.writeUVs(uvs)
                && zrb.writeTexFile(oldTexture) && zrb.close());
    Mesh mesh;
    ASSERT_TRUE(mesh.load(zrbPath));
    for (const char* ext : {".ply", ".obj"}) {
        const QString path = meshSimplifiedOutputPath(copy, QString::fromLatin1(ext));
        ASSERT_TRUE(file::mkdir(file::dirname(path)));
        ASSERT_TRUE(mesh.save(path, geo::UnitMeter));
    }
    const unsigned long single = std::numeric_limits<unsigned long>::max();
    velkad::test::putText(meshTexOutputPath(copy, single, single), QStringLiteral("jpeg"));
    velkad::test::putText(meshSimplifiedOutputPath(copy, QStringLiteral(".zip")), QStringLiteral("copied zip"));
}

TEST(ProjectCopy, MeshesNameTheCopysTextureAndTheArchiveIsPackedAgain)
{
    const Param source = sourceProject();
    ParamCopier copier(source, root() + "/dst/site2.zrd");
    const Param& copy = *copier.getNewParamInstance();
    putTexturedMeshes(copy);
    ASSERT_TRUE(copier.updateTextureName());

    const unsigned long single = std::numeric_limits<unsigned long>::max();
    const QString texture = file::filename(meshTexPath(copy, single, single));
    ASSERT_TRUE(texture.startsWith(QStringLiteral("site2")));
    for (const QString& path : {meshSimplifiedPath(copy, QStringLiteral(".zrb")),
                                meshSimplifiedOutputPath(copy, QStringLiteral(".ply")),
                                meshSimplifiedOutputPath(copy, QStringLiteral(".obj"))}) {
        Mesh mesh;
        ASSERT_TRUE(mesh.load(path)) << s(path);
        EXPECT_EQ(s(mesh.textureFile()), s(texture)) << s(path);
        EXPECT_EQ(mesh.noFaces(), 1u) << s(path);
    }
    // The archive holds the OBJ export again, its material naming the texture.
    QStringList unpacked;
    ASSERT_TRUE(readZip(meshSimplifiedOutputPath(copy, QStringLiteral(".zip")), root() + "/unzip", &unpacked));
    EXPECT_EQ(unpacked.size(), 3);
    EXPECT_TRUE(velkad::test::fileText(root() + "/unzip/" + file::filename(meshSimplifiedOutputPath(copy, QStringLiteral(".mtl"))))
                    .contains("map_Kd " + texture));
}

TEST(ProjectCopy, AMeshThatCannotBeReadFailsTheTextureStep)
{
    const Param source = sourceProject();
    ParamCopier copier(source, root() + "/dst/site2.zrd");
    const Param& copy = *copier.getNewParamInstance();
    velkad::test::putText(meshSimplifiedOutputPath(copy, QStringLiteral(".ply")), QStringLiteral("not a mesh"));
    EXPECT_FALSE(copier.updateTextureName());
}

} // namespace
