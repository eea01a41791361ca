#include <gtest/gtest.h>
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_inputs.h"

#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

QString workspace()
{
    return velkad::test::tempPath(QStringLiteral("ws"));
}

// A project named name in the test's workspace.
Param project(const QString& name = QStringLiteral("site"))
{
    return Param(name, workspace());
}

using PathOf = std::function<QString(const Param&)>;

// --- making ----------------------------------------------------------------------

TEST(ParamDirs, FirstStepDirectoriesFollowTheExportOptions)
{
    const std::vector<PathOf> always = {resultDir,   tempDir,   initialResultsDir, normalisedImageDir, thumbnailDir,
                                        reportDir,   htmlDir,   initGainDir,       raysDir};
    const struct {
        const char* name;
        bool exportParams;
        bool exportUndistorted;
        bool paramsDirMade;
        bool parDirMade;
        bool undistortedMade;
    } cases[] = {
        {"both_off", false, false, false, false, false},
        {"only_undistorted", false, true, false, false, true},
        {"only_params", true, false, true, false, false},
        {"both_on", true, true, true, true, true},
    };
    for (const auto& c : cases) {
        Param p = project(QString::fromLatin1(c.name));
        p.initial().exportCameraParamsAATBBA = c.exportParams;
        p.initial().exportUndistortedImages = c.exportUndistorted;
        EXPECT_TRUE(makeFirstStepDirs(p)) << c.name;
        for (const PathOf& dir : always)
            EXPECT_TRUE(file::exists(dir(p))) << c.name << " " << s(dir(p));
        EXPECT_EQ(file::exists(paramsDir(p)), c.paramsDirMade) << c.name;
        EXPECT_EQ(file::exists(paramsPARDir(p)), c.parDirMade) << c.name;
        EXPECT_EQ(file::exists(undistortedDir(p)), c.undistortedMade) << c.name;
        // Nothing of the other steps.
        EXPECT_FALSE(file::exists(denseDir(p))) << c.name;
        EXPECT_FALSE(file::exists(orthoDir(p))) << c.name;
    }
}

TEST(ParamDirs, FirstStepResultTestsOnlyTheRequiredDirectories)
{
    // A file where the camera-file directory should be: it cannot be made,
    // and it is not one of the tested directories.
    Param p = project();
    p.initial().exportCameraParamsAATBBA = true;
    p.initial().exportUndistortedImages = true;
    velkad::test::putFile(paramsDir(p) + "dvp", "x");
    EXPECT_TRUE(makeFirstStepDirs(p));
    EXPECT_FALSE(QFileInfo(paramsPARDir(p)).isDir());

    // A file in place of a required directory makes the result false.
    const struct {
        const char* name;
        PathOf blocked;
    } blocked[] = {{"rays", raysDir}, {"html", htmlDir}, {"undistorted", undistortedDir}, {"params", paramsDir}};
    for (const auto& b : blocked) {
        Param q = project(QString::fromLatin1(b.name));
        q.initial().exportCameraParamsAATBBA = true;
        q.initial().exportUndistortedImages = true;
        QString path = b.blocked(q);
        path.chop(1);
        velkad::test::putFile(path, "x");
        EXPECT_FALSE(makeFirstStepDirs(q)) << b.name;
    }
}

TEST(ParamDirs, SecondStepDirectories)
{
    const Param p = project();
    EXPECT_TRUE(makeSecondStepDirs(p));
    for (const QString& dir : {denseDataDir(p), denseTempDir(p), denseGainDir(p)})
        EXPECT_TRUE(file::exists(dir)) << s(dir);
    EXPECT_FALSE(file::exists(initialDir(p)));

    const Param blocked = project(QStringLiteral("blocked"));
    velkad::test::putFile(tempDir(blocked) + "dense", "x");
    EXPECT_FALSE(makeSecondStepDirs(blocked));
}

