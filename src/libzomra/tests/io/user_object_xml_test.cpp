#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include "libzomra/io/user_object_xml.h"
#include <velkad/test/XmlFragment.h>

#include <zomra/log/Log.h>

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Collects the lines of the process log while it lives.
// "<level>: <message>" of every captured line, in order.
std::vector<std::string> texts(const LogCapture& capture)
{
    std::vector<std::string> out;
    for (const log::LogLine& l : capture.lines())
        out.push_back(std::to_string(int(l.level)) + ": " + l.message.toStdString());
    return out;
}

std::string warningLine(const std::string& m) { return std::to_string(int(log::warning)) + ": " + m; }
std::string errorLine(const std::string& m) { return std::to_string(int(log::error)) + ": " + m; }

// Text written by `write`, as the project file writer formats it
// (auto-formatting, one tab per level), less the line break that the stream
// writer puts before a first element written without a document start.
std::string writtenBy(const std::function<void(QXmlStreamWriter&)>& write)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        write(w);
    }).toStdString();
}

UserObjectRef loaded(const std::string& text)
{
    QDomDocument doc;
    return io::loadUserObject(velkad::test::parsedXml(text, doc));
}

// Equality of two user objects of the same kind, by the kind's operator==.
template <class T>
bool sameAs(const UserObject& a, const UserObject& b, bool& matched)
{
    auto* x = dynamic_cast<const T*>(&a);
    auto* y = dynamic_cast<const T*>(&b);
    if (!x && !y)
        return false;
    matched = true;
    return x && y && *x == *y;
}

bool sameObject(const UserObject* a, const UserObject* b)
{
    if (!a || !b)
        return a == b;
    bool matched = false;
    const bool same = sameAs<CameraPath>(*a, *b, matched) || sameAs<ClippingBox>(*a, *b, matched) ||
                      sameAs<Orthoplane>(*a, *b, matched) || sameAs<Linestrip>(*a, *b, matched) ||
                      sameAs<PointGroup>(*a, *b, matched) || sameAs<Scale>(*a, *b, matched) ||
                      sameAs<Orientation>(*a, *b, matched);
    return same && matched;
}

// One object of every kind, with values that the file keeps exactly at the
// precision of their attribute.

std::shared_ptr<CameraPath> cameraPath(const QString& name = QStringLiteral("Flight"))
{
    auto p = std::make_shared<CameraPath>(name);
    p->setInterpolation(CameraPath::CatMullRom);
    p->setDuration(12.5);
    p->setImposedSpeed(3.25);
    p->appendCameraWaypoint({Eigen::Vector3d(1, 2, 3), Eigen::Vector4d(0, 0, 0.6, 0.8), 0.0});
    p->appendCameraWaypoint({Eigen::Vector3d(-4.25, 1e6, 0.125), Eigen::Vector4d(1, 0, 0, 0), 6.25});
    p->appendCameraWaypoint({Eigen::Vector3d(0, 0, 0), Eigen::Vector4d(0, 0, 0, 1), 12.5});
    return p;
}

std::shared_ptr<ClippingBox> clippingBox()
{
    auto b = std::make_shared<ClippingBox>(QStringLiteral("Box"));
    b->setParameters({10.5, -20.25, 3, 5, 6, 7.125, 45.12345678});
    b->setFresh(false);
    return b;
}

std::shared_ptr<Orthoplane> orthoplane()
{
    auto o = std::make_shared<Orthoplane>(QStringLiteral("Facade"));
    o->setCoordinates({100.5, 200.25, 30, 90, 0.5, -12.25, 40, 20, 5, 1});
    o->setExtraParameters(Orthoplane::ExtraParameters(2.5, true, QStringLiteral("/data/out/facade.tif"),
                                                      QStringLiteral("Wall & \"roof\""), false));
    return o;
}

std::shared_ptr<Linestrip> linestrip(const QString& name, LinestripType type, std::vector<std::uint64_t> ids)
{
    auto s = std::make_shared<Linestrip>(name, type);
    s->setGcpIds(ids);
    return s;
}

std::shared_ptr<Linestrip> fence()
{
    auto s = linestrip(QStringLiteral("Fence"), LinestripPolyline, {12, 7, 12});
    s->setUsedForDSM(true);
    s->setAutoOrientation(false);
    return s;
}

std::shared_ptr<Linestrip> pile()
{
    auto s = linestrip(QStringLiteral("Pile"), LinestripVolume, {4, 5, 6});
    s->setBaseSetting(Linestrip::BaseCustomAltitude);
    s->setBaseAltitude(-123.4567890123);
    return s;
}

