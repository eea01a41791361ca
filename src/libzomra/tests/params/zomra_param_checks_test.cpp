// The checks after loading: the camera-path conversion of old projects (once
// only), the canonical point groups, invalid image group names, and when the
// step-1 converter is read and what it changes.

#include <velkad/test/TestSupport.h>

#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_checks.h"
#include "libzomra/params/zomra_param_paths.h"
#include <velkad/test/LogCapture.h>

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>
#include <zomra/model/CameraPath.h>
#include <zomra/model/UserObject.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <vector>

using namespace zomra;
using velkad::test::EigenNear;

namespace {

using velkad::test::LogCapture;

// A project of the given version with three geotagged images near 47.3 N,
// 8.5 E (WGS84 image system, output system left to the data).
QString projectText(const QString& version, const QString& group = QStringLiteral("group1"))
{
    QString images;
    for (int i = 0; i < 3; ++i)
        images += QStringLiteral("<image path=\"/data/IMG_%1.JPG\" group=\"%2\"><camera name=\"cam\"/>"
                                 "<gps alt=\"500\" lat=\"%3\" lng=\"8.5\"/></image>")
                      .arg(i)
                      .arg(group)
                      .arg(47.3 + 0.001 * i, 0, 'f', 3);
    return QStringLiteral("<?xml version=\"1.0\"?><velkad><software><projectVersion>%1</projectVersion>"
                          "</software><inputs><coordinateSystems><image><WKT>WGS84</WKT></image>"
                          "</coordinateSystems><images>%2</images></inputs></velkad>")
        .arg(version, images);
}

Param loaded(const QString& version, const QString& group = QStringLiteral("group1"))
{
    Param p(QStringLiteral("site"), velkad::test::tempDir());
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(projectText(version, group)));
    EXPECT_TRUE(p.parseDomDocument(doc));
    return p;
}

ObjectContainer::Id addPath(Param& p, const Eigen::Vector3d& position)
{
    auto path = std::make_shared<CameraPath>(QStringLiteral("fly"));
    path->appendCameraWaypoint(CameraPath::CameraWaypoint(position, Eigen::Vector4d(0, 0, 0, 1), 0.0));
    return p.inputs().objects.add(path);
}

Eigen::Vector3d waypoint(const Param& p, ObjectContainer::Id id)
{
    return p.inputs().objects.find<CameraPath>(id)->getCameraWaypoint(0).position;
}

std::shared_ptr<PointGroup> group(std::uint16_t id, const char* name, bool locked = false, std::uint8_t cls = 0)
{
    auto g = std::make_shared<PointGroup>(QString::fromUtf8(name));
    g->setGroupId(id);
    g->setLocked(locked);
    g->setClassificationId(cls);
    return g;
}

struct GroupView {
    std::uint16_t id;
    QString name;
    bool locked;
    std::uint8_t cls;
    bool operator==(const GroupView& o) const
    {
        return id == o.id && name == o.name && locked == o.locked && cls == o.cls;
    }
};

void PrintTo(const GroupView& g, std::ostream* os)
{
    *os << "{" << g.id << ", " << g.name.toStdString() << ", " << g.locked << ", " << int(g.cls) << "}";
}

std::vector<GroupView> groupsOf(const ObjectContainer& objects)
{
    std::vector<GroupView> out;
    for (const auto& e : objects.findAll<PointGroup>())
        out.push_back({e.second->groupId(), e.second->name(), e.second->locked(), e.second->classificationId()});
    return out;
}

// A step-1 coordinate-systems file of the newest layout with the given output
// system and offset (image system WGS84, GCP system the output one, site
// calibration disabled).
void writeConverterFile(const QString& path, const geo::CoordSystem& out, const Eigen::Vector3d& offset)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    BinWriter w;
    ASSERT_TRUE(w.open(path));
    auto vert = [&](const geo::VerticalDef& v) {
        w.write(static_cast<std::int32_t>(v.ref));
        w.write(v.height);
    };
    const QString utm = geo::CoordSystem(32, true).wkt();
    w.write(std::int32_t(9));
    w.writeString(QStringLiteral("WGS84"));
    w.writeString(utm);
    w.writeString(utm);
    vert(geo::VerticalDef());
    w.writeString(out.wkt());
    w.writeString(out.wkt());
    vert(out.vertDef());
    vert(out.vertDef());
    for (double v : {offset.x(), offset.y(), offset.z(), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0})
        w.write(v);
    w.write(std::uint8_t(0));
    w.writeString(utm);
    vert(geo::VerticalDef());
    w.close();
}

} // namespace

