#include "libzomra/io/zomra_image_xml.h"

#include "libzomra/common/zomra_import_checks.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"

#include <zomra/file/File.h>
#include <zomra/framework/Time.h>
#include <zomra/geo/CoordSystem.h>
#include <zomra/xml/Xml.h>

namespace zomra::io {

namespace {

constexpr int kPrecision = 10;
constexpr int kFullPrecision = 17;
// Altitude and height read for an image without them.
constexpr double kNoAltitude = -10000.0;

const QString kImageGcp = QStringLiteral("imageGCP");

void writeImageIn(QXmlStreamWriter& writer, const InputImage& image, const QString& cameraName,
                  const geo::CoordSystem& cs)
{
    const GeoData& geo = image.geo;

    writer.writeStartElement(QStringLiteral("image"));
    xml::writeValue(writer, QStringLiteral("path"), image.path);
    xml::writeValue(writer, QStringLiteral("group"), image.group);
    xml::writeValue(writer, QStringLiteral("enabled"), image.enabled);

    writer.writeStartElement(QStringLiteral("camera"));
    xml::writeValue(writer, QStringLiteral("name"), cameraName);
    xml::writeValue(writer, QStringLiteral("id"), static_cast<unsigned long>(image.cameraId));
    writer.writeEndElement();

    // A NaN time is not 0 and is written too (as the empty text the time
    // formatter gives for it, which reads back as 0).
    if (!(geo.time == 0.0))
        xml::writeTag(writer, QStringLiteral("time"), time::doubleToTimeString(geo.time));

    // GeoData::gps holds (altitude, latitude, longitude); in a WGS84 system
    // the position is (latitude, longitude, altitude).
    const bool wgs84 = cs.isWGS84();
    writer.writeStartElement(QStringLiteral("gps"));
    if (cs.convertable()) {
        xml::writeValue(writer, QStringLiteral("alt"), geo.xyz.z(), kFullPrecision);
        xml::writeValue(writer, QStringLiteral("lat"), wgs84 ? geo.xyz.x() : geo.gps[1], kFullPrecision);
        xml::writeValue(writer, QStringLiteral("lng"), wgs84 ? geo.xyz.y() : geo.gps[2], kFullPrecision);
    } else {
        xml::writeValue(writer, QStringLiteral("alt"), 0.0, kPrecision);
        xml::writeValue(writer, QStringLiteral("lat"), 0.0, kPrecision);
        xml::writeValue(writer, QStringLiteral("lng"), 0.0, kPrecision);
    }
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("xyz"));
    const Eigen::Vector3d xyz = wgs84 ? Eigen::Vector3d::Zero() : geo.xyz;
    const int xyzPrecision = wgs84 ? kPrecision : kFullPrecision;
    xml::writeValue(writer, QStringLiteral("x"), xyz.x(), xyzPrecision);
    xml::writeValue(writer, QStringLiteral("y"), xyz.y(), xyzPrecision);
    xml::writeValue(writer, QStringLiteral("z"), xyz.z(), xyzPrecision);
    writer.writeEndElement();

    xml::writeTag(writer, QStringLiteral("accuracyXY"), geo.accXY, kPrecision);
    xml::writeTag(writer, QStringLiteral("accuracyZ"), geo.accZ, kPrecision);

    if (!geo.opkSelected && geo.ypr.valid()) {
        writer.writeStartElement(QStringLiteral("ori"));
        xml::writeValue(writer, QStringLiteral("yaw"), geo.ypr.yawDeg(), kPrecision);
        xml::writeValue(writer, QStringLiteral("pitch"), geo.ypr.pitchDeg(), kPrecision);
        xml::writeValue(writer, QStringLiteral("roll"), geo.ypr.rollDeg(), kPrecision);
        xml::writeValue(writer, QStringLiteral("perpCamera"), geo.perpCamera);
        writer.writeEndElement();
    } else if (geo.opk.valid()) {
        writer.writeStartElement(QStringLiteral("opk"));
        xml::writeValue(writer, QStringLiteral("omega"), geo.opk.omegaDeg(), kPrecision);
        xml::writeValue(writer, QStringLiteral("phi"), geo.opk.phiDeg(), kPrecision);
        xml::writeValue(writer, QStringLiteral("kappa"), geo.opk.kappaDeg(), kPrecision);
        writer.writeEndElement();
    }

    for (const auto& [id, mark] : image.marks) {
        writer.writeStartElement(kImageGcp);
        xml::writeValue(writer, QStringLiteral("x"), mark.x, kPrecision);
        xml::writeValue(writer, QStringLiteral("y"), mark.y, kPrecision);
        xml::writeValue(writer, QStringLiteral("id"), static_cast<unsigned long>(id));
        xml::writeValue(writer, QStringLiteral("scale"), mark.scale, kPrecision);
        writer.writeEndElement();
    }

    writer.writeEndElement();
}

QString resolvePath(QString path, const QString& workspace)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An empty path or workspace would turn the candidate into the workspace
    // directory itself or into a path below the file-system root.
    if (path.isEmpty() || workspace.isEmpty() || file::exists(path))
        return path;
    const QString candidate = workspace + QLatin1Char('/') + path;
    return file::exists(candidate) ? candidate : path;
}