std::shared_ptr<PointGroup> pointGroup()
{
    auto g = std::make_shared<PointGroup>(QStringLiteral("Trees"));
    g->setGroupId(42);
    g->setClassificationId(5);
    g->setLocked(true);
    return g;
}

std::shared_ptr<Scale> scale()
{
    auto s = std::make_shared<Scale>(QStringLiteral("Span"));
    s->setGcpIds(3, 8);
    s->setLength(12.3456789012);
    s->setAccuracy(0.005);
    return s;
}

std::shared_ptr<Orientation> orientation()
{
    auto o = std::make_shared<Orientation>(QStringLiteral("North"));
    o->setGcpIds(8, 3);
    o->setAxis(AXIS_Y);
    o->setAccuracy(1.5);
    return o;
}

} // namespace

TEST(UserObjectXml, WritesEachKindWithItsExactText)
{
    auto rounded = std::make_shared<CameraPath>(QStringLiteral("Rounded"));
    const double h = std::sqrt(0.5);
    rounded->appendCameraWaypoint({Eigen::Vector3d(2600000.1234, -0.0006, 12.3456), Eigen::Vector4d(0, 0, h, h), 1.0 / 3});
    auto roundedBox = std::make_shared<ClippingBox>(QStringLiteral("Turned"));
    roundedBox->setParameters({1.0 / 3, 0, 0, 1, 1, 1, 45.123456789});

    const struct {
        const char* what;
        UserObjectCRef object;
        bool known;
        std::string expected;
    } cases[] = {
        {"camera path with three waypoints", cameraPath(), true,
         "<object name=\"Flight\" type=\"CAMERA_PATH\" interpolation=\"1\" duration=\"12.500\" imposed_speed=\"3.250\">\n"
         "\t<control_point pos_x=\"1.000\" pos_y=\"2.000\" pos_z=\"3.000\" rot_x=\"0.0000000000\" rot_y=\"0.0000000000\""
         " rot_z=\"0.6000000000\" rot_w=\"0.8000000000\" t=\"0.000\"/>\n"
         "\t<control_point pos_x=\"-4.250\" pos_y=\"1000000.000\" pos_z=\"0.125\" rot_x=\"1.0000000000\""
         " rot_y=\"0.0000000000\" rot_z=\"0.0000000000\" rot_w=\"0.0000000000\" t=\"6.250\"/>\n"
         "\t<control_point pos_x=\"0.000\" pos_y=\"0.000\" pos_z=\"0.000\" rot_x=\"0.0000000000\""
         " rot_y=\"0.0000000000\" rot_z=\"0.0000000000\" rot_w=\"1.0000000000\" t=\"12.500\"/>\n"
         "</object>"},
        {"camera path rounded to 3 and 10 decimals", rounded, true,
         "<object name=\"Rounded\" type=\"CAMERA_PATH\" interpolation=\"0\" duration=\"10.000\" imposed_speed=\"1.000\">\n"
         "\t<control_point pos_x=\"2600000.123\" pos_y=\"-0.001\" pos_z=\"12.346\" rot_x=\"0.0000000000\""
         " rot_y=\"0.0000000000\" rot_z=\"0.7071067812\" rot_w=\"0.7071067812\" t=\"0.333\"/>\n"
         "</object>"},
        {"clipping box", clippingBox(), true,
         "<object name=\"Box\" type=\"CLIPPING_BOX\" centerX=\"10.500\" centerY=\"-20.250\" centerZ=\"3.000\""
         " sizeX=\"5.000\" sizeY=\"6.000\" sizeZ=\"7.125\" rotationZ=\"45.12345678\" fresh=\"false\"/>"},
        {"clipping box rounded to 3 and 8 decimals", roundedBox, true,
         "<object name=\"Turned\" type=\"CLIPPING_BOX\" centerX=\"0.333\" centerY=\"0.000\" centerZ=\"0.000\""
         " sizeX=\"1.000\" sizeY=\"1.000\" sizeZ=\"1.000\" rotationZ=\"45.12345679\" fresh=\"true\"/>"},
        {"orthoplane with escaped texts", orthoplane(), true,
         "<object name=\"Facade\" type=\"ORTHOPLANE\" centerX=\"100.500\" centerY=\"200.250\" centerZ=\"30.000\""
         " rotationX=\"90.00000000\" rotationY=\"0.50000000\" rotationZ=\"-12.25000000\" width=\"40.000\""
         " height=\"20.000\" farPlane=\"5.000\" backPlane=\"1.000\" resolution=\"2.500\" output_dsm=\"true\""
         " path=\"/data/out/facade.tif\" alignment_surface_name=\"Wall &amp; &quot;roof&quot;\""
         " aa_translation=\"false\"/>"},
        {"polyline with unset base altitude", fence(), true,
         "<object name=\"Fence\" type=\"LINE_STRIP\" isUsedForDSM=\"true\" isAutoOrientation=\"false\""
         " baseSetting=\"0\" baseAltitude=\"NaN\">\n"
         "\t<gcpId>12</gcpId>\n\t<gcpId>7</gcpId>\n\t<gcpId>12</gcpId>\n"
         "</object>"},
        {"planar surface", linestrip(QStringLiteral("Roof"), LinestripPlanarSurface, {1, 2, 3}), true,
         "<object name=\"Roof\" type=\"PLANAR_SURFACE\" isUsedForDSM=\"false\" isAutoOrientation=\"true\""
         " baseSetting=\"0\" baseAltitude=\"NaN\">\n"
         "\t<gcpId>1</gcpId>\n\t<gcpId>2</gcpId>\n\t<gcpId>3</gcpId>\n"
         "</object>"},
        {"volume with custom base altitude", pile(), true,
         "<object name=\"Pile\" type=\"VOLUME_MEASUREMENT\" isUsedForDSM=\"false\" isAutoOrientation=\"true\""
         " baseSetting=\"4\" baseAltitude=\"-123.4567890123\">\n"
         "\t<gcpId>4</gcpId>\n\t<gcpId>5</gcpId>\n\t<gcpId>6</gcpId>\n"
         "</object>"},
        {"other linestrip type and unlinked vertex",
         linestrip(QStringLiteral("Odd"), static_cast<LinestripType>(7), {NO_GCP_ID}), true,
         "<object name=\"Odd\" type=\"LINE_STRIP\" isUsedForDSM=\"false\" isAutoOrientation=\"true\""
         " baseSetting=\"0\" baseAltitude=\"NaN\">\n"
         "\t<gcpId>18446744073709551615</gcpId>\n"
         "</object>"},
        {"point group", pointGroup(), true,
         "<object name=\"Trees\" type=\"POINT_GROUP\" groupId=\"42\" classificationId=\"5\" locked=\"true\"/>"},
        {"point group without id", std::make_shared<PointGroup>(QStringLiteral("None")), true,
         "<object name=\"None\" type=\"POINT_GROUP\" groupId=\"65535\" classificationId=\"0\" locked=\"false\"/>"},
        {"scale", scale(), true,
         "<object name=\"Span\" type=\"SCALE\" length=\"12.3456789012\" accuracy=\"0.0050000000\">\n"
         "\t<gcpId>3</gcpId>\n\t<gcpId>8</gcpId>\n"
         "</object>"},
        {"orientation", orientation(), true,
         "<object name=\"North\" type=\"ORIENTATION\" axis=\"2\" accuracy=\"1.5000000000\">\n"
         "\t<gcpId>8</gcpId>\n\t<gcpId>3</gcpId>\n"
         "</object>"},
        {"processing area is not a stored kind",
         std::make_shared<RegionOfInterest>(QStringLiteral("Area"), RegionOfInterest::Ring{{0, 0}, {1, 0}, {0, 1}}),
         false, "<object name=\"Area\"/>"},
    };
    for (const auto& c : cases) {
        bool result = !c.known;
        EXPECT_EQ(writtenBy([&](QXmlStreamWriter& w) { result = io::saveUserObject(w, c.object); }), c.expected)
            << c.what;
        EXPECT_EQ(result, c.known) << c.what;
    }

    bool result = true;
    EXPECT_EQ(writtenBy([&](QXmlStreamWriter& w) { result = io::saveUserObject(w, nullptr); }), "");
    EXPECT_FALSE(result) << "null object";
}

