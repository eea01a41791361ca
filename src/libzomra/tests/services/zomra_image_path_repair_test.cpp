#include <gtest/gtest.h>
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"

#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/services/zomra_image_path_repair.h"
#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/TestSupport.h>

#include <zomra/file/File.h>
#include <zomra/io/BinStreams.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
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

InputImage image(const QString& path)
{
    InputImage i;
    i.setPath(path);
    return i;
}

std::vector<std::string> pathsOf(const std::vector<InputImage>& images)
{
    std::vector<std::string> out;
    for (const InputImage& i : images)
        out.push_back(s(i.path));
    return out;
}

// --- folder search -------------------------------------------------------------

TEST(ImagePathRepair, FolderSearchMatchesBaseNameExactlyAndExtensionInAnyCase)
{
    const QString ws = root() + "/ws";
    velkad::test::putFile(ws + "/a/IMG_1.JPG", "x");        // extension differs in case: found
    velkad::test::putFile(ws + "/b/img_1.jpg", "x");        // base name differs in case: not found
    velkad::test::putFile(ws + "/c/d/e/f/g/h/i/IMG_2.jpg", "x"); // seven levels below ws
    velkad::test::putFile(ws + "/c/d/e/f/g/h/i/j/IMG_3.jpg", "x"); // eight levels: beyond depth 8

    struct Case {
        const char* file;
        std::vector<std::string> folders;
    };
    const std::vector<Case> cases = {
        {"IMG_1.jpg", {s(ws + "/a")}},
        {"IMG_2.jpg", {s(ws + "/c/d/e/f/g/h/i")}},
        {"IMG_3.jpg", {}},
        {"IMG_9.jpg", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        for (const QString& f : findImageFolders(ws, QString::fromUtf8(c.file), 8))
            found.push_back(s(f));
        EXPECT_EQ(found, c.folders) << c.file;
    }
    EXPECT_TRUE(findImageFolders(ws, QStringLiteral("IMG_1.jpg"), 0).isEmpty());
}

TEST(ImagePathRepair, GuessIsEmptyWhenAmbiguousOrUndefined)
{
    const QString ws = root() + "/proj";
    velkad::test::putFile(ws + "/images/IMG_1.jpg", "x");
    Param param(QStringLiteral("site"), ws);
    EXPECT_EQ(s(findImageFolderForInvalidImagePath(param, QStringLiteral("/gone/IMG_1.jpg"))), s(ws + "/images"));
    EXPECT_EQ(s(findImageFolderForInvalidImagePath(param, QString())), "");

    velkad::test::putFile(ws + "/copy/IMG_1.jpg", "x"); // two candidates: no guess
    EXPECT_EQ(s(findImageFolderForInvalidImagePath(param, QStringLiteral("/gone/IMG_1.jpg"))), "");
    EXPECT_EQ(s(findImageFolderForInvalidImagePath(Param(QStringLiteral("site"), QString()),
                                                   QStringLiteral("/gone/IMG_1.jpg"))),
              "");
}

// --- prefix exchange -------------------------------------------------------------

TEST(ImagePathRepair, PrefixExchangeTakesOnlyPathsThatExist)
{
    const QString r = root();
    velkad::test::putFile(r + "/new/proj/images/a.jpg", "x");
    velkad::test::putFile(r + "/new/proj/images/b.jpg", "x");
    velkad::test::putFile(r + "/kept/c.jpg", "x");
    velkad::test::putFile(r + "/usb" + r + "/photos/day1/IMG_1.jpg", "x");

    struct Case {
        const char* what;
        QString oldPrefix, newPrefix;
        std::vector<QString> before;
        std::vector<QString> after;
        size_t changes;
    };
    const std::vector<Case> cases = {
        {"project moved",
         r + "/old/place",
         r + "/new",
         {r + "/old/place/proj/images/a.jpg", r + "/old/place/proj/images/./b.jpg",
          r + "/old/place/proj/images/missing.jpg"},
         {r + "/new/proj/images/a.jpg", r + "/new/proj/images/b.jpg", r + "/old/place/proj/images/missing.jpg"},
         2},
        {"existing and foreign paths stay",
         r + "/old/place",
         r + "/new",
         {r + "/kept/c.jpg", r + "/elsewhere/proj/images/a.jpg"},
         {r + "/kept/c.jpg", r + "/elsewhere/proj/images/a.jpg"},
         0},
        {"empty old prefix puts the new prefix in front",
         QString(),
         r + "/usb",
         {r + "/photos/day1/IMG_1.jpg"},
         {r + "/usb" + r + "/photos/day1/IMG_1.jpg"},
         1},
    };
    for (const Case& c : cases) {
        std::vector<InputImage> images;
        for (const QString& p : c.before)
            images.push_back(image(p));
        const auto changes = fixInvalidImagePaths(c.oldPrefix, c.newPrefix, images);
        std::vector<std::string> expected;
        for (const QString& p : c.after)
            expected.push_back(s(p));
        EXPECT_EQ(pathsOf(images), expected) << c.what;
        EXPECT_EQ(changes.size(), c.changes) << c.what;
        for (const auto& change : changes)
            EXPECT_EQ(s(change.first), s(file::cleanup(change.first))) << c.what; // keys are cleaned
    }
}

TEST(ImagePathRepair, CalibrationPathsChangeOnlyToPathsThatExist)
{
    const QString r = root();
    velkad::test::putFile(r + "/new/target.jpg", "x");
    velkad::test::putFile(r + "/old/still_there.jpg", "x");
    std::map<unsigned long, zomrf::RadiometricCalibration> calibrations;
    calibrations[1].imagePath = r + "/old/target.jpg";       // repaired
    calibrations[2].imagePath = r + "/old/still_there.jpg";  // exists: untouched
    EXPECT_TRUE(fixRadiometricCalibrationImagePaths(r + "/old", r + "/new", calibrations));
    EXPECT_EQ(s(calibrations[1].imagePath), s(r + "/new/target.jpg"));
    EXPECT_EQ(s(calibrations[2].imagePath), s(r + "/old/still_there.jpg"));

    calibrations[3].imagePath = r + "/old/nowhere.jpg"; // no file under the new prefix either
    EXPECT_FALSE(fixRadiometricCalibrationImagePaths(r + "/old", r + "/new", calibrations));
    EXPECT_EQ(s(calibrations[3].imagePath), s(r + "/old/nowhere.jpg")); // the stored path is kept

    std::map<unsigned long, zomrf::RadiometricCalibration> none;
    EXPECT_TRUE(fixRadiometricCalibrationImagePaths(r + "/old", r + "/new", none));
}

// --- whole repair on a project ---------------------------------------------------

// A project at <root>/new/proj whose images were stored under <root>/old/proj.
struct MovedProject {
    Param param;
    QString lastInvalid;
    QString folder;

    MovedProject()
    {
        const QString r = root();
        velkad::test::putFile(r + "/new/proj/images/a.jpg", "x");
        velkad::test::putFile(r + "/new/proj/images/b.jpg", "x");
        velkad::test::putFile(r + "/new/proj/images/target.jpg", "x");
        Inputs inputs;
        inputs.images = {image(r + "/old/proj/images/a.jpg"), image(r + "/old/proj/images/b.jpg")};
        param = Param(QStringLiteral("site"), r + "/new/proj", inputs);
        param.index().radiometricCalibrations[7].imagePath = r + "/old/proj/images/target.jpg";
        lastInvalid = r + "/old/proj/images/a.jpg";
        folder = findImageFolderForInvalidImagePath(param, QFileInfo(lastInvalid).fileName());
    }
};

TEST(ImagePathRepair, RepairWithoutResultsChangesThePathsInMemory)
{
    MovedProject project;
    ASSERT_EQ(s(project.folder), s(root() + "/new/proj/images"));
    ASSERT_TRUE(fixImagePaths(project.param, project.lastInvalid, project.folder));
    EXPECT_EQ(pathsOf(project.param.inputs().images),
              (std::vector<std::string>{s(root() + "/new/proj/images/a.jpg"), s(root() + "/new/proj/images/b.jpg")}));
    EXPECT_EQ(s(project.param.index().radiometricCalibrations[7].imagePath),
              s(root() + "/new/proj/images/target.jpg"));
    EXPECT_EQ(s(project.param.inputs().baseDir()), s(root() + "/new/proj/images"));
}

TEST(ImagePathRepair, FailureLeavesMemoryAndFilesUnchanged)
{
    // No folder; a folder that repairs nothing; step-1 cameras that cannot
    // be read. Each must leave the open project as it was.
    struct Case {
        const char* what;
        std::function<void(MovedProject&)> prepare;
    };
    const std::vector<Case> cases = {
        {"no folder", [](MovedProject& p) { p.folder.clear(); }},
        {"folder without the images", [](MovedProject& p) { p.folder = root() + "/nothing/here"; }},
        {"step-1 cameras present",
         [](MovedProject& p) {
             velkad::test::putFile(resultsCamerasPath(p.param), QByteArray("cameras"));
             velkad::test::putFile(thumbnailImagePath(p.param, 0), QByteArray("thumb"));
             velkad::test::putFile(matchesPath(p.param), QByteArray("matches"));
         }},
    };
    for (const Case& c : cases) {
        MovedProject project;
        c.prepare(project);
        const std::vector<std::string> before = pathsOf(project.param.inputs().images);
        const QString calibrationBefore = project.param.index().radiometricCalibrations[7].imagePath;
        const QString thumb = thumbnailImagePath(project.param, 0);
        const QByteArray thumbBefore = velkad::test::fileBytesOrMissing(thumb);
        const QByteArray matchesBefore = velkad::test::fileBytesOrMissing(matchesPath(project.param));

        EXPECT_FALSE(fixImagePaths(project.param, project.lastInvalid, project.folder)) << c.what;
        EXPECT_EQ(pathsOf(project.param.inputs().images), before) << c.what;
        EXPECT_EQ(s(project.param.index().radiometricCalibrations[7].imagePath), s(calibrationBefore)) << c.what;
        EXPECT_EQ(velkad::test::fileBytesOrMissing(thumb), thumbBefore) << c.what;
        EXPECT_EQ(velkad::test::fileBytesOrMissing(matchesPath(project.param)), matchesBefore) << c.what;
        file::remove(resultDir(project.param));
    }
}

// --- path rewrites of the step-1 keypoint and match files -------------------------

QByteArray matchesFile(const QStringList& images, int32_t version = 2)
{
    const QString path = root() + "/build_matches.zrb";
    BinWriter w;
    EXPECT_TRUE(w.open(path));
    w.write(version);
    w.write(static_cast<uint64_t>(images.size()));
    for (const QString& i : images)
        w.writeString(i);
    w.write(uint64_t{1});                 // one pair
    w.write(uint32_t{0});
    w.write(uint32_t{1});
    w.write(uint64_t{1});                 // one match
    const uint32_t match[3] = {5, 9, 0xdeadbeef};
    w.writeBytes(match, sizeof match);
    w.close();
    return velkad::test::fileBytes(path);
}

TEST(ImagePathRepair, MatchFileRewriteKeepsPairsAndMatches)
{
    const QString path = root() + "/mat.zrb";
    velkad::test::putFile(path, matchesFile({"/old/a.jpg", "/old/b.jpg"}));
    const std::map<QString, QString> changes = {{"/old/b.jpg", "/new/b.jpg"}};
    ASSERT_TRUE(io::ZrbMatchSet::updatePathsInZRBFile(path, changes));
    EXPECT_EQ(velkad::test::fileBytes(path), matchesFile({"/old/a.jpg", "/new/b.jpg"}));
    EXPECT_TRUE(io::ZrbMatchSet::updatePathsInZRBFile(root() + "/absent.zrb", {}));

    // Damaged files fail and stay as they were.
    const QByteArray whole = matchesFile({"/old/a.jpg", "/old/b.jpg"});
    for (const QByteArray& damaged : {whole.left(6), whole.left(20), matchesFile({"/old/b.jpg"}, 1)}) {
        velkad::test::putFile(path, damaged);
        EXPECT_FALSE(io::ZrbMatchSet::updatePathsInZRBFile(path, changes));
        EXPECT_EQ(velkad::test::fileBytes(path), damaged);
    }
    EXPECT_FALSE(io::ZrbMatchSet::updatePathsInZRBFile(root() + "/absent.zrb", changes));
}

QByteArray keypointFile(const QStringList& images, int32_t version)
{
    const QString path = root() + "/build_feat.zrb";
    BinWriter w;
    EXPECT_TRUE(w.open(path));
    w.write(version);
    if (version == 5) {
        w.write(int32_t{0});
        w.write(int32_t{5});
    }
    w.write(static_cast<uint64_t>(images.size()));
    if (version == 5) {
        w.write(int32_t{0});
        w.write(int32_t{16});
        w.write(int32_t{0});
        w.write(uint64_t{0});
    }
    for (const QString& i : images) {
        w.writeString(i);
        w.write(uint64_t{2});
    }
    w.writeBytes("histograms-keypoints-descriptors", 32); // image blocks, kept as they are
    w.close();
    return velkad::test::fileBytes(path);
}

TEST(ImagePathRepair, KeypointFileRewriteKeepsHeaderAndBlocks)
{
    Inputs inputs;
    for (const char* image : {"/old/a.jpg", "/old/b.jpg"}) {
        InputImage input;
        input.setPath(QString::fromUtf8(image));
        inputs.images.push_back(input);
    }
    Param param(QStringLiteral("site"), root() + "/proj", inputs);
    param.initial().descriptorType = 0;
    param.initial().keypointSelectionMethod = KeypointSelectorAutomatic;
    const std::map<QString, QString> changes = {{"/old/a.jpg", "/new/a.jpg"}};
    EXPECT_FALSE(FeatureManager::updatePaths(param, changes)); // no keypoint file
    EXPECT_TRUE(FeatureManager::updatePaths(param, {}));

    for (int32_t version : {4, 5}) {
        velkad::test::putFile(featuresPath(param), keypointFile({"/old/a.jpg", "/old/b.jpg"}, version));
        ASSERT_TRUE(FeatureManager::updatePaths(param, changes)) << version;
        EXPECT_EQ(velkad::test::fileBytes(featuresPath(param)), keypointFile({"/new/a.jpg", "/old/b.jpg"}, version)) << version;
    }
    // Damaged, of an unknown version, or computed for other settings (here
    // another image count): refused and left as it is.
    const QByteArray whole = keypointFile({"/old/a.jpg", "/old/b.jpg"}, 5);
    for (const QByteArray& damaged : {whole.left(30), keypointFile({"/old/a.jpg", "/old/b.jpg"}, 6),
                                      keypointFile({"/old/a.jpg", "/old/b.jpg"}, 3), keypointFile({"/old/a.jpg"}, 5)}) {
        velkad::test::putFile(featuresPath(param), damaged);
        EXPECT_FALSE(FeatureManager::updatePaths(param, changes));
        EXPECT_EQ(velkad::test::fileBytes(featuresPath(param)), damaged);
    }
}

} // namespace