TEST(ParamChecks, CameraPathsOfProjectsBeforeVersion1_2_63AreInTheProcessingFrame)
{
    const struct {
        const char* version;
        bool processingFrame;
    } cases[] = {
        {"1.2.62", true}, {"1.2.9", true},  {"1.1.99", true},  {"0.9", true},
        {"1.2.63", false}, {"1.2.100", false}, {"1.3", false}, {"3.0.17", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cameraPathsInProcessingFrame(QString::fromLatin1(c.version)), c.processingFrame) << c.version;
}

TEST(ParamChecks, OldCameraPathsMoveToOutputCoordinatesOnceAtTheFirstValidation)
{
    const Eigen::Vector3d start(1.0, 2.0, 3.0);
    for (const char* version : {"1.2.62", "1.2.63", "3.0.17"}) {
        SCOPED_TRACE(version);
        Param p = loaded(QString::fromLatin1(version));
        const ObjectContainer::Id id = addPath(p, start);

        ASSERT_TRUE(p.validateInputs());
        const Eigen::Vector3d offset = p.inputs().outCS.offset;
        ASSERT_GT(offset.norm(), 1000.0); // the data give the output system an offset
        const bool old = cameraPathsInProcessingFrame(QString::fromLatin1(version));
        const Eigen::Vector3d expected = old ? Eigen::Vector3d(start + offset) : start;
        EXPECT_THAT(waypoint(p, id), EigenNear(expected, 1e-9));

        // A second validation, and a direct call, leave the path alone.
        ASSERT_TRUE(p.validateInputs());
        p.updateCameraPathObjects();
        EXPECT_THAT(waypoint(p, id), EigenNear(expected, 1e-9));
        EXPECT_EQ(p.inputs().objects.findAll<CameraPath>().size(), 1u);
    }
}

TEST(ParamChecks, InvalidImageGroupNamesFailValidationWithTheirName)
{
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"group1", true}, {"Green", true}, {"a(1)", true}, {"", false},
        {"(x", false},    {")x", false},   {".x", false},  {"7up", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Param p = loaded(QStringLiteral("3.0.17"));
        p.inputs().images[1].group = QString::fromUtf8(c.name);
        LogCapture log;
        EXPECT_EQ(p.validateInputs(), c.valid);
        const QString message = QStringLiteral("Invalid group name [%1]! It must not start with [0,9], '.', '(' "
                                               "or ')'!")
                                    .arg(QString::fromUtf8(c.name));
        EXPECT_EQ(log.has(log::error, message), !c.valid);
        // The point groups are made canonical only by a validation that passes.
        EXPECT_EQ(groupsOf(p.inputs().objects).size(), c.valid ? 2u : 0u);
    }
}