TEST(ParamDirs, ThirdStepDirectoriesFollowTheOutputs)
{
    const struct {
        const char* name;
        std::function<void(OrthoParams&)> set;
        std::vector<PathOf> made;
        std::vector<PathOf> notMade;
    } cases[] = {
        {"nothing",
         [](OrthoParams& o) {
             o.dsmTIFF = false;
             o.mosaicTIFF = false;
             o.gridDsmXYZ = o.gridDsmLAS = o.gridDsmLAZ = false;
         },
         {tempDir, orthoDataDir},
         {dsmDir, mosaicDir, dsmContourDir}},
        {"mosaic_and_kml",
         [](OrthoParams& o) {
             o.dsmTIFF = false;
             o.mosaicTIFF = true;
             o.mosaicKML = true;
         },
         {mosaicTilesDir, kmlDir},
         {dsmDir, dsmContourDir}},
        {"mosaic_without_kml",
         [](OrthoParams& o) {
             o.dsmTIFF = false;
             o.mosaicTIFF = true;
             o.mosaicKML = false;
         },
         {mosaicTilesDir},
         {kmlDir, dsmDir}},
        {"dsm_tiff",
         [](OrthoParams& o) {
             o.dsmTIFF = true;
             o.mosaicTIFF = false;
             o.contourSHP = o.contourPDF = o.contourDXF = false;
         },
         {dsmTilesDir},
         {mosaicDir, dsmContourDir}},
        {"grid_las",
         [](OrthoParams& o) {
             o.dsmTIFF = false;
             o.mosaicTIFF = false;
             o.gridDsmLAS = true;
         },
         {dsmDir},
         {dsmTilesDir, mosaicDir}},
        {"contours_dxf",
         [](OrthoParams& o) {
             o.dsmTIFF = true;
             o.dsmTIFFMergeTiles = true;
             o.mosaicTIFF = false;
             o.contourSHP = o.contourPDF = false;
             o.contourDXF = true;
         },
         {dsmTilesDir, dsmContourDir},
         {mosaicDir}},
        {"contours_without_merged_dsm",
         [](OrthoParams& o) {
             o.dsmTIFF = true;
             o.dsmTIFFMergeTiles = false;
             o.mosaicTIFF = false;
             o.contourSHP = true;
         },
         {dsmTilesDir},
         {dsmContourDir}},
    };
    for (const auto& c : cases) {
        Param p = project(QString::fromLatin1(c.name));
        c.set(p.ortho());
        EXPECT_TRUE(makeThirdStepDirs(p)) << c.name;
        for (const PathOf& dir : c.made)
            EXPECT_TRUE(file::exists(dir(p))) << c.name << " " << s(dir(p));
        for (const PathOf& dir : c.notMade)
            EXPECT_FALSE(file::exists(dir(p))) << c.name << " " << s(dir(p));
        EXPECT_FALSE(file::exists(initialDir(p))) << c.name;
    }

    // The result tests the temporary directory and what the options ask for,
    // not the step-3 data directory.
    Param noData = project(QStringLiteral("no_data"));
    noData.ortho().mosaicTIFF = false;
    noData.ortho().dsmTIFF = false;
    velkad::test::putFile(orthoDir(noData) + "project_data", "x");
    EXPECT_TRUE(makeThirdStepDirs(noData));

    Param noTemp = project(QStringLiteral("no_temp"));
    velkad::test::putFile(resultDir(noTemp) + "temp", "x");
    EXPECT_FALSE(makeThirdStepDirs(noTemp));

    Param noTiles = project(QStringLiteral("no_tiles"));
    noTiles.ortho().dsmTIFF = true;
    velkad::test::putFile(dsmDir(noTiles) + "tiles", "x");
    EXPECT_FALSE(makeThirdStepDirs(noTiles));
}

