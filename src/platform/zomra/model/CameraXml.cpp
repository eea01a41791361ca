#include <zomra/model/CameraXml.h>

#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>

#include <stdexcept>

namespace zomra::io {

namespace {

const QString kCamera = QStringLiteral("camera");

void writeNumber(QXmlStreamWriter& w, const QString& name, double v)
{
    xml::writeValue(w, name, text::niceDouble(v));
}

QString joinNumbers(const std::vector<double>& values)
{
    QStringList parts;
    for (double v : values)
        parts << text::niceDouble(v);
    return parts.join(QLatin1Char(' '));
}

QString stretchTypes(const CameraParams& p)
{
    QStringList parts;
    for (int t = 0; t < 64; ++t) {
        const auto type = static_cast<DataType>(t);
        if (!p.usesDynamicHistogramStreching(type))
            continue;
        // A bit that names no data type carries nothing and is not written.
        const QString name = text::toString(type);
        if (!name.startsWith(QLatin1String("Invalid(")))
            parts << name;
    }
    return parts.join(QLatin1Char(' '));
}

// Reads and converts one enumeration attribute; a missing one keeps `def`.
template <class E>
E readEnum(const QDomElement& el, const QString& key, E def)
{
    if (!xml::hasValue(el, key))
        return def;
    return text::fromString<E>(xml::readValue(el, key, QString()));
}

double readNumber(const QDomElement& el, const QString& key, double def)
{
    return xml::readValue(el, key, def);
}

void readBands(const QDomElement& bandsEl, bands_t& bands)
{
    bands = bands_t(xml::readValue(bandsEl, QStringLiteral("name"), QString()));
    for (QDomElement b = bandsEl.firstChildElement(QStringLiteral("band")); !b.isNull();
         b = b.nextSiblingElement(QStringLiteral("band"))) {
        bands.emplace_back(xml::readValue(b, QStringLiteral("name"), QString()),
                           readNumber(b, QStringLiteral("centralWaveLength"), 0.0),
                           readNumber(b, QStringLiteral("width"), 0.0), readNumber(b, QStringLiteral("weight"), 0.0));
    }
}

void readCameraBody(const QDomElement& el, CameraData& cam)
{
    CameraParams& p = cam.params;
    cam.id = xml::readValue(el, QStringLiteral("id"), static_cast<unsigned long>(kNoCameraId));
    p.name = xml::readValue(el, QStringLiteral("name"), QString());
    cam.serial = xml::readValue(el, QStringLiteral("serial"), QString());
    p.source = readEnum(el, QStringLiteral("source"), p.source);
    cam.bandsFromUser = xml::readValue(el, QStringLiteral("bandsFromUser"), cam.bandsFromUser);
    cam.vignettingFromExif = xml::readValue(el, QStringLiteral("vignettingFromExif"), cam.vignettingFromExif);
    cam.distortionFromExif = xml::readValue(el, QStringLiteral("distortionFromExif"), cam.distortionFromExif);

    p.width = xml::readValue(el, QStringLiteral("image.width"), static_cast<unsigned long>(p.width));
    p.height = xml::readValue(el, QStringLiteral("image.height"), static_cast<unsigned long>(p.height));

    p.type = readEnum(el, QStringLiteral("model.type"), p.type);
    p.shutter = readEnum(el, QStringLiteral("model.shutter"), p.shutter);

    p.sensorWidth = readNumber(el, QStringLiteral("sensor.width"), p.sensorWidth);
    p.sensorHeight = readNumber(el, QStringLiteral("sensor.height"), p.sensorHeight);
    p.pixelSize = readNumber(el, QStringLiteral("sensor.pixelSize"), p.pixelSize);

    p.ppx = readNumber(el, QStringLiteral("principalPoint.x"), p.ppx);
    p.ppy = readNumber(el, QStringLiteral("principalPoint.y"), p.ppy);
    p.ppxMm = readNumber(el, QStringLiteral("principalPoint.xMm"), p.ppxMm);
    p.ppyMm = readNumber(el, QStringLiteral("principalPoint.yMm"), p.ppyMm);

    PerspectiveParams& q = p.perspective;
    q.focalLength = readNumber(el, QStringLiteral("perspective.focalLength"), q.focalLength);
    q.focalLengthPx = readNumber(el, QStringLiteral("perspective.focalLengthPx"), q.focalLengthPx);
    q.distortionCount = xml::readValue(el, QStringLiteral("perspective.distortionCount"),
                                       static_cast<unsigned long>(q.distortionCount));
    q.R1 = readNumber(el, QStringLiteral("perspective.R1"), q.R1);
    q.R2 = readNumber(el, QStringLiteral("perspective.R2"), q.R2);
    q.R3 = readNumber(el, QStringLiteral("perspective.R3"), q.R3);
    q.T1 = readNumber(el, QStringLiteral("perspective.T1"), q.T1);
    q.T2 = readNumber(el, QStringLiteral("perspective.T2"), q.T2);

    FisheyeParams& f = p.fisheye;
    f.setDegree(xml::readValue(el, QStringLiteral("fisheye.degree"), f.degree()));
    f.setP0zero(xml::readValue(el, QStringLiteral("fisheye.p0zero"), f.p0zero()));
    f.setc(readNumber(el, QStringLiteral("fisheye.c"), f.c()));
    f.setd(readNumber(el, QStringLiteral("fisheye.d"), f.d()));
    f.sete(readNumber(el, QStringLiteral("fisheye.e"), f.e()));
    f.setf(readNumber(el, QStringLiteral("fisheye.f"), f.f()));
    if (xml::readValue(el, QStringLiteral("fisheye.symAffine"), f.symAffine()))
        f.setSymAffine(true);
    if (xml::hasValue(el, QStringLiteral("fisheye.coefficients"))) {
        const QString list = xml::readValue(el, QStringLiteral("fisheye.coefficients"), QString());
        f.setCoefficients(text::fromStringList<double>(text::tokenize(list, QStringLiteral(" \t\r\n"))));
    }

    p.radiometricCorrection = readEnum(el, QStringLiteral("radiometry.correction"), p.radiometricCorrection);
    if (xml::hasValue(el, QStringLiteral("radiometry.dynamicStretching"))) {
        p.dynamicStretching = 0;
        const QString list = xml::readValue(el, QStringLiteral("radiometry.dynamicStretching"), QString());
        for (const QString& t : text::tokenize(list, QStringLiteral(" \t\r\n")))
            p.setUsesDynamicHistogramStreching(text::fromString<DataType>(t), true);
    }

    for (QDomElement r = el.firstChildElement(QStringLiteral("pixelRange")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("pixelRange"))) {
        PixelRange range;
        range.type = readEnum(r, QStringLiteral("type"), DNone);
        range.min = readNumber(r, QStringLiteral("min"), 0.0);
        range.max = readNumber(r, QStringLiteral("max"), 0.0);
        p.pixelRanges.push_back(range);
    }

    const QDomElement bandsEl = el.firstChildElement(QStringLiteral("bands"));
    if (!bandsEl.isNull())
        readBands(bandsEl, cam.bands);
}

} // namespace

void writeCamera(QXmlStreamWriter& w, const CameraData& cam)
{
    const CameraParams& p = cam.params;
    w.writeStartElement(kCamera);
    xml::writeValue(w, QStringLiteral("id"), static_cast<unsigned long>(cam.id));
    xml::writeValue(w, QStringLiteral("name"), p.name);
    xml::writeValue(w, QStringLiteral("serial"), cam.serial);
    xml::writeValue(w, QStringLiteral("source"), text::toString(p.source));
    xml::writeValue(w, QStringLiteral("bandsFromUser"), cam.bandsFromUser);
    xml::writeValue(w, QStringLiteral("vignettingFromExif"), cam.vignettingFromExif);
    xml::writeValue(w, QStringLiteral("distortionFromExif"), cam.distortionFromExif);

    w.writeStartElement(QStringLiteral("image"));
    xml::writeValue(w, QStringLiteral("width"), static_cast<unsigned long>(p.width));
    xml::writeValue(w, QStringLiteral("height"), static_cast<unsigned long>(p.height));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("model"));
    xml::writeValue(w, QStringLiteral("type"), text::toString(p.type));
    xml::writeValue(w, QStringLiteral("shutter"), text::toString(p.shutter));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("sensor"));
    writeNumber(w, QStringLiteral("width"), p.sensorWidth);
    writeNumber(w, QStringLiteral("height"), p.sensorHeight);
    writeNumber(w, QStringLiteral("pixelSize"), p.pixelSize);
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("principalPoint"));
    writeNumber(w, QStringLiteral("x"), p.ppx);
    writeNumber(w, QStringLiteral("y"), p.ppy);
    writeNumber(w, QStringLiteral("xMm"), p.ppxMm);
    writeNumber(w, QStringLiteral("yMm"), p.ppyMm);
    w.writeEndElement();

    const PerspectiveParams& q = p.perspective;
    w.writeStartElement(QStringLiteral("perspective"));
    writeNumber(w, QStringLiteral("focalLength"), q.focalLength);
    writeNumber(w, QStringLiteral("focalLengthPx"), q.focalLengthPx);
    xml::writeValue(w, QStringLiteral("distortionCount"), static_cast<unsigned long>(q.distortionCount));
    writeNumber(w, QStringLiteral("R1"), q.R1);
    writeNumber(w, QStringLiteral("R2"), q.R2);
    writeNumber(w, QStringLiteral("R3"), q.R3);
    writeNumber(w, QStringLiteral("T1"), q.T1);
    writeNumber(w, QStringLiteral("T2"), q.T2);
    w.writeEndElement();

    const FisheyeParams& f = p.fisheye;
    w.writeStartElement(QStringLiteral("fisheye"));
    xml::writeValue(w, QStringLiteral("degree"), f.degree());
    xml::writeValue(w, QStringLiteral("p0zero"), f.p0zero());
    xml::writeValue(w, QStringLiteral("symAffine"), f.symAffine());
    writeNumber(w, QStringLiteral("c"), f.c());
    writeNumber(w, QStringLiteral("d"), f.d());
    writeNumber(w, QStringLiteral("e"), f.e());
    writeNumber(w, QStringLiteral("f"), f.f());
    xml::writeValue(w, QStringLiteral("coefficients"), joinNumbers(f.coefficients()));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("radiometry"));
    xml::writeValue(w, QStringLiteral("correction"), text::toString(p.radiometricCorrection));
    xml::writeValue(w, QStringLiteral("dynamicStretching"), stretchTypes(p));
    w.writeEndElement();

    for (const PixelRange& r : p.pixelRanges) {
        w.writeStartElement(QStringLiteral("pixelRange"));
        xml::writeValue(w, QStringLiteral("type"), text::toString(r.type));
        writeNumber(w, QStringLiteral("min"), r.min);
        writeNumber(w, QStringLiteral("max"), r.max);
        w.writeEndElement();
    }

    cam.bands.saveXML(w);
    w.writeEndElement();
}

CameraData readCamera(const QDomElement& element, unsigned long version)
{
    const QString name = xml::readValue(element, QStringLiteral("name"), QString());
    if (version > kCameraModelVersion)
        throw std::runtime_error(QStringLiteral("Camera model '%1': format version %2 is newer than %3")
                                     .arg(name)
                                     .arg(version)
                                     .arg(kCameraModelVersion)
                                     .toStdString());
    CameraData cam;
    try {
        readCameraBody(element, cam);
    } catch (const std::exception& e) {
        throw std::runtime_error(QStringLiteral("Camera model '%1': ").arg(name).toStdString() + e.what());
    }
    return cam;
}

} // namespace zomra::io