TEST(UserObjectXml, ContainerRoundTripKeepsIdsOrderAndValues)
{
    // In the order the writer puts them (by kind name), two polylines to show
    // that objects of one kind keep their order.
    ObjectContainer objects;
    const std::vector<UserObjectCRef> all = {
        cameraPath(), clippingBox(), fence(), linestrip(QStringLiteral("Roof"), LinestripPlanarSurface, {1, 2, 3}),
        pile(), orientation(), orthoplane(), pointGroup(), scale()};
    for (const auto& o : all)
        objects.add(o);

    const std::string first = writtenBy([&](QXmlStreamWriter& w) { io::saveUserObjects(w, objects); });
    QDomDocument doc;
    ObjectContainer read;
    ASSERT_EQ(io::loadUserObjects(velkad::test::parsedXml(first, doc), read), all.size());

    ASSERT_EQ(read.size(), objects.size());
    auto it = objects.begin();
    for (const auto& [id, object] : read) {
        EXPECT_EQ(id, it->first);
        EXPECT_TRUE(sameObject(object.get(), it->second.get())) << it->second->name().toStdString();
        ++it;
    }
    EXPECT_EQ(writtenBy([&](QXmlStreamWriter& w) { io::saveUserObjects(w, read); }), first)
        << "writing what was read changes the file";
}