TEST(ParamDirs, UndefinedParameterSetTouchesNothing)
{
    // Run in an empty current directory: an empty path must never stand for it.
    const QString cwd = QDir::currentPath();
    const QString here = velkad::test::tempPath(QStringLiteral("cwd"));
    ASSERT_TRUE(file::mkdir(here));
    velkad::test::putFile(here + "/keep.zrdrec", "x");
    velkad::test::putFile(here + "/project_data/keep.zrdrec", "x");
    ASSERT_TRUE(QDir::setCurrent(here));

    for (const Param& p : {Param(), Param(QStringLiteral("site"), QString()), Param(QString(), workspace())}) {
        EXPECT_FALSE(makeFirstStepDirs(p));
        EXPECT_FALSE(makeSecondStepDirs(p));
        EXPECT_FALSE(makeThirdStepDirs(p));
        EXPECT_FALSE(makeTemporaryUiDirs(p));
        EXPECT_FALSE(removeFirstStepDependents(p));
        EXPECT_FALSE(removeFirstStepResults(p));
        EXPECT_FALSE(removeSecondStepResults(p));
        EXPECT_FALSE(removeThirdStepResults(p));
        EXPECT_FALSE(removeFourthStepResults(p));
        EXPECT_FALSE(removeTemporaryUiDirs(p));
        EXPECT_FALSE(hasTemporaryUiFiles(p));
        EXPECT_FALSE(saveTemporaryUiFiles(p));
        EXPECT_TRUE(reconstructionClusterPaths(p).isEmpty());
        EXPECT_FALSE(removeReconstructionClusterPaths(p));
    }
    ASSERT_TRUE(QDir::setCurrent(cwd));

    QStringList entries = QDir(here).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"keep.zrdrec", "project_data"}));
    EXPECT_TRUE(file::exists(here + "/keep.zrdrec"));
    EXPECT_TRUE(file::exists(here + "/project_data/keep.zrdrec"));
    EXPECT_FALSE(file::exists(workspace()));
}

// --- removing --------------------------------------------------------------------

// Every exported parameter file of step 1.
const std::vector<PathOf> kExportedFiles = {
    paramsTpBingoPath,    paramsTpOrimaPath,      paramsTpZomraPath,   paramsSSKphotoPath, paramsSSKcameraPath,
    paramsImagePosPath,   paramsGeoCameraPath,    paramsGeoErrCameraPath, paramsGpsCamerasPath,
    paramsImg2OutRTPath,  paramsPmatrixPath,      paramsGcpPath,       paramsMeasGcpPath,  paramsEstGcpPath,
    paramsMetriccalPath,  paramsInternalsPath,    paramsZRDInternalsPath, paramsRigPath,   paramsOutPRJPath,
    paramsOutXYZPath,
};

