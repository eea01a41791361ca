#include "libzomra/io/user_object_xml.h"

#include <zomra/log/Log.h>
#include <zomra/xml/Xml.h>

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace zomra::io {

namespace {

const QString kObject = QStringLiteral("object");
const QString kObjects = QStringLiteral("objects");
const QString kGcpId = QStringLiteral("gcpId");
const QString kControlPoint = QStringLiteral("control_point");

const QString kCameraPath = QStringLiteral("CAMERA_PATH");
const QString kClippingBox = QStringLiteral("CLIPPING_BOX");
const QString kOrthoplane = QStringLiteral("ORTHOPLANE");
const QString kLineStrip = QStringLiteral("LINE_STRIP");
const QString kPlanarSurface = QStringLiteral("PLANAR_SURFACE");
const QString kVolume = QStringLiteral("VOLUME_MEASUREMENT");
const QString kPointGroup = QStringLiteral("POINT_GROUP");
const QString kScale = QStringLiteral("SCALE");
const QString kOrientation = QStringLiteral("ORIENTATION");

// Attribute names of the seven clipping-box parameters and the ten
// orthoplane coordinates, in array order, with their precisions.
struct NamedValue {
    const char* name;
    int precision;
};

constexpr std::array<NamedValue, 7> kBoxParameters{{
    {"centerX", 3}, {"centerY", 3}, {"centerZ", 3},
    {"sizeX", 3}, {"sizeY", 3}, {"sizeZ", 3},
    {"rotationZ", 8},
}};

constexpr std::array<NamedValue, 10> kPlaneCoordinates{{
    {"centerX", 3}, {"centerY", 3}, {"centerZ", 3},
    {"rotationX", 8}, {"rotationY", 8}, {"rotationZ", 8},
    {"width", 3}, {"height", 3}, {"farPlane", 3}, {"backPlane", 3},
}};

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

void writeId(QXmlStreamWriter& w, std::uint64_t id)
{
    static_assert(sizeof(unsigned long) == sizeof(std::uint64_t), "control-point ids are written as unsigned long");
    xml::writeTag(w, kGcpId, static_cast<unsigned long>(id));
}

// An unsigned decimal integer that fits 64 bits: digits only, no sign.
std::optional<std::uint64_t> parseId(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !std::all_of(t.begin(), t.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return std::nullopt;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, 10);
    return ok ? std::optional<std::uint64_t>(v) : std::nullopt;
}

QString linestripTypeText(LinestripType type)
{
    switch (type) {
    case LinestripPlanarSurface:
        return kPlanarSurface;
    case LinestripVolume:
        return kVolume;
    default:
        return kLineStrip;
    }
}

// ------------------------------------------------------------------ writing

void writeCameraPath(QXmlStreamWriter& w, const CameraPath& path)
{
    xml::writeValue(w, QStringLiteral("type"), kCameraPath);
    xml::writeValue(w, QStringLiteral("interpolation"), static_cast<int>(path.interpolation()));
    xml::writeValue(w, QStringLiteral("duration"), path.duration(), 3);
    xml::writeValue(w, QStringLiteral("imposed_speed"), path.imposedSpeed(), 3);
    for (const CameraPath::CameraWaypoint& p : path.cameraWaypoints()) {
        w.writeStartElement(kControlPoint);
        xml::writeValue(w, QStringLiteral("pos_x"), p.position.x(), 3);
        xml::writeValue(w, QStringLiteral("pos_y"), p.position.y(), 3);
        xml::writeValue(w, QStringLiteral("pos_z"), p.position.z(), 3);
        xml::writeValue(w, QStringLiteral("rot_x"), p.rotation[0], 10);
        xml::writeValue(w, QStringLiteral("rot_y"), p.rotation[1], 10);
        xml::writeValue(w, QStringLiteral("rot_z"), p.rotation[2], 10);
        xml::writeValue(w, QStringLiteral("rot_w"), p.rotation[3], 10);
        xml::writeValue(w, QStringLiteral("t"), p.time, 3);
        w.writeEndElement();
    }
}

void writeClippingBox(QXmlStreamWriter& w, const ClippingBox& box)
{
    xml::writeValue(w, QStringLiteral("type"), kClippingBox);
    const ClippingBox::Parameters& values = box.parameters();
    for (std::size_t i = 0; i < kBoxParameters.size(); ++i)
        xml::writeValue(w, key(kBoxParameters[i].name), values[i], kBoxParameters[i].precision);
    xml::writeValue(w, QStringLiteral("fresh"), box.fresh());
}

void writeOrthoplane(QXmlStreamWriter& w, const Orthoplane& plane)
{
    xml::writeValue(w, QStringLiteral("type"), kOrthoplane);
    const Orthoplane::Coordinates& values = plane.getCoordinates();
    for (std::size_t i = 0; i < kPlaneCoordinates.size(); ++i)
        xml::writeValue(w, key(kPlaneCoordinates[i].name), values[i], kPlaneCoordinates[i].precision);
    const Orthoplane::ExtraParameters& extra = plane.getExtraParameters();
    xml::writeValue(w, QStringLiteral("resolution"), extra.resolution, 3);
    xml::writeValue(w, QStringLiteral("output_dsm"), extra.output_dsm);
    xml::writeValue(w, QStringLiteral("path"), extra.path);
    xml::writeValue(w, QStringLiteral("alignment_surface_name"), extra.alignment_surface_name);
    xml::writeValue(w, QStringLiteral("aa_translation"), extra.aa_translation);
}

void writeLinestrip(QXmlStreamWriter& w, const Linestrip& strip)
{
    xml::writeValue(w, QStringLiteral("type"), linestripTypeText(strip.type()));
    xml::writeValue(w, QStringLiteral("isUsedForDSM"), strip.isUsedForDSM());
    xml::writeValue(w, QStringLiteral("isAutoOrientation"), strip.isAutoOrientation());
    xml::writeValue(w, QStringLiteral("baseSetting"), strip.baseSetting());
    if (std::isnan(strip.baseAltitude()))
        xml::writeValue(w, QStringLiteral("baseAltitude"), QStringLiteral("NaN"));
    else
        xml::writeValue(w, QStringLiteral("baseAltitude"), strip.baseAltitude(), 10);
    for (std::uint64_t id : strip.gcpIds())
        writeId(w, id);
}

void writePointGroup(QXmlStreamWriter& w, const PointGroup& group)
{
    xml::writeValue(w, QStringLiteral("type"), kPointGroup);
    xml::writeValue(w, QStringLiteral("groupId"), static_cast<int>(group.groupId()));
    xml::writeValue(w, QStringLiteral("classificationId"), static_cast<int>(group.classificationId()));
    xml::writeValue(w, QStringLiteral("locked"), group.locked());
}

void writeScale(QXmlStreamWriter& w, const Scale& scale)
{
    xml::writeValue(w, QStringLiteral("type"), kScale);
    xml::writeValue(w, QStringLiteral("length"), scale.length(), 10);
    xml::writeValue(w, QStringLiteral("accuracy"), scale.accuracy(), 10);
    writeId(w, scale.gcpIds()[0]);
    writeId(w, scale.gcpIds()[1]);
}

void writeOrientation(QXmlStreamWriter& w, const Orientation& orientation)
{
    xml::writeValue(w, QStringLiteral("type"), kOrientation);
    xml::writeValue(w, QStringLiteral("axis"), static_cast<int>(orientation.axis()));
    xml::writeValue(w, QStringLiteral("accuracy"), orientation.accuracy(), 10);
    writeId(w, orientation.gcpIds()[0]);
    writeId(w, orientation.gcpIds()[1]);
}

// Writes `type`, the attributes and the children of a known kind; false
// (and nothing written) for any other class.
bool writeKind(QXmlStreamWriter& w, const UserObject& object)
{
    if (auto* path = dynamic_cast<const CameraPath*>(&object))
        writeCameraPath(w, *path);
    else if (auto* box = dynamic_cast<const ClippingBox*>(&object))
        writeClippingBox(w, *box);
    else if (auto* plane = dynamic_cast<const Orthoplane*>(&object))
        writeOrthoplane(w, *plane);
    else if (auto* strip = dynamic_cast<const Linestrip*>(&object))
        writeLinestrip(w, *strip);
    else if (auto* group = dynamic_cast<const PointGroup*>(&object))
        writePointGroup(w, *group);
    else if (auto* scale = dynamic_cast<const Scale*>(&object))
        writeScale(w, *scale);
    else if (auto* orientation = dynamic_cast<const Orientation*>(&object))
        writeOrientation(w, *orientation);
    else
        return false;
    return true;
}

// ------------------------------------------------------------------ reading

std::shared_ptr<UserObject> readCameraPath(const QDomElement& el, const QString& name)
{
    auto path = std::make_shared<CameraPath>(name);
    path->setInterpolation(static_cast<CameraPath::InterpolationType>(xml::readValue(el, QStringLiteral("interpolation"), 0)));
    path->setDuration(xml::readValue(el, QStringLiteral("duration"), 0.0));
    path->setImposedSpeed(xml::readValue(el, QStringLiteral("imposed_speed"), 0.0));
    for (QDomElement c = el.firstChildElement(kControlPoint); !c.isNull(); c = c.nextSiblingElement(kControlPoint)) {
        const Eigen::Vector3d position(xml::readValue(c, QStringLiteral("pos_x"), 0.0),
                                       xml::readValue(c, QStringLiteral("pos_y"), 0.0),
                                       xml::readValue(c, QStringLiteral("pos_z"), 0.0));
        const Eigen::Vector4d rotation(xml::readValue(c, QStringLiteral("rot_x"), 0.0),
                                       xml::readValue(c, QStringLiteral("rot_y"), 0.0),
                                       xml::readValue(c, QStringLiteral("rot_z"), 0.0),
                                       xml::readValue(c, QStringLiteral("rot_w"), 0.0));
        path->appendCameraWaypoint(
            CameraPath::CameraWaypoint(position, rotation, xml::readValue(c, QStringLiteral("t"), 0.0)));
    }
    return path;
}

std::shared_ptr<UserObject> readClippingBox(const QDomElement& el, const QString& name)
{
    auto box = std::make_shared<ClippingBox>(name);
    ClippingBox::Parameters values{};
    for (std::size_t i = 0; i < kBoxParameters.size(); ++i)
        values[i] = xml::readValue(el, key(kBoxParameters[i].name), 0.0);
    box->setParameters(values);
    box->setFresh(xml::readValue(el, QStringLiteral("fresh"), false));
    return box;
}

std::shared_ptr<UserObject> readOrthoplane(const QDomElement& el, const QString& name)
{
    auto plane = std::make_shared<Orthoplane>(name);
    Orthoplane::Coordinates values{};
    for (std::size_t i = 0; i < kPlaneCoordinates.size(); ++i)
        values[i] = xml::readValue(el, key(kPlaneCoordinates[i].name), 0.0);
    plane->setCoordinates(values);
    plane->setExtraParameters(Orthoplane::ExtraParameters(
        xml::readValue(el, QStringLiteral("resolution"), -1.0),
        xml::readValue(el, QStringLiteral("output_dsm"), false),
        xml::readValue(el, QStringLiteral("path"), QString()),
        xml::readValue(el, QStringLiteral("alignment_surface_name"), QString()),
        xml::readValue(el, QStringLiteral("aa_translation"), false)));
    return plane;
}

// The writer spells an unset altitude "NaN"; the number parser is not
// relied on to take that spelling.
double readBaseAltitude(const QDomElement& el)
{
    const QString name = QStringLiteral("baseAltitude");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (xml::readValue(el, name, QString()).trimmed().compare(QLatin1String("nan"), Qt::CaseInsensitive) == 0)
        return nan;
    return xml::readValue(el, name, nan);
}

std::shared_ptr<UserObject> readLinestrip(const QDomElement& el, const QString& name, LinestripType type)
{
    std::vector<std::uint64_t> ids;
    for (QDomElement c = el.firstChildElement(kGcpId); !c.isNull(); c = c.nextSiblingElement(kGcpId))
        if (const auto id = parseId(c.text()))
            ids.push_back(*id);
    if (ids.empty()) {
        log_warning() << "User object '" << name << "' filtered since it does not have any point";
        return {};
    }
    auto strip = std::make_shared<Linestrip>(name, type);
    strip->setGcpIds(ids);
    strip->setUsedForDSM(xml::readValue(el, QStringLiteral("isUsedForDSM"), false));
    strip->setAutoOrientation(xml::readValue(el, QStringLiteral("isAutoOrientation"), true));
    strip->setBaseSetting(xml::readValue(el, QStringLiteral("baseSetting"), 0));
    strip->setBaseAltitude(readBaseAltitude(el));
    return strip;
}

std::shared_ptr<UserObject> readPointGroup(const QDomElement& el, const QString& name)
{
    auto group = std::make_shared<PointGroup>(name);
    // The stored values are wider than the fields: keep their low bits, so
    // the default -1 becomes 65535 (no group).
    const auto groupId = static_cast<unsigned int>(xml::readValue(el, QStringLiteral("groupId"), -1));
    const auto classId = static_cast<unsigned int>(xml::readValue(el, QStringLiteral("classificationId"), 0));
    group->setGroupId(static_cast<std::uint16_t>(groupId & 0xFFFFu));
    group->setClassificationId(static_cast<std::uint8_t>(classId & 0xFFu));
    group->setLocked(xml::readValue(el, QStringLiteral("locked"), false));
    return group;
}

// The ids of the two ends: the first gcpId child and the next one. Comments
// and other elements in between are passed over.
PointPairObject::GcpIds readPairIds(const QDomElement& el)
{
    PointPairObject::GcpIds ids{NO_GCP_ID, NO_GCP_ID};
    QDomElement c = el.firstChildElement(kGcpId);
    for (std::size_t i = 0; i < ids.size() && !c.isNull(); ++i, c = c.nextSiblingElement(kGcpId))
        ids[i] = parseId(c.text()).value_or(0);
    return ids;
}

// Length and accuracy are kept at full double precision: the file holds ten
// decimals and a round trip must not lose them.
std::shared_ptr<UserObject> readScale(const QDomElement& el, const QString& name)
{
    auto scale = std::make_shared<Scale>(name);
    scale->setGcpIds(readPairIds(el));
    scale->setLength(xml::readValue(el, QStringLiteral("length"), 0.0));
    scale->setAccuracy(xml::readValue(el, QStringLiteral("accuracy"), 0.0));
    return scale;
}

std::shared_ptr<UserObject> readOrientation(const QDomElement& el, const QString& name)
{
    auto orientation = std::make_shared<Orientation>(name);
    orientation->setGcpIds(readPairIds(el));
    orientation->setAxis(static_cast<axis_t>(xml::readValue(el, QStringLiteral("axis"), 0)));
    orientation->setAccuracy(xml::readValue(el, QStringLiteral("accuracy"), double(Orientation::ACCURACY_MIN_DEG)));
    return orientation;
}

} // namespace

bool saveUserObject(QXmlStreamWriter& writer, const std::shared_ptr<const UserObject>& object)
{
    if (!object)
        return false;
    writer.writeStartElement(kObject);
    xml::writeValue(writer, QStringLiteral("name"), object->name());
    const bool known = writeKind(writer, *object);
    writer.writeEndElement();
    return known;
}

std::shared_ptr<UserObject> loadUserObject(const QDomElement& element)
{
    const QString name = xml::readValue(element, QStringLiteral("name"), "unnamed user object");
    const QString type = xml::readValue(element, QStringLiteral("type"), "unknown");

    if (type == kCameraPath)
        return readCameraPath(element, name);
    if (type == kClippingBox)
        return readClippingBox(element, name);
    if (type == kOrthoplane)
        return readOrthoplane(element, name);
    if (type == kLineStrip)
        return readLinestrip(element, name, LinestripPolyline);
    if (type == kPlanarSurface)
        return readLinestrip(element, name, LinestripPlanarSurface);
    if (type == kVolume)
        return readLinestrip(element, name, LinestripVolume);
    if (type == kPointGroup)
        return readPointGroup(element, name);
    if (type == kScale)
        return readScale(element, name);
    if (type == kOrientation)
        return readOrientation(element, name);

    log_error() << "Param::load(): ignoring user object of unknown type: " << type;
    return {};
}

void saveUserObjects(QXmlStreamWriter& writer, const ObjectContainer& objects)
{
    std::vector<UserObjectCRef> sorted;
    sorted.reserve(objects.size());
    for (const ObjectContainer::Entry& entry : objects)
        sorted.push_back(entry.second);
    // Stable, so that objects of one kind come back in their order and a
    // saved file saves again unchanged.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const UserObjectCRef& a, const UserObjectCRef& b) { return a->typeName() < b->typeName(); });

    writer.writeStartElement(kObjects);
    for (const UserObjectCRef& object : sorted)
        saveUserObject(writer, object);
    writer.writeEndElement();
}

std::size_t loadUserObjects(const QDomElement& objectsElement, ObjectContainer& objects)
{
    std::size_t added = 0;
    for (QDomElement c = objectsElement.firstChildElement(kObject); !c.isNull(); c = c.nextSiblingElement(kObject))
        if (auto object = loadUserObject(c)) {
            objects.add(object);
            ++added;
        }
    return added;
}

} // namespace zomra::io