TEST(UserObjectXml, ContainerIsWrittenByKindThenInContainerOrder)
{
    ObjectContainer objects;
    objects.add(scale());
    objects.add(linestrip(QStringLiteral("b"), LinestripPolyline, {1}));
    objects.add(cameraPath(QStringLiteral("second path")));
    objects.add(linestrip(QStringLiteral("a"), LinestripVolume, {2}));
    objects.add(cameraPath(QStringLiteral("first path")));
    objects.add(linestrip(QStringLiteral("c"), LinestripPlanarSurface, {3}));

    QDomDocument doc;
    ObjectContainer read;
    io::loadUserObjects(velkad::test::parsedXml(writtenBy([&](QXmlStreamWriter& w) { io::saveUserObjects(w, objects); }), doc), read);
    std::vector<std::string> names;
    for (const auto& entry : read)
        names.push_back(entry.second->name().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"second path", "first path", "b", "a", "c", "Span"}));

    EXPECT_EQ(writtenBy([&](QXmlStreamWriter& w) { io::saveUserObjects(w, ObjectContainer()); }), "<objects/>");
}

TEST(UserObjectXml, ScaleAndOrientationKeepDoublesExactly)
{
    // Each value has at most ten decimals, so the file holds it exactly; the
    // float rounding it must not undergo would change every one of them.
    const double values[] = {12.3456789012, 0.0000001234, 98765.4321098765, 0.1, 1.0 / 1024 + 0.0000000001};
    for (double v : values) {
        ASSERT_NE(double(float(v)), v) << "value would not show the fault";
        const std::string text = QString::number(v, 'f', 10).toStdString();

        auto s = scale();
        s->setLength(v);
        s->setAccuracy(v);
        const std::string written = writtenBy([&](QXmlStreamWriter& w) { io::saveUserObject(w, s); });
        EXPECT_NE(written.find("length=\"" + text + "\" accuracy=\"" + text + "\""), std::string::npos) << written;
        auto readScale = std::dynamic_pointer_cast<Scale>(loaded(written));
        ASSERT_TRUE(readScale);
        EXPECT_EQ(readScale->length(), v) << text;
        EXPECT_EQ(readScale->accuracy(), v) << text;

        auto o = orientation();
        o->setAccuracy(v);
        auto readOrientation = std::dynamic_pointer_cast<Orientation>(
            loaded(writtenBy([&](QXmlStreamWriter& w) { io::saveUserObject(w, o); })));
        ASSERT_TRUE(readOrientation);
        EXPECT_EQ(readOrientation->accuracy(), v) << text;
    }
    // The default accuracy of an orientation is kept exactly too.
    auto o = std::dynamic_pointer_cast<Orientation>(loaded(R"(<object type="ORIENTATION"/>)"));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->accuracy(), Orientation::ACCURACY_MIN_DEG);
}

TEST(UserObjectXml, BaseAltitudeReadsNaNWhenUnset)
{
    const struct {
        const char* attribute;
        double expected;
    } cases[] = {
        {R"(baseAltitude="NaN")", kNaN},
        {"", kNaN},
        {R"(baseAltitude="nan")", kNaN},
        {R"(baseAltitude="12.5000000000")", 12.5},
        {R"(baseAltitude="-0.0000000001")", -0.0000000001},
        {R"(baseAltitude="high")", kNaN},
    };
    for (const auto& c : cases) {
        auto s = std::dynamic_pointer_cast<Linestrip>(loaded(
            std::string("<object type=\"VOLUME_MEASUREMENT\" ") + c.attribute + "><gcpId>1</gcpId></object>"));
        ASSERT_TRUE(s) << c.attribute;
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(s->baseAltitude())) << c.attribute << " gave " << s->baseAltitude();
        else
            EXPECT_EQ(s->baseAltitude(), c.expected) << c.attribute;
    }
}

