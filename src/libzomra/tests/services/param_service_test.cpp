#include <gtest/gtest.h>
#include "libzomra/params/zomra_inputs.h"
#include <zomra/geo/CoordSystem.h>
#include <zomra/model/UserObject.h>

#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/services/param_service.h"

#include "ExifTiffFixture.h"

#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include <zomra/cameradb/CameraModelDb.h>
#include <zomra/file/File.h>
#include <zomra/framework/ServiceRecorders.h>
#include <zomra/framework/Services.h>
#include <zomra/log/Log.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <vector>

namespace zomra {
// Results print as their number, not as a character.
void PrintTo(ProjectLoadResult r, std::ostream* os)
{
    *os << int(r);
}
} // namespace zomra

using namespace zomra;
using velkad::test::LogCapture;

namespace {

// Collects the lines logged at one level while it exists.
// Everything a service emitted, in order, as "name" or "name:value" items.
class SignalLog
{
public:
    explicit SignalLog(ParamService& s)
    {
        const auto direct = Qt::DirectConnection;
        QObject::connect(&s, &ParamService::loadingProgress, &m_ctx, [this](int v) { progress.push_back(v); }, direct);
        QObject::connect(&s, &ParamService::originalXmlContent, &m_ctx, [this](const QString& xml) {
            events << QStringLiteral("originalXmlContent");
            originalXml = xml;
        }, direct);
        QObject::connect(&s, &ParamService::invalidImagePaths, &m_ctx, [this] { events << QStringLiteral("invalidImagePaths"); }, direct);
        QObject::connect(&s, &ParamService::invalidImageCS, &m_ctx, [this] { events << QStringLiteral("invalidImageCS"); }, direct);
        QObject::connect(&s, &ParamService::disabledOutputCS, &m_ctx, [this] { events << QStringLiteral("disabledOutputCS"); }, direct);
        QObject::connect(&s, &ParamService::applyTemplate, &m_ctx, [this](const QString& name) {
            events << QStringLiteral("applyTemplate:") + name;
        }, direct);
    }

