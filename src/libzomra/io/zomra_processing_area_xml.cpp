#include "libzomra/io/zomra_processing_area_xml.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"

#include <zomra/log/Log.h>
#include <zomra/xml/Xml.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace zomra::io {

namespace {

bool sameCoordinate(double a, double b)
{
    if (a == b)
        return true;
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    return std::abs(a - b) <= DBL_EPSILON * std::max({1.0, std::abs(a), std::abs(b)});
}

bool samePoint(const Eigen::Vector2d& p, const Eigen::Vector2d& q)
{
    return sameCoordinate(p.x(), q.x()) && sameCoordinate(p.y(), q.y());
}

} // namespace

void correctClockwiseRing(Ring& ring)
{
    if (ring.size() >= 3 && !samePoint(ring.front(), ring.back()))
        ring.push_back(ring.front());
    if (ring.size() > 3) {
        double twiceArea = 0.0;
        for (std::size_t i = 1; i < ring.size(); ++i)
            twiceArea += ring[i - 1].y() * ring[i].x() - ring[i - 1].x() * ring[i].y();
        if (twiceArea < 0.0)
            std::reverse(ring.begin(), ring.end());
    }
}

std::size_t distinctVertexCount(const Ring& polygon)
{
    std::size_t n = polygon.size();
    if (n >= 2 && samePoint(polygon.front(), polygon.back()))
        --n;
    std::vector<Eigen::Vector2d> seen;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = polygon[i];
        if (std::none_of(seen.begin(), seen.end(), [&p](const Eigen::Vector2d& q) { return samePoint(p, q); }))
            seen.push_back(p);
    }
    return seen.size();
}

void saveRoi(QXmlStreamWriter& writer, const Ring& polygon, std::shared_ptr<RegionOfInterest> roi)
{
    Ring ring = polygon;
    correctClockwiseRing(ring);
    // A closed ring ends with the repeat of its first vertex: every point but
    // the last is a distinct vertex.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        writer.writeStartElement(QStringLiteral("geoCoord2D"));
        xml::writeValue(writer, QStringLiteral("x"), ring[i].x(), 9);
        xml::writeValue(writer, QStringLiteral("y"), ring[i].y(), 9);
        writer.writeEndElement();
    }
    if (roi && roi->altMin() != DBL_MAX && roi->altMax() != -DBL_MAX) {
        writer.writeStartElement(QStringLiteral("z"));
        xml::writeValue(writer, QStringLiteral("zMin"), roi->altMin(), 10);
        xml::writeValue(writer, QStringLiteral("zMax"), roi->altMax(), 10);
        writer.writeEndElement();
    }
}

void loadRoi(const QDomElement& element, Ring& polygon, double& zMin, double& zMax, bool* geographic)
{
    polygon.clear();
    zMin = DBL_MAX;
    zMax = -DBL_MAX;
    if (geographic)
        *geographic = false;

    const QString lat = QStringLiteral("lat");
    const QString lon = QStringLiteral("lon");
    for (QDomElement v = element.firstChildElement(QStringLiteral("geoCoord2D")); !v.isNull();
         v = v.nextSiblingElement(QStringLiteral("geoCoord2D"))) {
        if (geographic && xml::hasValue(v, lat)) {
            const QString lonKey = xml::hasValue(v, lon) ? lon : QStringLiteral("lng");
            polygon.emplace_back(xml::readValue(v, lonKey, 0.0), xml::readValue(v, lat, 0.0));
            *geographic = true;
        } else {
            polygon.emplace_back(xml::readValue(v, QStringLiteral("x"), 0.0), xml::readValue(v, QStringLiteral("y"), 0.0));
        }
    }

    const QDomElement z = element.firstChildElement(QStringLiteral("z"));
    if (!z.isNull()) {
        zMin = xml::readValue(z, QStringLiteral("zMin"), zMin);
        zMax = xml::readValue(z, QStringLiteral("zMax"), zMax);
    }
}

bool areaVertexToOutput(const ProcCoordConverter& converter, double latitude, double longitude,
                        Eigen::Vector2d& out)
{
    Eigen::Vector3d converted = Eigen::Vector3d::Zero();
    if (!converter.wgs842out(Eigen::Vector3d(0.0, latitude, longitude), converted) ||
        !std::isfinite(converted.x()) || !std::isfinite(converted.y())) {
        log_warning() << "Failed to convert the processing area to output coordinate system";
        return false;
    }
    out = converted.head<2>();
    return true;
}

bool convertRoiToOutput(const ProcCoordConverter& converter, std::shared_ptr<RegionOfInterest>& area)
{
    if (!area)
        return true;
    Ring converted;
    converted.reserve(area->roi().size());
    for (const Eigen::Vector2d& lonLat : area->roi()) {
        Eigen::Vector2d out;
        if (!areaVertexToOutput(converter, lonLat.y(), lonLat.x(), out)) {
            area.reset();
            return false;
        }
        converted.push_back(out);
    }
    // A new object replaces the pointer: others may share the old one.
    auto replacement = area->clone();
    replacement->setRoi(converted);
    area = replacement;
    return true;
}

} // namespace zomra::io