TEST(UserObjectXml, MissingValuesTakeTheirDefaults)
{
    const QString unnamed = QStringLiteral("unnamed user object");
    auto path = std::make_shared<CameraPath>(unnamed);
    path->setDuration(0);
    path->setImposedSpeed(0);
    auto pathWithPoint = path->clone();
    pathWithPoint->appendCameraWaypoint({Eigen::Vector3d::Zero(), Eigen::Vector4d::Zero(), 0.0});
    auto box = std::make_shared<ClippingBox>(unnamed);
    box->setParameters({});
    box->setFresh(false);
    auto plane = std::make_shared<Orthoplane>(unnamed);
    plane->setCoordinates({});
    auto strip = linestrip(unnamed, LinestripPlanarSurface, {9});
    auto group = std::make_shared<PointGroup>(QStringLiteral("g"));
    auto sc = std::make_shared<Scale>(unnamed);
    sc->setAccuracy(0);
    auto orient = std::make_shared<Orientation>(unnamed);
    orient->setAxis(static_cast<axis_t>(0));

    const struct {
        const char* xml;
        UserObjectCRef expected;
    } cases[] = {
        {R"(<object type="CAMERA_PATH"/>)", path},
        {R"(<object type="CAMERA_PATH"><control_point/></object>)", pathWithPoint},
        {R"(<object type="CLIPPING_BOX"/>)", box},
        {R"(<object type="ORTHOPLANE"/>)", plane},
        {R"(<object type="PLANAR_SURFACE"><gcpId>9</gcpId></object>)", strip},
        {R"(<object name="g" type="POINT_GROUP"/>)", group},
        {R"(<object type="SCALE"/>)", sc},
        {R"(<object type="ORIENTATION"/>)", orient},
    };
    for (const auto& c : cases) {
        const UserObjectRef read = loaded(c.xml);
        EXPECT_TRUE(sameObject(read.get(), c.expected.get())) << c.xml;
    }
}

TEST(UserObjectXml, ReadsIdsAndNarrowsValuesAsStored)
{
    using Ids = std::vector<std::uint64_t>;
    const struct {
        const char* xml;
        Ids polylineIds;
    } polylines[] = {
        {"<gcpId>12</gcpId><gcpId>x</gcpId><gcpId>14</gcpId>", {12, 14}},
        {"<gcpId>-3</gcpId><gcpId>18446744073709551616</gcpId><gcpId> 5 </gcpId><gcpId/>", {5}},
        {"<gcpId>18446744073709551615</gcpId><!-- c --><note>7</note><gcpId>0</gcpId>", {NO_GCP_ID, 0}},
    };
    for (const auto& c : polylines) {
        auto s = std::dynamic_pointer_cast<Linestrip>(
            loaded(std::string("<object type=\"LINE_STRIP\">") + c.xml + "</object>"));
        ASSERT_TRUE(s) << c.xml;
        EXPECT_EQ(s->gcpIds(), c.polylineIds) << c.xml;
    }

    const struct {
        const char* xml;
        PointPairObject::GcpIds ids;
    } pairs[] = {
        {"<gcpId>4</gcpId><gcpId>9</gcpId>", {4, 9}},
        {"<gcpId>x</gcpId><gcpId>9</gcpId>", {0, 9}},
        {"<gcpId>1</gcpId><gcpId>2</gcpId><gcpId>3</gcpId>", {1, 2}},
        {"<gcpId>1</gcpId><!-- between --><other>5</other><gcpId>2</gcpId>", {1, 2}},
        {"<gcpId>4</gcpId>", {4, NO_GCP_ID}},
        {"", {NO_GCP_ID, NO_GCP_ID}},
    };
    for (const auto& c : pairs) {
        auto s = std::dynamic_pointer_cast<Scale>(loaded(std::string("<object type=\"SCALE\">") + c.xml + "</object>"));
        auto o = std::dynamic_pointer_cast<Orientation>(
            loaded(std::string("<object type=\"ORIENTATION\">") + c.xml + "</object>"));
        ASSERT_TRUE(s && o) << c.xml;
        EXPECT_EQ(s->gcpIds(), c.ids) << c.xml;
        EXPECT_EQ(o->gcpIds(), c.ids) << c.xml;
    }

    const struct {
        const char* attributes;
        std::uint16_t groupId;
        std::uint8_t classificationId;
    } groups[] = {
        {"", 65535, 0},
        {R"(groupId="7" classificationId="300")", 7, 44},
        {R"(groupId="70000" classificationId="-1")", 4464, 255},
        {R"(groupId="seven")", 65535, 0},
    };
    for (const auto& c : groups) {
        auto g = std::dynamic_pointer_cast<PointGroup>(
            loaded(std::string("<object type=\"POINT_GROUP\" ") + c.attributes + "/>"));
        ASSERT_TRUE(g) << c.attributes;
        EXPECT_EQ(g->groupId(), c.groupId) << c.attributes;
        EXPECT_EQ(g->classificationId(), c.classificationId) << c.attributes;
    }

    // A linestrip type without a text of its own comes back as a polyline.
    auto odd = linestrip(QStringLiteral("Odd"), static_cast<LinestripType>(7), {3});
    auto back = std::dynamic_pointer_cast<Linestrip>(
        loaded(writtenBy([&](QXmlStreamWriter& w) { io::saveUserObject(w, odd); })));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type(), LinestripPolyline);
    EXPECT_EQ(back->gcpIds(), Ids{3});
}