    std::vector<int> progress;
    QStringList events;
    QString originalXml;

private:
    QObject m_ctx;
};

QString imageName(int i)
{
    return QStringLiteral("images/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
}

// A parameter set named "site" in dir with n images whose files exist.
Param makeParam(const QString& dir, int n)
{
    Inputs inputs;
    for (int i = 0; i < n; ++i) {
        InputImage image;
        image.setPath(dir + QLatin1Char('/') + imageName(i));
        velkad::test::putFile(image.path, QByteArray());
        inputs.addImage(image);
    }
    return Param(QStringLiteral("site"), dir, inputs);
}

// Writes makeParam(dir, n), changed by tweak, as dir/site.zrd with the
// project-file writer and returns the file's path.
QString writeProject(const QString& dir, int n, const std::function<void(Param&)>& tweak = {})
{
    Param p = makeParam(dir, n);
    if (tweak)
        tweak(p);
    const QString path = dir + QStringLiteral("/site.zrd");
    EXPECT_TRUE(p.saveToFile(path));
    return path;
}

ApplicationStateService::State appState()
{
    return serviceApplicationState()->state();
}

class ParamServiceTest : public ::testing::Test
{
protected:
    servicetest::ScopedFreshServices fresh;
    const QString dir = velkad::test::tempDir();
};

// --- loading ------------------------------------------------------------------

TEST_F(ParamServiceTest, LoadsAWrittenProjectWithTheProgressSequence)
{
    const QString path = writeProject(dir, 3);

    for (const bool check : {true, false}) {
        SCOPED_TRACE(check ? "check" : "no check");
        ParamService service;
        SignalLog rec(service);

        EXPECT_EQ(service.parseXmlProject(path, check, false), ProjectLoaded);

        std::vector<int> expected{10, 15, 20, 45, 70, 95, 95, 97};
        if (check)
            expected.insert(expected.end(), {98, 99, 100});
        EXPECT_EQ(rec.progress, expected);
        EXPECT_EQ(rec.events, QStringList{QStringLiteral("originalXmlContent")});
        EXPECT_TRUE(rec.originalXml.contains(QLatin1String("<velkad>")));
        EXPECT_TRUE(rec.originalXml.contains(dir + QLatin1Char('/') + imageName(2)));
        EXPECT_TRUE(service.projectLoaded());
        EXPECT_FALSE(service.hasUserCancelled());
        EXPECT_EQ(service.param().name(), QStringLiteral("site"));
        EXPECT_EQ(service.param().inputs().images.size(), 3u);
        EXPECT_EQ(appState(), ApplicationStateService::Loaded);
        EXPECT_EQ(service.loadingSteps(), 100);
    }
}

TEST_F(ParamServiceTest, LoadReadsTheImagesMetadataAndMissingGeotags)
{
    // Image 0 keeps the geotag the project stores; image 1 has none stored
    // and takes the one of its metadata.
    const QString path = writeProject(dir, 2, [&](Param& p) {
        for (std::size_t i = 0; i < 2; ++i) {
            velkad::test::TiffPageSpec page;
            page.width = 8;
            page.height = 6;
            page.make = QStringLiteral("Acme");
            page.model = QStringLiteral("Surveyor");
            page.focalLength = 4.5;
            page.gps = true;
            page.lat = 55.7;
            page.lon = 13.2;
            page.alt = 120.0;
            ASSERT_TRUE(velkad::test::writeTiff(p.inputs().images[i].path, page));
        }
        p.inputs().images[0].geo.gps = Eigen::Vector3d(50.0, 46.0, 7.0);
        p.inputs().images[0].geo.xyz = Eigen::Vector3d(46.0, 7.0, 50.0); // latitude, longitude, altitude
    });

    ParamService service;
    ASSERT_EQ(service.parseXmlProject(path, false, false), ProjectLoaded);
    const auto& images = service.param().inputs().images;
    ASSERT_EQ(images.size(), 2u);
    for (const InputImage& image : images) {
        EXPECT_EQ(image.exif.make, QStringLiteral("Acme"));
        EXPECT_EQ(image.exif.width, 8u);
    }
    EXPECT_EQ(images[0].geo.gps, Eigen::Vector3d(50.0, 46.0, 7.0));
    EXPECT_NEAR(images[1].geo.gps[1], 55.7, 1e-6);
    EXPECT_NEAR(images[1].geo.gps[2], 13.2, 1e-6);
    EXPECT_NEAR(images[1].geo.gps[0], 120.0, 1e-6);
}

// Photographs whose metadata name no camera make or model, only a focal
// length and a size, keep the geotags of their metadata: the project is
// georeferenced in the UTM zone of the data.
TEST_F(ParamServiceTest, ImagesWithoutMakeAndModelKeepTheirMetadataGeotags)
{
    const QString path = writeProject(dir, 3, [&](Param& p) {
        for (std::size_t i = 0; i < 3; ++i) {
            velkad::test::TiffPageSpec page;
            page.width = 8;
            page.height = 6;
            page.focalLength = 4.3;
            page.gps = true;
            page.lat = 55.7 + 0.0005 * double(i);
            page.lon = 13.19 - 0.0004 * double(i);
            page.alt = 80.0;
            ASSERT_TRUE(velkad::test::writeTiff(p.inputs().images[i].path, page));
        }
    });

    ParamService service;
    ASSERT_EQ(service.parseXmlProject(path, true, false), ProjectLoaded);
    const Inputs& inputs = service.param().inputs();
    ASSERT_EQ(inputs.images.size(), 3u);
    EXPECT_TRUE(inputs.images[0].exif.make.isEmpty());
    EXPECT_EQ(inputs.images[0].exif.cameraId.text(), QStringLiteral("_4.3_8x6"));
    EXPECT_EQ(inputs.noGeotaggedImages(), 3u);
    EXPECT_NEAR(inputs.images[2].geo.gps[1], 55.701, 1e-6);
    EXPECT_NEAR(inputs.images[2].geo.gps[2], 13.1892, 1e-6);
    EXPECT_EQ(inputs.outCS.getUTMzone(), 33);
    ASSERT_EQ(inputs.cameras.size(), 1u);
    EXPECT_EQ(inputs.cameras.begin()->second.name(), QStringLiteral("_4.3_8x6"));
}

TEST_F(ParamServiceTest, LundPhotographsLoadGeotaggedInUtmZone33North)
{
    VELKAD_REQUIRE_SHARED_DATA();
    const QDir photos(velkad::test::sharedDataDir() + QStringLiteral("/lund"));
    if (!photos.exists())
        GTEST_SKIP() << "no lund photographs";
    const QStringList files = photos.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files,
                                               QDir::Name);
    ASSERT_EQ(files.size(), 29);
    Inputs inputs;
    for (const QString& f : files) {
        InputImage image;
        image.setPath(photos.filePath(f));
        ASSERT_TRUE(inputs.addImage(image));
    }
    const QString path = dir + QStringLiteral("/lund.zrd");
    ASSERT_TRUE(Param(QStringLiteral("lund"), dir, inputs).saveToFile(path));

    ParamService service;
    ASSERT_EQ(service.parseXmlProject(path, true, false), ProjectLoaded);
    const Inputs& loaded = service.param().inputs();
    ASSERT_EQ(loaded.images.size(), 29u);
    EXPECT_EQ(loaded.noGeotaggedImages(), 29u);
    EXPECT_FALSE(loaded.outCS.isArbitraryCS());
    EXPECT_EQ(loaded.outCS.getUTMzone(), 33);
    bool north = false;
    EXPECT_EQ(loaded.calcUTMZone(north), 33);
    EXPECT_TRUE(north);
}

TEST_F(ParamServiceTest, RefusesAMissingFileAndASecondProject)
{
    ParamService service;
    SignalLog rec(service);
    EXPECT_EQ(service.parseXmlProject(dir + QStringLiteral("/none.zrd"), true, true), ProjectFileMissing);
    EXPECT_TRUE(rec.progress.empty());
    EXPECT_EQ(appState(), ApplicationStateService::Loading);
    EXPECT_FALSE(service.projectLoaded());
    EXPECT_FALSE(service.hasProjectLog());

    const QString path = writeProject(dir, 3);
    ASSERT_EQ(service.parseXmlProject(path, true, false), ProjectLoaded);
    serviceApplicationState()->setState(ApplicationStateService::Step1Done);
    const QString before = [&] { QString s; service.param().saveToString(s); return s; }();

    service.setUserCancelation();
    EXPECT_EQ(service.parseXmlProject(dir + QStringLiteral("/none.zrd"), true, false), ProjectLoadUnexpected3);
    EXPECT_FALSE(service.hasUserCancelled());
    EXPECT_TRUE(service.projectLoaded());
    EXPECT_EQ(appState(), ApplicationStateService::Step1Done);
    QString after;
    service.param().saveToString(after);
    EXPECT_EQ(after, before);
}

// A project without images used to fail on reading the first image's
// metadata; it loads, and only the final checks refuse it.
TEST_F(ParamServiceTest, ProjectWithoutImagesLoadsWithoutChecks)
{
    const QString path = writeProject(dir, 0);
    {
        ParamService service;
        SignalLog rec(service);
        EXPECT_EQ(service.parseXmlProject(path, false, false), ProjectLoaded);
        EXPECT_EQ(rec.progress, (std::vector<int>{10, 15, 20, 95, 97}));
        EXPECT_TRUE(service.projectLoaded());
    }
    {
        ParamService service;
        EXPECT_EQ(service.parseXmlProject(path, true, false), ProjectLoadUnexpected4);
        EXPECT_FALSE(service.projectLoaded());
        EXPECT_EQ(appState(), ApplicationStateService::Loading);
    }
}

TEST_F(ParamServiceTest, DamagedProjectFilesGiveACodedResult)
{
    const QString good = writeProject(dir, 3);
    const QByteArray bytes = velkad::test::fileBytes(good);
    ASSERT_GT(bytes.size(), 200);
    const QString path = dir + QStringLiteral("/damaged.zrd");
    const std::set<int> allowed{ProjectFileBadFormat, ImagePathsNotReplaced, ProjectLoaded};

    auto load = [&](const QByteArray& content) {
        velkad::test::putFile(path, content);
        ParamService service;
        const ProjectLoadResult r = service.parseXmlProject(path, false, false);
        EXPECT_EQ(service.projectLoaded(), r == ProjectLoaded);
        return r;
    };

    // Cut before the end of the root element: never a valid document.
    const int rootEnd = bytes.lastIndexOf("</velkad>");
    ASSERT_GT(rootEnd, 0);
    for (int cut = 0; cut < rootEnd; cut += 1 + cut / 4) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(load(bytes.left(cut)), ProjectFileBadFormat);
    }
    // Flipped bytes anywhere: a coded result (a flip inside a value may still
    // make a valid file, or name a missing image).
    // About 200 places spread over the whole file, three kinds of flip.
    const char masks[] = {char(0x01), char(0x20), char(0x80)};
    const int stride = std::max(1, int(bytes.size() / 200));
    int loaded = 0;
    for (int at = 0, k = 0; at < bytes.size(); at += stride, ++k) {
        const char mask = masks[k % 3];
        SCOPED_TRACE(testing::Message() << at << " ^ " << int(static_cast<unsigned char>(mask)));
        QByteArray damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ mask);
        const ProjectLoadResult r = load(damaged);
        EXPECT_TRUE(allowed.count(r)) << int(r);
        loaded += r == ProjectLoaded;
    }
    EXPECT_GT(loaded, 0);
    EXPECT_EQ(load(bytes), ProjectLoaded);
}