TEST(ParamChecks, PointGroupsZeroAndOneAreFixedAndIdsUnique)
{
    const GroupView unclassified{0, QStringLiteral("Unclassified"), false, 0};
    const GroupView deleted{1, QStringLiteral("Deleted"), false, 0};
    const struct {
        const char* what;
        std::vector<std::shared_ptr<PointGroup>> groups;
        std::vector<GroupView> expected;
    } cases[] = {
        {"none: both fixed groups made", {}, {unclassified, deleted}},
        {"fixed groups renamed and unlocked, classification kept",
         {group(1, "Weg", true, 7), group(0, "Boden", true)},
         {unclassified, {1, QStringLiteral("Deleted"), false, 7}}},
        {"first of a duplicated id wins, order by id",
         {group(9, "b"), group(5, "Trees", true, 5), group(9, "b2"), group(0, "x"), group(0, "y")},
         {unclassified, deleted, {5, QStringLiteral("Trees"), true, 5}, {9, QStringLiteral("b"), false, 0}}},
        {"group without id kept", {group(PointGroup::NO_GROUP_ID, "loose")},
         {unclassified, deleted, {PointGroup::NO_GROUP_ID, QStringLiteral("loose"), false, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Param p;
        const auto box = std::make_shared<ClippingBox>(QStringLiteral("box"));
        const ObjectContainer::Id boxId = p.inputs().objects.add(box);
        for (const auto& g : c.groups)
            p.inputs().objects.add(g);
        p.validatePointGroups();
        EXPECT_EQ(groupsOf(p.inputs().objects), c.expected);
        // Other objects keep their id and come first.
        EXPECT_EQ(p.inputs().objects.byInsertionOrder().front().first, boxId);
        EXPECT_EQ(p.inputs().objects.size(), 1 + c.expected.size());
        // Canonical already: a second pass changes nothing.
        p.validatePointGroups();
        EXPECT_EQ(groupsOf(p.inputs().objects), c.expected);
    }
}

TEST(ParamChecks, StepOneConverterIsReadOnlyWhenAllStepOneResultsExist)
{
    Param p = loaded(QStringLiteral("3.0.17"));
    {
        LogCapture log;
        ASSERT_TRUE(p.validateInputs());
        EXPECT_FALSE(log.has(log::error, QStringLiteral("Failed to read coordinates converter!")));
    }
    ASSERT_FALSE(p.inputs().outFixed);
    ASSERT_TRUE(p.inputs().outCS.isProjCS());

    // Results present but the converter unreadable: logged, still valid.
    velkad::test::putFile(coordSystemsPath(p), "not a result file");
    velkad::test::putFile(resultsTracksPath(p), "not a result file");
    velkad::test::putFile(resultsCamerasPath(p), "not a result file");
    {
        LogCapture log;
        EXPECT_TRUE(p.validateInputs());
        EXPECT_TRUE(log.has(log::error, QStringLiteral("Failed to read coordinates converter!")));
        EXPECT_FALSE(p.inputs().outFixed);
    }

    // A converter on another output system does not fix the project's.
    writeConverterFile(coordSystemsPath(p), geo::CoordSystem(33, true, p.inputs().outCS.vertDef()),
                       Eigen::Vector3d(1, 2, 3));
    EXPECT_TRUE(p.validateInputs());
    EXPECT_FALSE(p.inputs().outFixed);

    // On the same output system, the project's output system is fixed on it.
    const Eigen::Vector3d offset(462000.0, 5239000.0, 400.0);
    writeConverterFile(coordSystemsPath(p), p.inputs().outCS, offset);
    {
        LogCapture log;
        EXPECT_TRUE(p.validateInputs());
        EXPECT_TRUE(log.has(log::info, QStringLiteral("Coordinate systems loaded")));
    }
    EXPECT_TRUE(p.inputs().outFixed);
    EXPECT_EQ(p.inputs().fixedOffset, offset);
}

TEST(ParamChecks, ReadProcConvGivesTheConverterTheProjectGcpSystem)
{
    Param p = loaded(QStringLiteral("3.0.17"));
    p.inputs().gcpCS = geo::CoordSystem(QStringLiteral("WGS84"), geo::VerticalDef(geo::AltMslEgm96, 0.0));

    ProcCoordConverter missing;
    missing.outCS.offset = Eigen::Vector3d(7, 8, 9);
    {
        LogCapture log;
        EXPECT_FALSE(p.readProcConv(missing));
        EXPECT_TRUE(log.has(log::error, QStringLiteral("Failed to read coordinates converter!")));
    }
    EXPECT_EQ(missing.outCS.offset, Eigen::Vector3d(7, 8, 9)); // untouched

    writeConverterFile(coordSystemsPath(p), geo::CoordSystem(32, true), Eigen::Vector3d(1, 2, 3));
    ProcCoordConverter c;
    ASSERT_TRUE(p.readProcConv(c));
    EXPECT_EQ(c.outCS.offset, Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(c.outCS.getUTMzone(), 32);
    EXPECT_TRUE(c.gcpCS.isWGS84());
    EXPECT_EQ(c.gcpCS.vertDef(), geo::VerticalDef(geo::AltMslEgm96, 0.0));
}
