#include <gtest/gtest.h>
#include "libzomra/params/zomra_ortho_params.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_processing_options.h"
#include "libzomra/params/zomra_inputs.h"

#include "libzomra/params/zomra_template.h"
#include "libzomra/params/zomra_template_schemas.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_result_files.h"
#include "libzomra/params/zomra_result_files_p.h"

#include <velkad/test/TestSupport.h>

#include <zomra/file/File.h>
#include <zomra/xml/Xml.h>

#include <QDir>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zomra;

namespace {

constexpr std::uint64_t kSingle = kNoDensePart;

std::string s(const QString& text)
{
    return text.toStdString();
}

QString workspace()
{
    return velkad::test::tempPath(QStringLiteral("ws"));
}

Param project(const QString& name = QStringLiteral("site"))
{
    return Param(name, workspace());
}

// The raw files below the data directory, without the directory.
QStringList names(const Param& p, const QStringList& paths)
{
    QStringList out;
    for (const QString& path : paths) {
        EXPECT_TRUE(path.startsWith(denseDataDir(p))) << s(path);
        out << path.mid(denseDataDir(p).size());
    }
    return out;
}

// --- dense results found from file names ----------------------------------------

TEST(ResultFiles, DenseGroupsAndPartsFromFileNames)
{
    const struct {
        const char* what;
        std::vector<const char*> files; // in the step-2 data directory
        QStringList groups;
        std::map<QString, std::vector<std::uint64_t>> parts;
        QStringList raw; // resultsDenseRawPaths below the data directory
    } cases[] = {
        {"single file without group",
         {"site_densified_point_cloud.zrb"},
         {""},
         {{"", {kSingle}}},
         {"site_densified_point_cloud.zrb"}},
        {"groups sorted, parts ascending",
         {"site_rgb_densified_point_cloud_part_2.zrb", "site_rgb_densified_point_cloud_part_1.zrb",
          "site_nir_densified_point_cloud.zrb"},
         {"nir", "rgb"},
         {{"nir", {kSingle}}, {"rgb", {0, 1}}},
         {"site_nir_densified_point_cloud.zrb", "site_rgb_densified_point_cloud_part_1.zrb",
          "site_rgb_densified_point_cloud_part_2.zrb"}},
        {"group holding an underscore",
         {"site_red_edge_densified_point_cloud_part_3.zrb"},
         {"red_edge"},
         {{"red_edge", {2}}},
         {"site_red_edge_densified_point_cloud_part_3.zrb"}},
        {"part number that is not a number",
         {"site_rgb_densified_point_cloud_part_x.zrb"},
         {"rgb"},
         {{"rgb", {}}},
         {}},
        {"bad part numbers beside a single file",
         {"site_rgb_densified_point_cloud_part_x.zrb", "site_rgb_densified_point_cloud_part_0.zrb",
          "site_rgb_densified_point_cloud_part_-1.zrb", "site_rgb_densified_point_cloud_part_01.zrb",
          "site_rgb_densified_point_cloud.zrb"},
         {"rgb"},
         {{"rgb", {kSingle}}},
         {"site_rgb_densified_point_cloud.zrb"}},
        {"part files win over the single file",
         {"site_rgb_densified_point_cloud.zrb", "site_rgb_densified_point_cloud_part_1.zrb"},
         {"rgb"},
         {{"rgb", {0}}},
         {"site_rgb_densified_point_cloud_part_1.zrb"}},
        {"data and gain files are no groups",
         {"site_rgb_densification_data_part_1.zrb", "gain_data_rgb.zrb", "site_rgb_densified_point_cloud.las",
          "other_densified_point_cloud.zrb"},
         {},
         {{"rgb", {}}},
         {}},
        {"parts of ten and more sort as numbers",
         {"site_densified_point_cloud_part_10.zrb", "site_densified_point_cloud_part_9.zrb",
          "site_densified_point_cloud_part_11.zrb"},
         {""},
         {{"", {8, 9, 10}}},
         {"site_densified_point_cloud_part_9.zrb", "site_densified_point_cloud_part_10.zrb",
          "site_densified_point_cloud_part_11.zrb"}},
        {"a name found loosely but not exactly lists nothing",
         {"othersite_densified_point_cloud.zrb"},
         {"other"},
         {{"other", {}}},
         {}},
        {"no files", {}, {}, {{"", {}}}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const Param p(QStringLiteral("site"), workspace() + QString::number(n++));
        ASSERT_TRUE(file::mkdir(denseDataDir(p)));
        for (const char* f : c.files)
            velkad::test::putFile(denseDataDir(p) + f, "x");
        // A file in a subdirectory is not looked at.
        velkad::test::putFile(denseDataDir(p) + "sub/site_deep_densified_point_cloud.zrb", "x");

        EXPECT_EQ(resultsDenseGroups(p), c.groups) << c.what;
        for (const auto& [group, parts] : c.parts)
            EXPECT_EQ(resultsDenseClusters(p, group), parts) << c.what << " group " << s(group);
        EXPECT_EQ(names(p, resultsDenseRawPaths(p)), c.raw) << c.what;
        EXPECT_EQ(hasAnySecondStepResults(p), !c.raw.isEmpty()) << c.what;
        EXPECT_EQ(hasAllSecondStepResults(p), !c.raw.isEmpty()) << c.what;
    }
}

TEST(ResultFiles, DataAndOutputPathsFollowTheRawFiles)
{
    const Param p = project();
    velkad::test::putFile(denseDataDir(p) + "site_nir_densified_point_cloud.zrb", "x");
    velkad::test::putFile(denseDataDir(p) + "site_rgb_densified_point_cloud_part_1.zrb", "x");
    velkad::test::putFile(denseDataDir(p) + "site_rgb_densified_point_cloud_part_2.zrb", "x");

    const QString data = denseDataDir(p);
    const QString out = denseOutputDir(p);
    EXPECT_EQ(resultsDenseDataPaths(p), (QStringList{data + "site_nir_densification_data.zrb",
                                                     data + "site_rgb_densification_data_part_1.zrb",
                                                     data + "site_rgb_densification_data_part_2.zrb"}));
    EXPECT_EQ(denseOutputPaths(p, ".las"), (QStringList{out + "site_nir_densified_point_cloud.las",
                                                        out + "site_rgb_densified_point_cloud_part_1.las",
                                                        out + "site_rgb_densified_point_cloud_part_2.las"}));
}

TEST(ResultFiles, ProjectNameWithBlanksIsMatchedAsStored)
{
    // The results root trims the name; the file names keep it whole.
    const Param p = project(QStringLiteral(" site "));
    velkad::test::putFile(denseDataDir(p) + " site _rgb_densified_point_cloud_part_1.zrb", "x");
    velkad::test::putFile(denseDataDir(p) + "site_nir_densified_point_cloud.zrb", "x");
    EXPECT_EQ(resultsDenseGroups(p), QStringList{"rgb"});
    EXPECT_EQ(names(p, resultsDenseRawPaths(p)), QStringList{" site _rgb_densified_point_cloud_part_1.zrb"});
}

TEST(ResultFiles, ExplicitDenseFileNames)
{
    const struct {
        const char* what;
        std::function<QString(const QString&, const QString&, const QString&, std::uint64_t, const QString&)> f;
        const char* group;
        std::uint64_t k;
        const char* expected;
    } cases[] = {
        {"raw single", rawPath, "", kSingle, "/d/site_densified_point_cloud.zrb"},
        {"raw group part", rawPath, "rgb", 4, "/d/site_rgb_densified_point_cloud_part_5.zrb"},
        {"data group first part", dataPath, "rgb", 0, "/d/site_rgb_densification_data_part_1.zrb"},
        {"data single", dataPath, "", kSingle, "/d/site_densification_data.zrb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s(c.f("/d/", "site", c.group, c.k, ".zrb")), c.expected) << c.what;

    // The same names as the project's own dense paths.
    const Param p = project();
    EXPECT_EQ(rawPath(denseDataDir(p), p.name(), "rgb", 1, ".zrb"), denseRawPath(p, "rgb", 1, ".zrb"));
    EXPECT_EQ(dataPath(denseDataDir(p), p.name(), "", kSingle, ".zrb"), denseDataPath(p, "", kSingle, ".zrb"));
}

// --- step-2 checks and gain data --------------------------------------------------------

TEST(ResultFiles, GainDataMovesToStepTwoWithTheFirstRawFile)
{
    const Param p = project();
    const QString root = resultDir(p);
    EXPECT_FALSE(hasAnySecondStepResults(p));
    EXPECT_FALSE(hasAllSecondStepResults(p));
    EXPECT_FALSE(hasAllSecondStepOutputs(p));
    EXPECT_EQ(s(gainDir(p)), s(root + "1_initial/project_data/gain/"));
    EXPECT_EQ(s(gainDataPath(p, "rgb")), s(root + "1_initial/project_data/gain/gain_data_rgb.zrb"));

    // Dense data, gain files and exported clouds alone do not move it.
    velkad::test::putFile(denseDataDir(p) + "site_densification_data.zrb", "x");
    velkad::test::putFile(denseGainDir(p) + "gain_data_rgb.zrb", "x");
    velkad::test::putFile(denseOutputDir(p) + "site_densified_point_cloud.las", "x");
    EXPECT_EQ(s(gainDir(p)), s(initGainDir(p)));

    velkad::test::putFile(denseDataDir(p) + "site_RGB_densified_point_cloud.zrb", "x");
    EXPECT_TRUE(hasAnySecondStepResults(p));
    EXPECT_EQ(s(gainDir(p)), s(root + "2_densification/project_data/gain/"));
    EXPECT_EQ(s(gainDataPath(p, "RGB")), s(root + "2_densification/project_data/gain/gain_data_RGB.zrb"));

    EXPECT_TRUE(gainDir(Param()).isNull());
    EXPECT_TRUE(gainDataPath(Param(), "rgb").isNull());
}

TEST(ResultFiles, AllSecondStepOutputsFollowTheExportSwitches)
{
    const struct {
        const char* what;
        std::function<void(DenseParams&)> set;
        std::vector<std::function<QString(const Param&)>> outputs; // files written
        bool expected;
    } cases[] = {
        {"every export off", [](DenseParams&) {}, {}, true},
        {"las asked, missing for one part",
         [](DenseParams& d) { d.pclExportLAS = true; },
         {[](const Param& p) { return denseOutputPath(p, "rgb", 0, ".las"); }},
         false},
        {"las asked, present for every part",
         [](DenseParams& d) { d.pclExportLAS = true; },
         {[](const Param& p) { return denseOutputPath(p, "rgb", 0, ".las"); },
          [](const Param& p) { return denseOutputPath(p, "rgb", 1, ".las"); }},
         true},
        {"xyz asked, only las present",
         [](DenseParams& d) { d.pclExportXYZ = true; },
         {[](const Param& p) { return denseOutputPath(p, "rgb", 0, ".las"); },
          [](const Param& p) { return denseOutputPath(p, "rgb", 1, ".las"); }},
         false},
        {"mesh ply asked but no mesh generated",
         [](DenseParams& d) {
             d.meshGenerate3dTexturedMesh = false;
             d.meshExportPLY = true;
         },
         {},
         true},
        {"mesh ply asked and missing",
         [](DenseParams& d) {
             d.meshGenerate3dTexturedMesh = true;
             d.meshExportPLY = true;
         },
         {},
         false},
        {"mesh ply asked and present",
         [](DenseParams& d) {
             d.meshGenerate3dTexturedMesh = true;
             d.meshExportPLY = true;
         },
         {[](const Param& p) { return meshSimplifiedOutputPath(p, ".ply"); }},
         true},
        {"mesh obj without its texture",
         [](DenseParams& d) {
             d.meshGenerate3dTexturedMesh = true;
             d.meshExportOBJ = true;
         },
         {[](const Param& p) { return meshSimplifiedOutputPath(p, ".obj"); },
          [](const Param& p) { return meshSimplifiedOutputPath(p, ".mtl"); }},
         false},
        {"mesh obj complete, 3D PDF never required",
         [](DenseParams& d) {
             d.meshGenerate3dTexturedMesh = true;
             d.meshExportOBJ = true;
             d.meshExportPDF3D = true;
         },
         {[](const Param& p) { return meshSimplifiedOutputPath(p, ".obj"); },
          [](const Param& p) { return meshSimplifiedOutputPath(p, ".mtl"); },
          [](const Param& p) { return meshTexOutputPath(p, kSingle, kSingle); }},
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        Param p = project(QStringLiteral("site") + QString::number(n++));
        DenseParams& d = p.dense();
        d.pclExportLAS = d.pclExportLAZ = d.pclExportPLY = d.pclExportXYZ = false;
        d.meshExportPLY = d.meshExportOBJ = d.meshExportFBX = d.meshExportDXF = d.meshExportOSGB = false;
        d.meshExportPDF3D = false;
        c.set(d);
        EXPECT_FALSE(hasAllSecondStepOutputs(p)) << c.what << ": no raw file yet";
        velkad::test::putFile(denseRawPath(p, "rgb", 0, ".zrb"), "x");
        velkad::test::putFile(denseRawPath(p, "rgb", 1, ".zrb"), "x");
        for (const auto& output : c.outputs)
            velkad::test::putFile(output(p), "x");
        EXPECT_EQ(hasAllSecondStepOutputs(p), c.expected) << c.what;
    }
}

// --- step file lists ---------------------------------------------------------------

TEST(ResultFiles, StepFileListsHoldEveryFileBelowTheStep)
{
    const Param p = project();
    const QStringList first = {initialDir(p) + "params/site_pmatrix.txt", initialResultsDir(p) + ".hidden",
                               initialResultsDir(p) + "normalised/a.jpg", reportPDFPath(p)};
    const QStringList second = {denseDataDir(p) + "site_densified_point_cloud.zrb",
                                meshOutputDir(p) + "site_simplified_3d_mesh.obj"};
    const QStringList third = {dsmTilesDir(p) + "site_dsm_1_1.tif", kmlDir(p) + "doc.kml"};
    for (const QStringList& files : {first, second, third})
        for (const QString& f : files)
            velkad::test::putFile(f, "x");
    ASSERT_TRUE(file::mkdir(initialDir(p) + "empty/"));
    velkad::test::putFile(tempDir(p) + "t.txt", "x");
    velkad::test::putFile(logPath(p), "x");

    const auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    EXPECT_EQ(firstStepFiles(p), sorted(first));
    EXPECT_EQ(secondStepFiles(p), sorted(second));
    EXPECT_EQ(thirdStepFiles(p), sorted(third));

    EXPECT_TRUE(firstStepFiles(project(QStringLiteral("none"))).isEmpty());
}

TEST(ResultFiles, UndefinedParameterSetFindsNothingInTheCurrentDirectory)
{
    // Every listing of an undefined set would be a listing of "" or of a
    // relative path; the current directory is full of look-alikes.
    const QString here = velkad::test::tempPath(QStringLiteral("cwd"));
    for (const char* f : {"x_densified_point_cloud.zrb", "project_data/x_densified_point_cloud.zrb",
                          "2_densification/project_data/_densified_point_cloud.zrb", "1_initial/a.txt"})
        velkad::test::putFile(here + "/" + f, "x");
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(here));

    for (const Param& p : {Param(), Param(QStringLiteral("x"), QString()), Param(QString(), QStringLiteral("."))}) {
        EXPECT_TRUE(firstStepFiles(p).isEmpty());
        EXPECT_TRUE(secondStepFiles(p).isEmpty());
        EXPECT_TRUE(thirdStepFiles(p).isEmpty());
        EXPECT_TRUE(resultsDenseGroups(p).isEmpty());
        EXPECT_TRUE(resultsDenseClusters(p, "").empty());
        EXPECT_TRUE(resultsDenseRawPaths(p).isEmpty());
        EXPECT_TRUE(resultsDenseDataPaths(p).isEmpty());
        EXPECT_TRUE(denseOutputPaths(p, ".las").isEmpty());
        EXPECT_FALSE(hasAnySecondStepResults(p));
        EXPECT_FALSE(hasAllSecondStepResults(p));
        EXPECT_FALSE(hasAllSecondStepOutputs(p));
        EXPECT_TRUE(imageUniqueName(p, 0).isEmpty());
        EXPECT_FALSE(hasAllImagePaths(p));
    }
    ASSERT_TRUE(QDir::setCurrent(cwd));
}

// --- grid DSM point clouds -----------------------------------------------------------

TEST(ResultFiles, GridDsmPointCloudsFollowTheSwitches)
{
    const struct {
        bool xyz, las, laz;
        QStringList extensions;
    } cases[] = {
        {false, false, false, {}},
        {true, false, false, {".xyz"}},
        {false, true, true, {".las", ".laz"}},
        {true, true, true, {".xyz", ".las", ".laz"}},
    };
    for (const auto& c : cases) {
        Param p = project();
        p.ortho().gridDsmXYZ = c.xyz;
        p.ortho().gridDsmLAS = c.las;
        p.ortho().gridDsmLAZ = c.laz;
        QStringList grid;
        QStringList orig;
        QStringList empty;
        for (const QString& e : c.extensions) {
            grid << dsmPCLGridPath(p, e);
            orig << dsmPCLOrigPath(p, e);
            empty << QString();
        }
        EXPECT_EQ(dsmPCLGridPaths(p), grid);
        EXPECT_EQ(dsmPCLOrigPaths(p), orig);

        // An undefined set keeps one empty entry per switch that is on.
        Param undefined = p;
        undefined.setName(QString());
        EXPECT_EQ(dsmPCLGridPaths(undefined), empty);
        EXPECT_EQ(dsmPCLOrigPaths(undefined), empty);
    }
    Param p = project();
    p.ortho().gridDsmLAS = true;
    p.ortho().gridDsmXYZ = p.ortho().gridDsmLAZ = false;
    EXPECT_EQ(s(dsmPCLGridPaths(p).value(0)), s(dsmDir(p) + "site_dsm_100cm.las"));
    EXPECT_EQ(s(dsmPCLOrigPaths(p).value(0)), s(dsmDir(p) + "site_dsm.las"));
}

// --- the project's images ---------------------------------------------------------------

TEST(ResultFiles, ImageNamesAndPresence)
{
    Param p = project();
    EXPECT_TRUE(hasAllImagePaths(p)) << "a project without images";

    const QString photos = velkad::test::tempPath(QStringLiteral("photos"));
    const QStringList paths = {photos + "/a/IMG_1.JPG", photos + "/b/IMG_1.JPG", photos + "/b/IMG.2.tif"};
    for (const QString& path : paths) {
        velkad::test::putFile(path, "x");
        InputImage im;
        im.setPath(path);
        im.enabled = path.endsWith("tif") ? false : true;
        ASSERT_TRUE(p.inputs().addImage(im));
    }
    EXPECT_EQ(s(imageUniqueName(p, 0)), "a_IMG_1");
    EXPECT_EQ(s(imageUniqueName(p, 2)), "b_IMG_2");
    EXPECT_EQ(imageUniqueName(p, 1), p.inputs().imageUniqueName(1));
    EXPECT_THROW(imageUniqueName(p, 3), std::out_of_range);
    EXPECT_TRUE(hasAllImagePaths(p));

    // A missing disabled image counts too.
    ASSERT_TRUE(file::remove(paths.at(2)));
    EXPECT_FALSE(hasAllImagePaths(p));
}

// --- schema check ------------------------------------------------------------------------

TEST(ResultFiles, SchemaCheckOfProjectFilesAndTemplates)
{
    const Param p = project();
    const QString projectFile = velkad::test::tempPath(QStringLiteral("site.zrd"));
    ASSERT_TRUE(p.saveToFile(projectFile));
    const QString templateFile = velkad::test::tempPath(QStringLiteral("mine.tmpl"));
    ParamTemplate tmpl(QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("info"), true,
                       p.processingOptions());
    ASSERT_TRUE(tmpl.saveToFile(templateFile));

    EXPECT_TRUE(hasLatestFormat(projectFile, ZrdProjectFile));
    EXPECT_TRUE(hasLatestFormat(templateFile, ZrdTemplateFile));
    // Each is checked against its own schema.
    EXPECT_FALSE(hasLatestFormat(projectFile, ZrdTemplateFile));
    EXPECT_FALSE(hasLatestFormat(templateFile, ZrdProjectFile));
    // Any type but the project file's means a template.
    EXPECT_TRUE(hasLatestFormat(templateFile, static_cast<ZrdFileType>(7)));

    // Well-formed but not what the schema allows, not well-formed, missing.
    QString text;
    ASSERT_TRUE(file::readText(projectFile, text));
    const QString foreign = velkad::test::tempPath(QStringLiteral("foreign.zrd"));
    ASSERT_TRUE(file::writeText(foreign, QString(text).replace("</velkad>", "<stranger/></velkad>")));
    const QString root = velkad::test::tempPath(QStringLiteral("root.zrd"));
    ASSERT_TRUE(file::writeText(root, QString(text).replace("velkad>", "vel>")));
    const QString cut = velkad::test::tempPath(QStringLiteral("cut.zrd"));
    ASSERT_TRUE(file::writeText(cut, text.left(text.size() / 2)));
    for (const QString& bad : {foreign, root, cut, velkad::test::tempPath(QStringLiteral("missing.zrd"))})
        EXPECT_FALSE(hasLatestFormat(bad, ZrdProjectFile)) << s(bad);

    // Without the schemas nothing is valid.
    const QString noSchemas = velkad::test::tempPath(QStringLiteral("no_schemas"));
    EXPECT_FALSE(result_files_detail::hasLatestFormatIn(noSchemas, projectFile, ZrdProjectFile));
    EXPECT_FALSE(result_files_detail::hasLatestFormatIn(noSchemas, templateFile, ZrdTemplateFile));
    // The schema is picked by name from the directory given.
    ASSERT_TRUE(file::mkdir(noSchemas));
    initParamsResources();
    ASSERT_TRUE(file::copy(getCurrentXsdPath() + "/template.xsd", noSchemas + "/template.xsd"));
    EXPECT_TRUE(result_files_detail::hasLatestFormatIn(noSchemas, templateFile, ZrdTemplateFile));
    EXPECT_FALSE(result_files_detail::hasLatestFormatIn(noSchemas, projectFile, ZrdProjectFile));
}

} // namespace