TEST_F(ParamServiceTest, ProgressPerImage)
{
    struct Case {
        int images;
        int perImageEmissions;
    };
    // Start 20: one value per image below 75 images, every n/75-th above.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{10, 10}, Case{74, 74}, Case{75, 75}, Case{150, 75}, Case{300, 75}}) {
        SCOPED_TRACE(c.images);
        const QString sub = dir + QStringLiteral("/n%1").arg(c.images);
        ParamService service;
        service.param() = makeParam(sub, c.images);
        SignalLog rec(service);
        int progress = 20;
        EXPECT_EQ(service.loadExif(progress), ProjectLoaded);
        EXPECT_EQ(progress, 95);
        ASSERT_EQ(rec.progress.size(), std::size_t(c.perImageEmissions + 2));
        EXPECT_EQ(rec.progress.front(), 25);
        EXPECT_EQ(rec.progress.back(), 95);
        for (std::size_t k = 1; k < rec.progress.size(); ++k)
            EXPECT_LE(rec.progress[k - 1], rec.progress[k]);
        if (c.images > 0) {
            EXPECT_GE(rec.progress[rec.progress.size() - 2], 94);
        }
    }
    ParamService service;
    service.param() = makeParam(dir + QStringLiteral("/ten"), 10);
    SignalLog rec(service);
    int progress = 20;
    service.loadExif(progress);
    EXPECT_EQ(rec.progress, (std::vector<int>{25, 32, 39, 46, 53, 60, 67, 74, 81, 88, 95, 95}));
}