// A complete results tree of the project "site" with a file in every part,
// the project file and the user's own files beside it, and a second project
// in the same workspace.
class ParamDirsRemoval : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p.initial().exportCameraParamsAATBBA = true;
        p.initial().exportUndistortedImages = true;
        ASSERT_TRUE(makeFirstStepDirs(p));
        ASSERT_TRUE(makeSecondStepDirs(p));
        ASSERT_TRUE(makeThirdStepDirs(p));
        ASSERT_TRUE(makeTemporaryUiDirs(p));
        ASSERT_TRUE(makeFirstStepDirs(other));

        for (const PathOf& f : kExportedFiles)
            velkad::test::putFile(f(p), "x");
        for (const QString& f : stepOneData())
            velkad::test::putFile(f, "x");
        for (const QString& f : userFiles())
            velkad::test::putFile(f, "x");
        velkad::test::putFile(featuresPath(p), "x");
        velkad::test::putFile(matchesPath(p), "x");
        velkad::test::putFile(logPath(p), "x");
        velkad::test::putFile(reportPDFPath(p), "x");
        velkad::test::putFile(reportHTMLPath(p), "x");
        velkad::test::putFile(undistortedDir(p) + "IMG_1.JPG", "x");
        velkad::test::putFile(paramsPARDir(p) + "IMG_1.par", "x");
        velkad::test::putFile(initGainDir(p) + "gain_data_rgb.zrb", "x");
        velkad::test::putFile(raysPath(p, 3), "x");
        velkad::test::putFile(denseDataDir(p) + "site_densified_point_cloud.zrb", "x");
        velkad::test::putFile(denseGainDir(p) + "gain_data_rgb.zrb", "x");
        velkad::test::putFile(denseTempDir(p) + "SGM/x.txt", "x");
        velkad::test::putFile(denseOutputDir(p) + "site_densified_point_cloud.las", "x");
        velkad::test::putFile(dsmTilesDir(p) + "site_dsm_1_1.tif", "x");
        velkad::test::putFile(mosaicTilesDir(p) + "site_transparent_mosaic_1_1.tif", "x");
        velkad::test::putFile(indexReflectanceTilesDir(p) + "site_reflectance_1_1.tif", "x");
        velkad::test::putFile(indexIndexTilesDir(p, QStringLiteral("ndvi")) + "site_index_ndvi_1_1.tif", "x");
        velkad::test::putFile(uiTempDir(p) + "segments/a_labels.png", "x");
        velkad::test::putFile(resultsTracksPath(other), "x");
        velkad::test::putFile(paramsPmatrixPath(other), "x");
    }

    QStringList stepOneData() const
    {
        return {resultsTracksPath(p), resultsCamerasPath(p), resultsGCPsPath(p), coordSystemsPath(p)};
    }

    // Files that belong to the user, not to the program's results.
    QStringList userFiles() const
    {
        return {workspace() + "/site.zrd", workspace() + "/notes.txt", workspace() + "/site_backup/1_initial/keep.txt",
                paramsDir(p) + "my_notes.txt"};
    }

    // Everything not named by a test stays where it was.
    void expectPresent(const QStringList& paths, const char* what) const
    {
        for (const QString& f : paths)
            EXPECT_TRUE(file::exists(f)) << what << ": " << s(f) << " is gone";
    }
    void expectGone(const QStringList& paths, const char* what) const
    {
        for (const QString& f : paths)
            EXPECT_FALSE(file::exists(f)) << what << ": " << s(f) << " is left";
    }

    Param p = project(QStringLiteral("site"));
    Param other = project(QStringLiteral("other"));
};

TEST_F(ParamDirsRemoval, FirstStepResultsGoWithEveryExportedFile)
{
    EXPECT_TRUE(removeFirstStepResults(p));
    EXPECT_FALSE(hasAnyFirstStepResults(p));

    QStringList exported;
    for (const PathOf& f : kExportedFiles)
        exported << f(p);
    expectGone(exported, "exported");
    expectGone(stepOneData(), "step-1 data");
    expectGone({reportDir(p), undistortedDir(p), initGainDir(p), raysDir(p)}, "step-1 directories");

    expectPresent(userFiles(), "user");
    expectPresent({logPath(p), featuresPath(p), matchesPath(p), normalisedImageDir(p), paramsPARDir(p) + "IMG_1.par",
                   denseDataDir(p) + "site_densified_point_cloud.zrb", denseGainDir(p) + "gain_data_rgb.zrb",
                   dsmTilesDir(p) + "site_dsm_1_1.tif", indexReflectanceTilesDir(p) + "site_reflectance_1_1.tif",
                   uiTempDir(p) + "segments/a_labels.png"},
                  "other results");
    expectPresent({resultsTracksPath(other), paramsPmatrixPath(other)}, "other project");
}