bool allZero(double a, double b, double c)
{
    return a == 0.0 && b == 0.0 && c == 0.0;
}

void readOrientation(const QDomElement& element, GeoData& geo)
{
    geo.opk.reset(UnitDegrees);
    geo.ypr.reset(UnitDegrees);
    geo.opkSelected = false;

    if (!element.firstChildElement(QStringLiteral("opk")).isNull()) {
        const double kappa = xml::readValue(element, QStringLiteral("opk.kappa"), 0.0);
        const double phi = xml::readValue(element, QStringLiteral("opk.phi"), 0.0);
        const double omega = xml::readValue(element, QStringLiteral("opk.omega"), 0.0);
        if (!allZero(omega, phi, kappa)) {
            geo.opk.reset(omega, phi, kappa, UnitDegrees);
            geo.opkSelected = true;
            return;
        }
    }

    // No usable omega/phi/kappa: yaw/pitch/roll is the orientation when it
    // is given and not zero; otherwise the image has no orientation.
    geo.opk.reset(UnitDegrees);
    geo.opkSelected = true;
    if (!element.firstChildElement(QStringLiteral("ori")).isNull()) {
        const bool perpCamera = xml::readValue(element, QStringLiteral("ori.perpCamera"), true);
        const double roll = xml::readValue(element, QStringLiteral("ori.roll"), 0.0);
        const double pitch = xml::readValue(element, QStringLiteral("ori.pitch"), 0.0);
        const double yaw = xml::readValue(element, QStringLiteral("ori.yaw"), 0.0);
        geo.perpCamera = perpCamera;
        if (!allZero(yaw, pitch, roll)) {
            geo.ypr.reset(yaw, pitch, roll, UnitDegrees);
            geo.opkSelected = false;
        }
    }
}

} // namespace

void writeImage(QXmlStreamWriter& writer, const InputImage& image, const QString& cameraName,
                const ProcCoordConverter& converter)
{
    writeImageIn(writer, image, cameraName, converter.imgCS);
}

InputImage readImage(const QDomElement& element, const QString& workspace)
{
    InputImage image(QString(), QString(), GeoData(), ExifInfo(), kNoCameraId, {});

    const QString path = xml::readValue(element, QStringLiteral("path"), "");
    QString group = xml::readValue(element, QStringLiteral("group"), "");
    image.enabled = xml::readValue(element, QStringLiteral("enabled"), true);
    image.cameraId = xml::readValue(element, QStringLiteral("camera.id"), static_cast<unsigned long>(kNoCameraId));

    if (!group.isEmpty() && group.front() >= QLatin1Char('0') && group.front() <= QLatin1Char('9'))
        group.prepend(QLatin1Char('w'));
    image.group = group;
    image.setPath(resolvePath(path, workspace));

    GeoData& geo = image.geo;
    QString timeText;
    xml::readTagText(element, QStringLiteral("time"), timeText);
    geo.time = time::timeToDouble(timeText, QString());

    geo.gps[1] = xml::readValue(element, QStringLiteral("gps.lat"), 0.0);
    geo.gps[2] = xml::readValue(element, QStringLiteral("gps.lng"), 0.0);
    geo.gps[0] = xml::readValue(element, QStringLiteral("gps.alt"), kNoAltitude);
    geo.xyz.x() = xml::readValue(element, QStringLiteral("xyz.x"), 0.0);
    geo.xyz.y() = xml::readValue(element, QStringLiteral("xyz.y"), 0.0);
    geo.xyz.z() = xml::readValue(element, QStringLiteral("xyz.z"), kNoAltitude);

    geo.accXY = xml::readTag(element, QStringLiteral("accuracyXY"), geo.accXY);
    geo.accZ = xml::readTag(element, QStringLiteral("accuracyZ"), geo.accZ);

    readOrientation(element, geo);

    // Only imageGCP elements are marks; comments and other elements between
    // them are stepped over rather than ending the list or taken as marks.
    for (QDomElement mark = element.firstChildElement(kImageGcp); !mark.isNull();
         mark = mark.nextSiblingElement(kImageGcp)) {
        const double x = xml::readValue(mark, QStringLiteral("x"), 0.0);
        const double y = xml::readValue(mark, QStringLiteral("y"), 0.0);
        const std::uint64_t id = xml::readValue(mark, QStringLiteral("id"), 0ul);
        // The marks files are read by the same rules (importcheck).
        const QString where = QStringLiteral("Image %1, mark of point %2").arg(image.path).arg(id);
        const QString problem = importcheck::markProblem(x, y);
        if (!problem.isEmpty()) {
            importcheck::warnMarkSkipped(where, problem);
            continue;
        }
        const double scale = importcheck::checkedMarkScale(where, xml::readValue(mark, QStringLiteral("scale"), 1.0));
        image.marks[id] = GcpOnImage(id, x, y, scale);
    }
    return image;
}

} // namespace zomra::io