// --- answers of observers -------------------------------------------------------

TEST_F(ParamServiceTest, ObserversAnswerMissingImagesInsideTheirSlot)
{
    const QString path = writeProject(dir, 4);
    const QString missing = dir + QLatin1Char('/') + imageName(2);
    const QString moved = dir + QStringLiteral("/moved/IMG_0002.jpg");
    ASSERT_TRUE(file::mkdir(file::dirname(moved)));
    ASSERT_TRUE(QFile::rename(missing, moved));

    enum Answer { Repair, Nothing, Cancel };
    struct Case {
        Answer answer;
        ProjectLoadResult expected;
    };
    for (const Case c : {Case{Repair, ProjectLoaded}, Case{Nothing, ImagePathsNotReplaced}, Case{Cancel, UserCancelled}}) {
        SCOPED_TRACE(int(c.answer));
        ParamService service;
        SignalLog rec(service);
        LogCapture errors(log::error);
        QObject ctx;
        int asked = 0;
        QObject::connect(&service, &ParamService::invalidImagePaths, &ctx, [&] {
            ++asked;
            EXPECT_EQ(service.lastAccessedInvalidImage(), missing);
            if (c.answer == Repair) {
                const QString folder = service.findImageFolderForInvalidImagePath();
                EXPECT_EQ(folder, file::dirname(moved));
                EXPECT_TRUE(service.fixImagePaths(folder));
            }
            else if (c.answer == Cancel)
                service.setUserCancelation();
        }, Qt::DirectConnection);

        EXPECT_EQ(service.parseXmlProject(path, true, false), c.expected);
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(service.hasUserCancelled());
        EXPECT_EQ(service.projectLoaded(), c.expected == ProjectLoaded);
        if (c.answer == Nothing) {
            EXPECT_EQ(errors.messages(), QStringList{QStringLiteral(
                "Information i0023:\n\nSome of the image paths stored in the project site cannot be found.\n"
                "Select a new image directory for the image ") + QDir::toNativeSeparators(missing) + QLatin1Char('.')});
        } else {
            EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('|').toStdString();
        }
        if (c.expected == ProjectLoaded) {
            EXPECT_EQ(rec.progress.back(), 100);
            EXPECT_EQ(service.param().inputs().image(2).path, moved);
        } else {
            EXPECT_EQ(rec.progress, (std::vector<int>{10, 15}));
        }
    }
}