TEST_F(ParamDirsRemoval, EachStepRemovesOnlyItsOwnResults)
{
    const struct {
        const char* what;
        std::function<bool(const Param&)> remove;
        std::function<QStringList(const Param&)> gone;
        std::function<QStringList(const Param&)> kept;
    } cases[] = {
        {"dependents", removeFirstStepDependents,
         [](const Param& p) { return QStringList{initGainDir(p), raysDir(p)}; },
         [](const Param& p) {
             return QStringList{resultsTracksPath(p), reportPDFPath(p), denseGainDir(p), tempDir(p), uiTempDir(p)};
         }},
        {"second", removeSecondStepResults,
         [](const Param& p) { return QStringList{denseDir(p), denseTempDir(p)}; },
         [](const Param& p) {
             return QStringList{initGainDir(p), raysDir(p), resultsTracksPath(p), dsmTilesDir(p), indexDir(p)};
         }},
        {"third", removeThirdStepResults, [](const Param& p) { return QStringList{orthoDir(p)}; },
         [](const Param& p) { return QStringList{tempDir(p), denseDir(p), indexDir(p), resultsTracksPath(p)}; }},
        {"fourth", removeFourthStepResults, [](const Param& p) { return QStringList{indexDir(p)}; },
         [](const Param& p) { return QStringList{orthoDir(p), denseDir(p), resultsTracksPath(p)}; }},
        {"temporary ui", removeTemporaryUiDirs, [](const Param& p) { return QStringList{uiTempDir(p)}; },
         [](const Param& p) { return QStringList{tempDir(p), raysDir(p), denseTempDir(p)}; }},
    };
    for (const auto& c : cases) {
        SetUp();
        LogCapture debug(log::debug);
        EXPECT_TRUE(c.remove(p)) << c.what;
        expectGone(c.gone(p), c.what);
        expectPresent(c.kept(p), c.what);
        expectPresent(userFiles(), c.what);
        expectPresent({resultsTracksPath(other), paramsPmatrixPath(other)}, c.what);
        EXPECT_TRUE(debug.messages().isEmpty()) << c.what << ": " << s(debug.messages().join('\n'));
        // Removing again finds nothing and still succeeds.
        EXPECT_TRUE(c.remove(p)) << c.what << " again";
    }
}

TEST(ParamDirs, RemovingWithoutResultsSucceeds)
{
    const Param p = project();
    EXPECT_TRUE(removeFirstStepDependents(p));
    EXPECT_TRUE(removeFirstStepResults(p));
    EXPECT_TRUE(removeSecondStepResults(p));
    EXPECT_TRUE(removeThirdStepResults(p));
    EXPECT_TRUE(removeFourthStepResults(p));
    EXPECT_TRUE(removeTemporaryUiDirs(p));
    EXPECT_FALSE(file::exists(workspace()));
}

TEST(ParamDirs, RemovalThatFailsIsLoggedAndReported)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the super-user from deleting";
    const Param p = project();
    ASSERT_TRUE(makeSecondStepDirs(p));
    velkad::test::putFile(denseDataDir(p) + "site_densified_point_cloud.zrb", "x");
    const QString locked = denseDataDir(p);
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));

    LogCapture debug(log::debug);
    EXPECT_FALSE(removeSecondStepResults(p));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(debug.messages().contains(QStringLiteral("Failed to remove results: ") + denseDir(p)));
}

// --- staying inside the results tree ------------------------------------------------

TEST(ParamDirs, LinkedDirectoriesAreNotFollowedOutOfTheTree)
{
    // The user's own data outside the project.
    const QString mine = velkad::test::tempPath(QStringLiteral("mine"));
    const QStringList precious = {mine + "/vistrom/segments/a_labels.png", mine + "/rays/cam0.zrr",
                                  mine + "/project_data/gain/g.zrb", mine + "/project_data/c.zrdrec"};
    for (const QString& f : precious)
        velkad::test::putFile(f, "x");

    // temp/ and 1_initial/ of the project are links to it; 2_densification/
    // is a link too.
    const Param p = project();
    ASSERT_TRUE(file::mkdir(resultDir(p)));
    ASSERT_TRUE(QFile::link(mine, resultDir(p) + "temp"));
    ASSERT_TRUE(QFile::link(mine, resultDir(p) + "1_initial"));
    ASSERT_TRUE(QFile::link(mine, resultDir(p) + "2_densification"));

    LogCapture debug(log::debug);
    EXPECT_TRUE(removeTemporaryUiDirs(p));
    EXPECT_FALSE(removeFirstStepDependents(p));
    EXPECT_FALSE(removeReconstructionClusterPaths(p));
    // A link standing for a whole step goes by itself.
    EXPECT_TRUE(removeSecondStepResults(p));
    EXPECT_FALSE(QFileInfo(resultDir(p) + "2_densification").isSymLink());

    for (const QString& f : precious)
        EXPECT_TRUE(file::exists(f)) << s(f);
    EXPECT_TRUE(debug.messages().contains(QStringLiteral("Failed to remove results: ") + uiTempDir(p) +
                                     " (not inside the project's results directory)"))
        << s(debug.messages().join('\n'));
}

