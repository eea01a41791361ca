#include "libzomra/io/zomra_index_elements_xml.h"

#include "libzomra/io/zomra_processing_area_xml.h"

#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>

namespace zomra::io {

namespace {

Ring toRing(const OrthoRegion::Ring& polygon)
{
    Ring ring;
    ring.reserve(polygon.size());
    for (const auto& p : polygon)
        ring.emplace_back(p.x, p.y);
    return ring;
}

OrthoRegion::Ring fromRing(const Ring& ring)
{
    OrthoRegion::Ring polygon;
    polygon.reserve(ring.size());
    for (const auto& p : ring)
        polygon.push_back({p.x(), p.y()});
    return polygon;
}

} // namespace

void writeOrthoRegions(QXmlStreamWriter& writer, const std::vector<OrthoRegion>& regions)
{
    writer.writeStartElement(QStringLiteral("indexRegions"));
    for (const OrthoRegion& region : regions) {
        writer.writeStartElement(QStringLiteral("region"));
        xml::writeValue(writer, QStringLiteral("name"), region.name());
        for (const auto& polygon : region.polygons()) {
            Ring ring = toRing(polygon);
            // A ring closed on its first point has one vertex less than its
            // point count: (A, B, A) encloses nothing and would be written as
            // A alone. Such polygons are left out.
            if (distinctVertexCount(ring) < 3)
                continue;
            if (ring.front() == ring.back())
                ring.pop_back();
            writer.writeStartElement(QStringLiteral("poly"));
            saveRoi(writer, ring, nullptr);
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

std::vector<OrthoRegion> readOrthoRegions(const QDomElement& element)
{
    std::vector<OrthoRegion> regions;
    if (element.tagName() != QLatin1String("indexRegions"))
        return regions;
    // Named children only: a comment between regions must not end the list,
    // and an element of another name is not a region.
    for (QDomElement r = element.firstChildElement(QStringLiteral("region")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("region"))) {
        const QString name = xml::readValue(r, QStringLiteral("name"), "Unnamed");
        OrthoRegion::Polygons polygons;
        for (QDomElement p = r.firstChildElement(QStringLiteral("poly")); !p.isNull();
             p = p.nextSiblingElement(QStringLiteral("poly"))) {
            Ring ring;
            double zMin = 0, zMax = 0;
            loadRoi(p, ring, zMin, zMax, nullptr);
            correctClockwiseRing(ring);
            polygons.push_back(fromRing(ring));
        }
        regions.emplace_back(name, polygons);
    }
    return regions;
}

void writeIndexClasses(QXmlStreamWriter& writer, const std::vector<zomrf::RangeInfo>& infos)
{
    writer.writeStartElement(QStringLiteral("indexClasses"));
    for (const zomrf::RangeInfo& info : infos) {
        if (info.isDefault())
            continue;
        writer.writeStartElement(QStringLiteral("classInfo"));
        xml::writeValue(writer, QStringLiteral("indexName"), info.indexName());
        xml::writeValue(writer, QStringLiteral("regionName"), info.regionName());
        xml::writeValue(writer, QStringLiteral("colorMapping"), text::toString(info.colorMapping()));
        xml::writeValue(writer, QStringLiteral("palette"), text::toString(info.palette()));
        xml::writeValue(writer, QStringLiteral("paletteInvert"), info.paletteInvert());
        xml::writeValue(writer, QStringLiteral("useMinMax"), info.useMinMax());
        xml::writeValue(writer, QStringLiteral("min"), info.min(), 10);
        xml::writeValue(writer, QStringLiteral("max"), info.max(), 10);
        const auto& rates = info.rates();
        for (int i = 0; i < info.comments().size(); ++i) {
            writer.writeStartElement(QStringLiteral("class"));
            const auto at = static_cast<std::size_t>(i);
            xml::writeValue(writer, QStringLiteral("rate"), at < rates.size() ? rates[at] : 0.0, 10);
            xml::writeValue(writer, QStringLiteral("comment"), info.comments().at(i));
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

std::vector<zomrf::RangeInfo> readIndexClasses(const QDomElement& element)
{
    std::vector<zomrf::RangeInfo> infos;
    for (QDomElement c = element.firstChildElement(QStringLiteral("classInfo")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("classInfo"))) {
        zomrf::RangeInfo info(QString(), QString(), 0);
        info.setIndexName(xml::readValue(c, QStringLiteral("indexName"), ""));
        info.setRegionName(xml::readValue(c, QStringLiteral("regionName"), ""));
        info.setColorMapping(
            text::fromString<SplitMode>(xml::readValue(c, QStringLiteral("colorMapping"), "EqualArea")));
        info.setPalette(text::fromString<cmap::Palette>(xml::readValue(c, QStringLiteral("palette"), "RdYlGn")));
        info.setPaletteInvert(xml::readValue(c, QStringLiteral("paletteInvert"), false));
        info.setUseMinMax(xml::readValue(c, QStringLiteral("useMinMax"), false));
        const double max = xml::readValue(c, QStringLiteral("max"), 0.0);
        const double min = xml::readValue(c, QStringLiteral("min"), 0.0);
        info.setRange(min, max);
        for (QDomElement k = c.firstChildElement(QStringLiteral("class")); !k.isNull();
             k = k.nextSiblingElement(QStringLiteral("class")))
            info.addRange(xml::readValue(k, QStringLiteral("rate"), -1.0), xml::readValue(k, QStringLiteral("comment"), ""));
        infos.push_back(info);
    }
    return infos;
}

} // namespace zomra::io