TEST_F(ParamServiceTest, InvalidImagePathsFindsTheFirstMissingImage)
{
    ParamService service;
    service.param() = makeParam(dir, 3);
    EXPECT_FALSE(service.hasInvalidImagePaths());
    EXPECT_TRUE(service.lastAccessedInvalidImage().isEmpty());
    QFile::remove(service.param().inputs().image(2).path);
    QFile::remove(service.param().inputs().image(1).path);
    EXPECT_TRUE(service.hasInvalidImagePaths());
    EXPECT_EQ(service.lastAccessedInvalidImage(), service.param().inputs().image(1).path);
    EXPECT_TRUE(service.hasValidPathSizes());
}

TEST_F(ParamServiceTest, FinalChecks)
{
    enum Tweak { TooFewImages, NoImageSystem, NoImageSystemCancelled, DisabledOutput };
    struct Case {
        Tweak tweak;
        ProjectLoadResult expected;
        QStringList events;
    };
    const Case cases[] = {
        {TooFewImages, ProjectLoadUnexpected4, {}},
        {NoImageSystem, ProjectLoaded, {QStringLiteral("invalidImageCS")}},
        {NoImageSystemCancelled, UserCancelled, {QStringLiteral("invalidImageCS")}},
        {DisabledOutput, ProjectLoaded, {QStringLiteral("disabledOutputCS")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.tweak));
        serviceApplicationState()->setState(ApplicationStateService::Loading);
        ParamService service;
        service.param() = makeParam(dir, 3);
        Inputs& inputs = service.param().inputs();
        EXPECT_TRUE(service.hasValidImgCS());
        if (c.tweak == TooFewImages)
            inputs.images[0].enabled = false;
        if (c.tweak == NoImageSystem || c.tweak == NoImageSystemCancelled) {
            inputs.imgCS = geo::CoordSystem();
            ASSERT_FALSE(service.hasValidImgCS());
        }
        if (c.tweak == DisabledOutput)
            service.param().outCSDef().wkt = QStringLiteral("DISABLED_OUT_CS");
        SignalLog rec(service);
        QObject ctx;
        if (c.tweak == NoImageSystemCancelled)
            QObject::connect(&service, &ParamService::invalidImageCS, &ctx, [&] { service.setUserCancelation(); },
                             Qt::DirectConnection);

        int progress = 95;
        EXPECT_EQ(service.checkZrd(progress), c.expected);
        EXPECT_EQ(rec.events, c.events);
        if (c.expected == ProjectLoaded) {
            EXPECT_EQ(rec.progress, (std::vector<int>{98, 99, 100}));
            EXPECT_EQ(progress, 100);
            EXPECT_EQ(appState(), ApplicationStateService::Loaded);
        } else {
            EXPECT_TRUE(rec.progress.empty());
            EXPECT_NE(appState(), ApplicationStateService::Loaded);
        }
    }
}