TEST(ParamDirs, NamesThatDoNotMakeAResultsDirectoryRemoveNothing)
{
    // Results-like directories in the test directory, the workspace's parent,
    // and in the workspace itself.
    const QString parent = velkad::test::tempDir() + "/";
    const QString ws = workspace() + "/";
    const QStringList sentinels = {parent + "2_densification/keep.txt", parent + "3_dsm_ortho/keep.txt",
                                   parent + "4_index/keep.txt", parent + "temp/rays/keep.txt",
                                   ws + "2_densification/keep.txt", ws + "3_dsm_ortho/keep.txt",
                                   ws + "4_index/keep.txt", ws + "temp/vistrom/keep.txt", ws + "1_initial/report/keep.txt",
                                   ws + "a/2_densification/keep.txt"};
    for (const QString& f : sentinels)
        velkad::test::putFile(f, "x");

    for (const char* name : {"..", " .. ", ".", "   ", "a/b", "a/.."}) {
        const Param p = project(QString::fromLatin1(name));
        ASSERT_TRUE(p.isDefined());
        EXPECT_FALSE(removeFirstStepDependents(p)) << name;
        EXPECT_FALSE(removeFirstStepResults(p)) << name;
        EXPECT_FALSE(removeSecondStepResults(p)) << name;
        EXPECT_FALSE(removeThirdStepResults(p)) << name;
        EXPECT_FALSE(removeFourthStepResults(p)) << name;
        removeTemporaryUiDirs(p);
        removeReconstructionClusterPaths(p);
    }
    for (const QString& f : sentinels)
        EXPECT_TRUE(file::exists(f)) << s(f);
}

// --- the 3D view's unsaved edits -----------------------------------------------------

class ParamDirsUi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CameraData cam;
        cam.setName(QStringLiteral("Cam"));
        cam.params.width = 40;
        cam.params.height = 30;
        const std::uint64_t camId = p.inputs().addCamera(cam);
        for (const char* path : {"/data/a/IMG_1.JPG", "/data/b/IMG_1.JPG", "/data/b/IMG_2.JPG"}) {
            InputImage im;
            im.setPath(QString::fromUtf8(path));
            im.cameraId = camId;
            ASSERT_TRUE(p.inputs().addImage(im));
        }
    }

    QString content(const QString& path) const
    {
        QString text;
        EXPECT_TRUE(file::readText(path, text)) << s(path);
        return text;
    }

    Param p = project();
};

TEST_F(ParamDirsUi, MakeAndRemoveTheTemporaryDirectories)
{
    EXPECT_TRUE(makeTemporaryUiDirs(p));
    EXPECT_TRUE(QFileInfo(uiTempDir(p) + "segments").isDir());
    EXPECT_TRUE(QFileInfo(uiTempDir(p) + "pointclouds").isDir());
    velkad::test::putFile(clusterIndexTemporaryPath(p, "/x/cloud.las"), "x");
    velkad::test::putFile(raysPath(p, 0), "x");

    EXPECT_TRUE(removeTemporaryUiDirs(p));
    EXPECT_FALSE(file::exists(uiTempDir(p)));
    EXPECT_TRUE(file::exists(raysPath(p, 0)));
}

