#include <gtest/gtest.h>
#include "libzomra/params/zomra_inputs.h"

#include <velkad/test/LogCapture.h>
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/services/zomra_image_path_repair.h"
#include "libzomra/params/zomra_param_paths.h"
#include "params/InputsFixtures.h"

#include <velkad/test/TestSupport.h>

#include <zomra/file/File.h>

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zomra;
using velkad::test::fileBytes;

namespace {

std::string s(const QString& t)
{
    return t.toStdString();
}

QString root()
{
    return file::cleanup(velkad::test::tempDir());
}

// A cameras file holding one image per path, with a distinct geotag each so
// that the rewrite can be seen to keep everything but the paths.
void writeCameras(const QString& path, const QStringList& images)
{
    ASSERT_TRUE(file::mkdir(file::dirname(path)));
    CameraImageVector set;
    for (int i = 0; i < images.size(); ++i) {
        set.cameras.emplace_back(CalibCamera(nullptr, ShutterGlobal));
        set.cameras.back().setPath(images[i]);
        set.cameras.back().xyzPos = Eigen::Vector3d(i, 2.0 * i, 3.0 * i);
        set.cameras.back().hasGeo = true;
    }
    set.georeferenced = 1;
    ASSERT_TRUE(set.write(path));
}

std::vector<std::string> pathsIn(const QString& camerasFile)
{
    CameraImageVector set;
    std::vector<std::string> out;
    if (!set.read(camerasFile))
        return {"<unreadable>"};
    for (const CameraImage& c : set.cameras) {
        out.push_back(s(c.path));
        EXPECT_EQ(s(c.fileName), s(QFileInfo(c.path).fileName()));
    }
    return out;
}

std::string thrownBy(const QString& path, const std::map<QString, QString>& changes)
{
    try {
        replaceCameraVectorFilenames(path, changes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(CameraPathRepair, CamerasFileRewrite)
{
    const QString path = root() + "/cams.zrb";
    const QStringList stored = {"/old/a.jpg", "/old/b.jpg", "/other/c.jpg"};
    const std::string cannotRead = "Cannot read the results files with this software version.";
    const std::string uncovered = "Unable to update image paths in results files.";

    struct Case {
        const char* what;
        QByteArray file; // empty: a cameras file holding `stored`
        std::map<QString, QString> changes;
        std::string error;
        std::vector<std::string> after; // empty: bytes unchanged
    };
    const std::vector<Case> cases = {
        {"every change covered",
         {},
         {{"/old/a.jpg", "/new/a.jpg"}, {"/old/b.jpg", "/new/b.jpg"}},
         "",
         {"/new/a.jpg", "/new/b.jpg", "/other/c.jpg"}},
        {"a changed image the file does not hold", {}, {{"/old/a.jpg", "/new/a.jpg"}, {"/old/x.jpg", "/new/x.jpg"}},
         uncovered, {}},
        {"no changes", {}, {}, "", {}},
        {"not a cameras file", QByteArray("cameras"), {{"/old/a.jpg", "/new/a.jpg"}}, cannotRead, {}},
        {"newer version", QByteArray("\x1b\0\0\0", 4) + QByteArray(64, '\0'), {{"/old/a.jpg", "/new/a.jpg"}},
         cannotRead, {}},
    };
    for (const Case& c : cases) {
        if (c.file.isEmpty())
            writeCameras(path, stored);
        else
            velkad::test::putFile(path, c.file);
        const QByteArray before = fileBytes(path);
        EXPECT_EQ(thrownBy(path, c.changes), c.error) << c.what;
        if (c.after.empty()) {
            EXPECT_EQ(fileBytes(path), before) << c.what;
        } else {
            EXPECT_EQ(pathsIn(path), c.after) << c.what;
            CameraImageVector back;
            ASSERT_TRUE(back.read(path));
            EXPECT_EQ(back[1].xyzPos, Eigen::Vector3d(1.0, 2.0, 3.0)) << c.what;
            EXPECT_EQ(back.georeferenced, 1) << c.what;
        }
        EXPECT_FALSE(QFileInfo::exists(path + ".part")) << c.what;
    }

    // No file, no path: nothing to do.
    EXPECT_EQ(thrownBy(root() + "/absent.zrb", {{"/old/a.jpg", "/new/a.jpg"}}), "");
    EXPECT_EQ(thrownBy(QString(), {{"/old/a.jpg", "/new/a.jpg"}}), "");
}

// A project at <root>/new/proj whose images were stored under <root>/old/proj,
// with step-1 cameras files naming the old paths.
struct MovedProjectWithResults {
    Param param;
    QString lastInvalid;
    QString folder;

    MovedProjectWithResults()
    {
        const QString r = root();
        velkad::test::putFile(r + "/new/proj/images/a.jpg", "x");
        velkad::test::putFile(r + "/new/proj/images/b.jpg", "x");
        Inputs inputs;
        inputs.images = {velkad::test::image(r + "/old/proj/images/a.jpg"), velkad::test::image(r + "/old/proj/images/b.jpg")};
        param = Param(QStringLiteral("site"), r + "/new/proj", inputs);
        lastInvalid = r + "/old/proj/images/a.jpg";
        folder = r + "/new/proj/images";
    }
    std::vector<std::string> inputPaths() const
    {
        std::vector<std::string> out;
        for (const InputImage& i : param.inputs().images)
            out.push_back(s(i.path));
        return out;
    }
};

TEST(CameraPathRepair, RepairRewritesBothCamerasFiles)
{
    MovedProjectWithResults p;
    const QString r = root();
    const QStringList old = {r + "/old/proj/images/a.jpg", r + "/old/proj/images/b.jpg"};
    writeCameras(resultsCamerasPath(p.param), old);
    writeCameras(initCamerasPath(p.param), old);

    ASSERT_TRUE(fixImagePaths(p.param, p.lastInvalid, p.folder));
    const std::vector<std::string> moved = {s(r + "/new/proj/images/a.jpg"), s(r + "/new/proj/images/b.jpg")};
    EXPECT_EQ(p.inputPaths(), moved);
    EXPECT_EQ(pathsIn(resultsCamerasPath(p.param)), moved);
    EXPECT_EQ(pathsIn(initCamerasPath(p.param)), moved);
}

TEST(CameraPathRepair, ResultsThatCannotFollowLeaveTheProjectUnchanged)
{
    // The results cameras file lacks image b (for example a disabled image):
    // it cannot be brought in line, so nothing changes, in memory or on disk.
    MovedProjectWithResults p;
    const QString r = root();
    writeCameras(resultsCamerasPath(p.param), {r + "/old/proj/images/a.jpg"});
    writeCameras(initCamerasPath(p.param), {r + "/old/proj/images/a.jpg", r + "/old/proj/images/b.jpg"});
    const QByteArray resultsBefore = fileBytes(resultsCamerasPath(p.param));
    const QByteArray initBefore = fileBytes(initCamerasPath(p.param));
    const std::vector<std::string> before = p.inputPaths();

    EXPECT_FALSE(fixImagePaths(p.param, p.lastInvalid, p.folder));
    EXPECT_EQ(p.inputPaths(), before);
    EXPECT_EQ(fileBytes(resultsCamerasPath(p.param)), resultsBefore);
    EXPECT_EQ(fileBytes(initCamerasPath(p.param)), initBefore);
}

TEST(CameraPathRepair, UnreadableInitialCamerasOnlyWarn)
{
    MovedProjectWithResults p;
    const QString r = root();
    writeCameras(resultsCamerasPath(p.param), {r + "/old/proj/images/a.jpg", r + "/old/proj/images/b.jpg"});
    velkad::test::putFile(initCamerasPath(p.param), "damaged");

    velkad::test::LogCapture log(log::level::warning);
    ASSERT_TRUE(fixImagePaths(p.param, p.lastInvalid, p.folder));
    EXPECT_TRUE(log.has(log::level::warning, "Cannot read the results files with this software version."));
    EXPECT_EQ(pathsIn(resultsCamerasPath(p.param)),
              (std::vector<std::string>{s(r + "/new/proj/images/a.jpg"), s(r + "/new/proj/images/b.jpg")}));
    EXPECT_EQ(fileBytes(initCamerasPath(p.param)), QByteArray("damaged"));
}

} // namespace