TEST_F(ParamServiceTest, StoredTemplateIsAnnouncedAfterACheckedLoad)
{
    const QString path = writeProject(dir, 3);
    QByteArray bytes = velkad::test::fileBytes(path);
    const int at = bytes.indexOf("<options>");
    ASSERT_GE(at, 0);
    bytes.insert(at + 9, "\n\t\t<loadTemplate>3D Maps</loadTemplate>");
    velkad::test::putFile(path, bytes);

    for (const bool check : {true, false}) {
        ParamService service;
        SignalLog rec(service);
        ASSERT_EQ(service.parseXmlProject(path, check, false), ProjectLoaded);
        QStringList expected{QStringLiteral("originalXmlContent")};
        if (check)
            expected << QStringLiteral("applyTemplate:3D Maps");
        EXPECT_EQ(rec.events, expected);
    }
}

TEST_F(ParamServiceTest, ProcessingAreaInWgs84IsConvertedOrDropped)
{
    struct Case {
        bool utmOutput;
        bool kept;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.utmOutput);
        const QString sub = dir + (c.utmOutput ? QStringLiteral("/utm") : QStringLiteral("/local"));
        const QString path = writeProject(sub, 3, [&](Param& p) {
            if (c.utmOutput) {
                p.inputs().userOutDef = geo::CoordSystem(32, true).def();
                p.inputs().recalcOutCS();
            }
            p.setOutputRoi({QPointF(9.0, 47.0), QPointF(9.001, 47.0), QPointF(9.001, 47.001)});
        });
        // The file gives the area as longitude and latitude.
        QString text = QString::fromUtf8(velkad::test::fileBytes(path));
        text.replace(QRegularExpression(QStringLiteral("<geoCoord2D x=(\"[^\"]*\") y=")),
                     QStringLiteral("<geoCoord2D lon=\\1 lat="));
        ASSERT_EQ(text.count(QLatin1String("<geoCoord2D lon=")), 3);
        velkad::test::putFile(path, text.toUtf8());

        ParamService service;
        LogCapture warnings(log::warning);
        LogCapture errors(log::error);
        ASSERT_EQ(service.parseXmlProject(path, true, false), ProjectLoaded) << errors.messages().join('|').toStdString();
        const QString warning = QStringLiteral("Failed to convert the processing area to output coordinate system");
        EXPECT_EQ(warnings.messages().contains(warning), !c.kept) << warnings.messages().join('|').toStdString();
        ASSERT_EQ(service.param().hasRoi(), c.kept);
        if (c.kept) {
            const auto ring = service.param().roi()->roi();
            ASSERT_GE(ring.size(), 3u);
            // Longitude 9 is the central meridian of UTM zone 32.
            EXPECT_NEAR(ring[0].x(), 500000.0, 1e-3);
            EXPECT_NEAR(ring[0].y(), 5206000.0, 1500.0);
        }
    }
}

// --- project log and closing -----------------------------------------------------

