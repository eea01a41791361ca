#include "libzomra/io/zomra_gcp_xml.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"

#include <zomra/geo/CoordSystem.h>
#include <zomra/xml/Xml.h>

namespace zomra::io {

namespace {

constexpr int kCoordinatePrecision = 10;
constexpr int kAccuracyPrecision = 9;

void writeGcpIn(QXmlStreamWriter& writer, const Gcp& gcp, const geo::CoordSystem& cs)
{
    const bool convertible = cs.convertable();
    const bool wgs84 = cs.isWGS84();

    // The WGS84 fields hold (altitude, latitude, longitude). In a WGS84
    // system the position itself is (latitude, longitude, altitude).
    double alt = 0.0, lat = 0.0, lng = 0.0;
    if (convertible) {
        alt = gcp.position.z();
        lat = wgs84 ? gcp.position.x() : gcp.wgs84Position[1];
        lng = wgs84 ? gcp.position.y() : gcp.wgs84Position[2];
    }
    const Eigen::Vector3d xyz = wgs84 ? Eigen::Vector3d::Zero() : gcp.position;

    writer.writeStartElement(QStringLiteral("GCP"));
    xml::writeValue(writer, QStringLiteral("label"), gcp.label);
    xml::writeValue(writer, QStringLiteral("alt"), alt, kCoordinatePrecision);
    xml::writeValue(writer, QStringLiteral("lat"), lat, kCoordinatePrecision);
    xml::writeValue(writer, QStringLiteral("lng"), lng, kCoordinatePrecision);
    xml::writeValue(writer, QStringLiteral("x"), xyz.x(), kCoordinatePrecision);
    xml::writeValue(writer, QStringLiteral("y"), xyz.y(), kCoordinatePrecision);
    xml::writeValue(writer, QStringLiteral("z"), xyz.z(), kCoordinatePrecision);
    xml::writeValue(writer, QStringLiteral("tiePoint3D"), gcp.explicit3dPosition);
    xml::writeValue(writer, QStringLiteral("id"), static_cast<unsigned long>(gcp.id));
    xml::writeValue(writer, QStringLiteral("accuracyXY"), gcp.accuracyXY, kAccuracyPrecision);
    xml::writeValue(writer, QStringLiteral("accuracyZ"), gcp.accuracyZ, kAccuracyPrecision);
    xml::writeValue(writer, QStringLiteral("type"), text::toString(gcp.type));
    writer.writeEndElement();
}

} // namespace

void writeGcp(QXmlStreamWriter& writer, const Gcp& gcp, const ProcCoordConverter& converter)
{
    writeGcpIn(writer, gcp, converter.gcpCS);
}

Gcp readGcp(const QDomElement& element)
{
    Gcp gcp(QString(), Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), GCP_3D, 0.02, 0.02, 0);

    gcp.label = xml::readValue(element, QStringLiteral("label"), "none");
    gcp.wgs84Position[0] = xml::readValue(element, QStringLiteral("alt"), 0.0);
    gcp.wgs84Position[1] = xml::readValue(element, QStringLiteral("lat"), 0.0);
    gcp.wgs84Position[2] = xml::readValue(element, QStringLiteral("lng"), 0.0);
    gcp.position.x() = xml::readValue(element, QStringLiteral("x"), 0.0);
    gcp.position.y() = xml::readValue(element, QStringLiteral("y"), 0.0);
    gcp.position.z() = xml::readValue(element, QStringLiteral("z"), 0.0);
    gcp.explicit3dPosition = xml::readValue(element, QStringLiteral("tiePoint3D"), false);
    gcp.id = xml::readValue(element, QStringLiteral("id"), 0ul);
    gcp.accuracyXY = xml::readValue(element, QStringLiteral("accuracyXY"), gcp.accuracyXY);
    gcp.accuracyZ = xml::readValue(element, QStringLiteral("accuracyZ"), gcp.accuracyZ);
    gcp.type = text::fromString<GCPType>(
        xml::readValue(element, QStringLiteral("type"), text::toString(gcp.type)));
    return gcp;
}

} // namespace zomra::io