TEST_F(ParamDirsUi, OnlyUnsavedLabelsCountAsTemporaryFiles)
{
    ASSERT_TRUE(makeTemporaryUiDirs(p));
    velkad::test::putFile(globalMaskTemporaryPath(p, 0), "x");
    velkad::test::putFile(clusterIndexTemporaryPath(p, "/x/cloud.las"), "x");
    EXPECT_FALSE(hasTemporaryUiFiles(p));
    velkad::test::putFile(segmentLabelTemporaryPath(p, 2), "x");
    EXPECT_TRUE(hasTemporaryUiFiles(p));
}

TEST_F(ParamDirsUi, SavingCopiesLabelsAndMasks)
{
    ASSERT_TRUE(makeTemporaryUiDirs(p));
    EXPECT_FALSE(saveTemporaryUiFiles(p)) << "nothing to save";

    // The saved segments directory does not exist yet: saving makes it.
    ASSERT_FALSE(file::exists(segmentDir(p)));
    velkad::test::putText(segmentLabelTemporaryPath(p, 1), QStringLiteral("labels b1"));
    velkad::test::putText(globalMaskTemporaryPath(p, 0), QStringLiteral("mask"));
    EXPECT_TRUE(saveTemporaryUiFiles(p));
    EXPECT_EQ(s(content(segmentLabelPath(p, 1))), "labels b1");
    EXPECT_EQ(s(content(globalMaskPath(p, 0))), "mask");
    EXPECT_FALSE(file::exists(segmentLabelPath(p, 0)));
    // Copied, not moved.
    EXPECT_TRUE(file::exists(segmentLabelTemporaryPath(p, 1)));
    EXPECT_TRUE(file::exists(globalMaskTemporaryPath(p, 0)));

    // A saved label that cannot be replaced: the result is false, the other
    // copies are still made and the unsaved file stays.
    ASSERT_TRUE(file::mkdir(segmentLabelPath(p, 0)));
    velkad::test::putText(segmentLabelTemporaryPath(p, 0), QStringLiteral("labels a1"));
    velkad::test::putText(segmentLabelTemporaryPath(p, 2), QStringLiteral("labels b2"));
    EXPECT_FALSE(saveTemporaryUiFiles(p));
    EXPECT_EQ(s(content(segmentLabelPath(p, 2))), "labels b2");
    EXPECT_TRUE(file::exists(segmentLabelTemporaryPath(p, 0)));

    const Param noImages = project(QStringLiteral("empty"));
    ASSERT_TRUE(makeTemporaryUiDirs(noImages));
    EXPECT_FALSE(saveTemporaryUiFiles(noImages));
}

// --- reconstruction cluster files --------------------------------------------------

TEST(ParamDirs, ReconstructionClusterFiles)
{
    const Param p = project();
    const QString dir = initialResultsDir(p);
    velkad::test::putFile(dir + "b.zrdrec", "x");
    velkad::test::putFile(dir + "a.zrdrec", "x");
    velkad::test::putFile(dir + "blocks/c.zrdrec", "x");
    velkad::test::putFile(dir + "keep.zrb", "x");
    velkad::test::putFile(initialDir(p) + "d.zrdrec", "x");

    EXPECT_EQ(reconstructionClusterPaths(p),
              (QStringList{dir + "a.zrdrec", dir + "b.zrdrec", dir + "blocks/c.zrdrec"}));
    EXPECT_TRUE(removeReconstructionClusterPaths(p));
    EXPECT_FALSE(file::exists(dir + "a.zrdrec"));
    EXPECT_FALSE(file::exists(dir + "b.zrdrec"));
    EXPECT_TRUE(file::exists(dir + "keep.zrb"));
    EXPECT_TRUE(file::exists(initialDir(p) + "d.zrdrec"));
    EXPECT_TRUE(removeReconstructionClusterPaths(p)) << "nothing left to delete";
}

} // namespace