TEST_F(ParamServiceTest, ProjectLogAndClosing)
{
    const QString path = writeProject(dir, 3);
    ParamService service;
    service.initializeLog(); // undefined set: nothing opened
    EXPECT_FALSE(service.hasProjectLog());

    ASSERT_EQ(service.parseXmlProject(path, true, true), ProjectLoaded);
    EXPECT_TRUE(service.hasProjectLog());
    const QString logFile = logPath(service.param());
    const QString temp = tempDir(service.param());
    ASSERT_FALSE(logFile.isEmpty());
    ASSERT_FALSE(temp.isEmpty());
    log_info() << "while open";
    service.finishLog();
    log_info() << "after finish";
    service.initializeLog();
    log_info() << "reopened";
    ASSERT_TRUE(file::mkdir(temp + QStringLiteral("sub")));
    velkad::test::putFile(temp + QStringLiteral("sub/x.tmp"), QByteArray());

    service.closeProject();
    log_info() << "after close";
    EXPECT_FALSE(service.hasProjectLog());
    EXPECT_FALSE(service.projectLoaded());
    EXPECT_FALSE(service.param().isDefined());
    EXPECT_FALSE(file::exists(temp));
    EXPECT_TRUE(file::exists(path));

    const QString text = QString::fromUtf8(velkad::test::fileBytes(logFile));
    EXPECT_TRUE(text.contains(QLatin1String("][Info]: while open\n")));
    EXPECT_TRUE(text.contains(QLatin1String("][Info]: reopened\n")));
    EXPECT_FALSE(text.contains(QLatin1String("after finish")));
    EXPECT_FALSE(text.contains(QLatin1String("after close")));
    EXPECT_TRUE(text.startsWith(QLatin1Char('['))) << text.left(80).toStdString();

    // Ready for the next project; closing an undefined set removes nothing.
    EXPECT_EQ(service.parseXmlProject(path, true, false), ProjectLoaded);
    service.closeProject();
    service.closeProject();
    EXPECT_TRUE(file::exists(dir));
}

TEST_F(ParamServiceTest, ProcessWideServiceAndMergeList)
{
    ParamService* s = serviceParam();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, ZomraServices::instance()->paramService());
    EXPECT_EQ(serviceParam(), s);
    EXPECT_EQ(s->parent(), nullptr);

    s->clearResultFiles();
    s->addPathToResultFiles(QStringLiteral("/a/one.zrd"));
    s->addPathToResultFiles(QStringLiteral("/b/two.zrd"));
    EXPECT_EQ(s->resultFiles(), (QStringList{QStringLiteral("/a/one.zrd"), QStringLiteral("/b/two.zrd")}));
    s->clearResultFiles();
    EXPECT_TRUE(s->resultFiles().isEmpty());
}

// The camera loader runs inside the load: its warnings reach the service's
// observers, and an observer's cancel ends the load with 6.
TEST_F(ParamServiceTest, CameraLoadingWarningsReachObserversWhoMayCancel)
{
    // A portrait camera model of the project that the database does not know.
    const QString path = writeProject(dir, 3, [](Param& p) {
        CameraData c;
        c.setName(QStringLiteral("Tall"));
        c.params.width = 300;
        c.params.height = 400;
        c.params.ppx = 150;
        c.params.ppy = 200;
        c.params.pixelSize = 2;
        c.params.perspective.focalLengthPx = 1000;
        c.params.pixel2mm();
        const std::uint64_t id = p.inputs().addCamera(c);
        for (InputImage& image : p.inputs().images)
            image.cameraId = id;
    });

    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "go on");
        serviceCamDB()->reset(CameraDbSettings());
        ParamService service;
        LogCapture errors(log::error);
        QObject ctx;
        QStringList warned;
        QObject::connect(&service, &ParamService::warnRotatedImages, &ctx, [&](const QString& name) {
            warned << name;
            if (cancel)
                service.setUserCancelation();
        }, Qt::DirectConnection);

        EXPECT_EQ(service.parseXmlProject(path, false, false), cancel ? UserCancelled : ProjectLoaded);
        EXPECT_EQ(warned, QStringList{QStringLiteral("Tall")});
        EXPECT_FALSE(service.hasUserCancelled());
        EXPECT_EQ(service.projectLoaded(), !cancel);
        EXPECT_EQ(errors.messages().contains(QStringLiteral(": User canceled camera loading because of rotated images")),
                  cancel);
    }
    serviceCamDB()->reset(CameraDbSettings());
}

TEST_F(ParamServiceTest, LoadCamerasClearsTheCancelFlagFirst)
{
    ParamService service;
    EXPECT_EQ(service.cameraMismatchAction(), CameraMismatchNoPreference);
    service.setCameraMismatchAction(CameraMismatchFromDatabase);
    EXPECT_EQ(service.cameraMismatchAction(), CameraMismatchFromDatabase);

    Inputs inputs;
    service.setUserCancelation();
    EXPECT_TRUE(service.loadCameras(inputs, true, QStringList()));
    EXPECT_FALSE(service.hasUserCancelled());
}

} // namespace