TEST(UserObjectXml, SkipsUnknownTypesAndPolylinesWithoutPoints)
{
    const struct {
        std::string xml;
        std::string log;
    } cases[] = {
        {R"(<object name="camera_path" type="camera_path"/>)",
         errorLine("Param::load(): ignoring user object of unknown type: camera_path")},
        {R"(<object name="Area"/>)", errorLine("Param::load(): ignoring user object of unknown type: unknown")},
        {R"(<object name="Wall" type="LINE_STRIP"><gcpId>x</gcpId></object>)",
         warningLine("User object 'Wall' filtered since it does not have any point")},
        {R"(<object type="PLANAR_SURFACE" isUsedForDSM="true"/>)",
         warningLine("User object 'unnamed user object' filtered since it does not have any point")},
        {R"(<object name="V" type="VOLUME_MEASUREMENT"><point>1</point></object>)",
         warningLine("User object 'V' filtered since it does not have any point")},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        EXPECT_EQ(loaded(c.xml), nullptr) << c.xml;
        EXPECT_EQ(texts(capture), std::vector<std::string>{c.log}) << c.xml;
    }
}

TEST(UserObjectXml, IgnoresCommentsAndUnknownElements)
{
    const std::string text =
        "<objects>\n"
        "\t<!-- a comment before the first object -->\n"
        "\t<object name=\"Trees\" type=\"POINT_GROUP\" groupId=\"42\"/>\n"
        "\t<note>not an object</note>\n"
        "\t<object name=\"Lost\" type=\"HELIX\"/>\n"
        "\t<!-- between objects -->\n"
        "\t<object name=\"Flight\" type=\"CAMERA_PATH\">\n"
        "\t\t<control_point pos_x=\"1.000\"/>\n"
        "\t\t<!-- between waypoints -->\n"
        "\t\t<marker pos_x=\"9.000\"/>\n"
        "\t\t<control_point pos_x=\"2.000\"/>\n"
        "\t</object>\n"
        "\t<Object name=\"Case\" type=\"SCALE\"/>\n"
        "\t<object name=\"Span\" type=\"SCALE\"><gcpId>3</gcpId><gcpId>8</gcpId></object>\n"
        "</objects>";
    QDomDocument doc;
    ObjectContainer read;
    LogCapture capture;
    EXPECT_EQ(io::loadUserObjects(velkad::test::parsedXml(text, doc), read), 3u);
    EXPECT_EQ(texts(capture), std::vector<std::string>{errorLine("Param::load(): ignoring user object of unknown type: HELIX")});

    std::vector<std::pair<ObjectContainer::Id, std::string>> got;
    for (const auto& [id, object] : read)
        got.emplace_back(id, object->name().toStdString());
    EXPECT_EQ(got, (std::vector<std::pair<ObjectContainer::Id, std::string>>{{1, "Trees"}, {2, "Flight"}, {3, "Span"}}));

    auto path = read.find<CameraPath>(2);
    ASSERT_TRUE(path);
    ASSERT_EQ(path->cameraWaypointCount(), 2u);
    EXPECT_EQ(path->getCameraWaypoint(0).position.x(), 1.0);
    EXPECT_EQ(path->getCameraWaypoint(1).position.x(), 2.0);

    EXPECT_EQ(io::loadUserObjects(QDomElement(), read), 0u);
    EXPECT_EQ(read.size(), 3u);
}
