// Reading and writing of the project file; the members of Param that touch
// it. The format is described in ProjectFile.h.

#include "libzomra/io/zomra_project_file.h"

#include "libzomra/io/zomra_gcp_xml.h"
#include "libzomra/io/zomra_image_xml.h"
#include "libzomra/io/zomra_index_elements_xml.h"
#include "libzomra/io/zomra_processing_area_xml.h"
#include "libzomra/io/zomra_rig_xml.h"
#include "libzomra/io/user_object_xml.h"
#include "libzomra/params/zomra_param_p.h"

#include <zomra/log/Log.h>
#include <zomra/math/RigidTransform3D.h>
#include <zomra/math/RotationMatrix.h>
#include <zomra/model/CameraXml.h>
#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>

#include <QCoreApplication>
#include <QDomNode>
#include <QHash>
#include <QSaveFile>

#include <exception>
#include <stdexcept>
#include <utility>

namespace zomra {

namespace impl {

void writeVertSystemDef(QXmlStreamWriter& w, const QString& name, const geo::VerticalDef& def)
{
    w.writeStartElement(name);
    xml::writeValue(w, QStringLiteral("model"), text::toString(def.ref));
    if (def.ref == geo::AltGeoidHeight)
        xml::writeValue(w, QStringLiteral("geoidHeight"), QString::number(def.height, 'g', 6));
    w.writeEndElement();
}

geo::VerticalDef readVertSystemDef(const QDomElement& element, const QString& name)
{
    geo::VerticalDef def;
    const QString modelKey = name + QStringLiteral(".model");
    // A missing model keeps the default reference; only a text that is there
    // and names nothing is an error (it would silently change heights).
    if (xml::hasValue(element, modelKey))
        def.ref = text::fromString<geo::AltReference>(xml::readValue(element, modelKey, ""));
    def.height = 0.0;
    const QString heightKey = name + QStringLiteral(".geoidHeight");
    if (xml::hasValue(element, heightKey))
        def.height = xml::readValue(element, heightKey, 0.0);
    return def;
}

} // namespace impl

namespace io {

void writeProcessingOptions(QXmlStreamWriter& w, const ProcessingOptions& options, bool advanced)
{
    options.initial.save(w, advanced);
    options.dense.save(w);
    options.ortho.save(w, advanced);
    // The index writer takes "only enabled formulas": the project file keeps
    // disabled formulas too, a template carries only the ones it turns on.
    options.index.save(w, !advanced);
}

void readProcessingOptions(const QDomElement& parent, ProcessingOptions& options)
{
    options.initial.load(parent);
    options.dense.load(parent);
    options.ortho.load(parent);
    options.index.load(parent);
}

} // namespace io

namespace {

const char* const kDisabledOutCs = "DISABLED_OUT_CS";

QString str(const char* s)
{
    return QString::fromLatin1(s);
}

// Every direct child element named `name`, in document order. Comments,
// processing instructions and elements of other names are passed over, so a
// hand-edited file keeps every entry after such a node.
template <class F>
void forEachChild(const QDomElement& parent, const QString& name, F&& visit)
{
    for (QDomElement e = parent.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name))
        visit(e);
}

// --- writing -------------------------------------------------------------------

void writeSystemDefElement(QXmlStreamWriter& w, const QString& name, const QString& wkt,
                           const geo::VerticalDef& vertDef)
{
    w.writeStartElement(name);
    xml::writeTag(w, QStringLiteral("WKT"), wkt);
    impl::writeVertSystemDef(w, QStringLiteral("verticalDef"), vertDef);
    w.writeEndElement();
}

void writeSiteCalibration(QXmlStreamWriter& w, const geo::SiteCalibration& calibration)
{
    const geo::SystemDef def = calibration.projCS().def();
    const RigidTransform3D& t = calibration.transf();
    // Euler angles in radians: what RotationMatrix(rotX, rotY, rotZ) takes back.
    const Eigen::RowVector3d angles = t.R.eulerAngles();
    w.writeStartElement(QStringLiteral("siteCalibration"));
    xml::writeTag(w, QStringLiteral("wkt"), def.wkt);
    impl::writeVertSystemDef(w, QStringLiteral("verticalDef"), def.vertDef);
    w.writeStartElement(QStringLiteral("transform"));
    xml::writeValue(w, QStringLiteral("transX"), t.t.x(), 10);
    xml::writeValue(w, QStringLiteral("transY"), t.t.y(), 10);
    xml::writeValue(w, QStringLiteral("transZ"), t.t.z(), 10);
    xml::writeValue(w, QStringLiteral("rotX"), angles(0), 10);
    xml::writeValue(w, QStringLiteral("rotY"), angles(1), 10);
    xml::writeValue(w, QStringLiteral("rotZ"), angles(2), 10);
    xml::writeValue(w, QStringLiteral("scale"), t.s, 10);
    w.writeEndElement();
    w.writeEndElement();
}

void writeCoordSystems(QXmlStreamWriter& w, const Inputs& inputs, const geo::SystemDef& outCSDef)
{
    w.writeStartElement(QStringLiteral("coordinateSystems"));
    xml::writeTag(w, QStringLiteral("southingWesting"), !geo::falseSouthOriented());
    if (inputs.outCS.isArbitraryCS() && inputs.siteCalibration.enabled())
        writeSiteCalibration(w, inputs.siteCalibration);
    const QString outWkt = outCSDef.wkt == QLatin1String(kDisabledOutCs) ? str(kDisabledOutCs) : inputs.outCS.wkt();
    writeSystemDefElement(w, QStringLiteral("output"), outWkt, inputs.outCS.vertDef());
    writeSystemDefElement(w, QStringLiteral("gcp"), inputs.gcpCS.wkt(), inputs.gcpCS.vertDef());
    writeSystemDefElement(w, QStringLiteral("image"), inputs.imgCS.wkt(), inputs.imgCS.vertDef());
    w.writeEndElement();
}

void writeInputs(QXmlStreamWriter& w, const Inputs& inputs, const IndexParams& index,
                 const std::shared_ptr<RegionOfInterest>& roi, const geo::SystemDef& outCSDef)
{
    w.writeStartElement(QStringLiteral("inputs"));

    w.writeStartElement(QStringLiteral("cameras"));
    for (const auto& entry : inputs.cameras)
        io::writeCamera(w, entry.second);
    for (const Rig& rig : inputs.rigs)
        io::writeRig(w, rig);
    w.writeEndElement();

    writeCoordSystems(w, inputs, outCSDef);

    w.writeStartElement(QStringLiteral("gcps"));
    for (const auto& entry : inputs.gcps)
        io::writeGcp(w, entry.second, inputs);
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("images"));
    for (std::uint64_t i = 0; i < inputs.images.size(); ++i)
        io::writeImage(w, inputs.images[i], inputs.camera(i).name(), inputs);
    w.writeEndElement();

    // An area of fewer than three distinct corners encloses nothing and would
    // not read back as the same ring: it is left out.
    if (roi && io::distinctVertexCount(roi->roi()) >= 3) {
        w.writeStartElement(QStringLiteral("processingArea"));
        io::saveRoi(w, roi->roi(), roi);
        w.writeEndElement();
    }

    io::writeOrthoRegions(w, index.regions);
    io::writeIndexClasses(w, index.rangeInfos);
    io::saveUserObjects(w, inputs.objects);

    w.writeEndElement();
}

void writeSoftware(QXmlStreamWriter& w, const QString& projectVersion)
{
    w.writeStartElement(QStringLiteral("software"));
    xml::writeTag(w, QStringLiteral("projectVersion"), projectVersion);
    xml::writeTag(w, QStringLiteral("zrdVersion"), QString::number(io::kZrdVersion));
    xml::writeTag(w, QStringLiteral("cameraModelVersion"), static_cast<int>(io::kProjectCameraModelVersion));
    w.writeEndElement();
}

void prepareWriter(QXmlStreamWriter& w)
{
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1); // one tab per level
}

// --- reading -------------------------------------------------------------------

using CameraNameTable = QHash<QString, unsigned long>;

void readCameras(const QDomElement& inputsEl, Inputs& inputs, CameraNameTable& table)
{
    const QDomElement camerasEl = inputsEl.firstChildElement(QStringLiteral("cameras"));
    forEachChild(camerasEl, QStringLiteral("camera"), [&](const QDomElement& e) {
        const CameraData camera = io::readCamera(e, io::kProjectCameraModelVersion);
        table.insert(camera.name(), static_cast<unsigned long>(inputs.addCamera(camera)));
    });
    forEachChild(camerasEl, QStringLiteral("rig"), [&](const QDomElement& e) {
        inputs.addCameraRig(io::readRig(e, io::kProjectCameraModelVersion));
    });
}

bool readSiteCalibration(const QDomElement& section, Inputs& inputs)
{
    const QDomElement siteEl = section.firstChildElement(QStringLiteral("siteCalibration"));
    if (siteEl.isNull())
        return false;
    geo::SiteCalibration calibration;
    geo::SystemDef def(QStringLiteral("WGS84"), geo::VerticalDef(), -1, -1);
    def.setWkt(xml::readTag(siteEl, QStringLiteral("wkt"), ""));
    def.vertDef = impl::readVertSystemDef(siteEl, QStringLiteral("verticalDef"));

    const QString tr = QStringLiteral("transform.");
    const double scale = xml::readValue(siteEl, tr + QStringLiteral("scale"), 1.0);
    const Eigen::Vector3d translation(xml::readValue(siteEl, tr + QStringLiteral("transX"), 0.0),
                                      xml::readValue(siteEl, tr + QStringLiteral("transY"), 0.0),
                                      xml::readValue(siteEl, tr + QStringLiteral("transZ"), 0.0));
    const RotationMatrix rotation(xml::readValue(siteEl, tr + QStringLiteral("rotX"), 0.0),
                                  xml::readValue(siteEl, tr + QStringLiteral("rotY"), 0.0),
                                  xml::readValue(siteEl, tr + QStringLiteral("rotZ"), 0.0));
    const RigidTransform3D transform(rotation, translation, scale);
    if (!transform.identity())
        calibration.set(def, transform);
    inputs.setSiteCalibration(calibration);
    return true;
}

void readSystemDef(const QDomElement& section, const QString& name, geo::SystemDef& def)
{
    const QDomElement el = section.firstChildElement(name);
    const QString wkt = xml::readTag(el, QStringLiteral("WKT"), "");
    if (!wkt.isEmpty())
        def.setWkt(wkt);
    def.vertDef = impl::readVertSystemDef(el, QStringLiteral("verticalDef"));
}

void readCoordSystems(const QDomElement& inputsEl, Inputs& inputs, geo::SystemDef& outCSDef)
{
    const QDomElement section = inputsEl.firstChildElement(QStringLiteral("coordinateSystems"));
    geo::setFalseSouthOriented(!xml::readTag(section, QStringLiteral("southingWesting"), true));
    readSiteCalibration(section, inputs);

    geo::SystemDef gcpDef(QString(), geo::VerticalDef(), -1, -1);
    geo::SystemDef imageDef(QString(), geo::VerticalDef(), -1, -1);
    readSystemDef(section, QStringLiteral("output"), outCSDef);
    readSystemDef(section, QStringLiteral("gcp"), gcpDef);
    readSystemDef(section, QStringLiteral("image"), imageDef);

    imageDef.validateArbitraryWkt();
    gcpDef.validateArbitraryWkt();
    outCSDef.validateArbitraryWkt();
    inputs.setProcConv(imageDef, gcpDef, outCSDef);
}

void readGcps(const QDomElement& inputsEl, Inputs& inputs)
{
    forEachChild(inputsEl.firstChildElement(QStringLiteral("gcps")), QStringLiteral("GCP"),
                 [&](const QDomElement& e) { inputs.addGCP(io::readGcp(e)); });
}

// Resolves the camera model of an image whose element is `element`; cameraId
// is the id read from camera.id (kNoCameraId when absent).
void readImageCamera(const QDomElement& element, std::uint64_t& cameraId, Inputs& inputs, CameraNameTable& table)
{
    if (cameraId != kNoCameraId && inputs.cameras.contains(cameraId))
        return;
    const QString name = xml::readValue(element, QStringLiteral("camera.name"), "none");
    if (cameraId == kNoCameraId) {
        const auto it = table.constFind(name);
        if (it != table.constEnd()) {
            cameraId = it.value();
            return;
        }
    }
    CameraData record;
    if (name != QLatin1String("none"))
        record.setName(name);
    if (cameraId != kNoCameraId)
        record.id = cameraId;
    cameraId = inputs.addCamera(record);
    table.insert(name, static_cast<unsigned long>(cameraId));
}

void readImages(const QDomElement& inputsEl, const QString& workspace, Inputs& inputs, CameraNameTable& table)
{
    Inputs::ImageAppender appender(inputs);
    forEachChild(inputsEl.firstChildElement(QStringLiteral("images")), QStringLiteral("image"),
                 [&](const QDomElement& e) {
                     InputImage image = io::readImage(e, workspace);
                     readImageCamera(e, image.cameraId, inputs, table);
                     const std::string name = image.fileName.toStdString();
                     if (!appender.add(std::move(image)))
                         throw std::runtime_error("Error adding duplicated image: " + name);
                 });
}

void readProcessingArea(const QDomElement& inputsEl, std::shared_ptr<RegionOfInterest>& roi, bool& needsConversion)
{
    const QDomElement areaEl = inputsEl.firstChildElement(QStringLiteral("processingArea"));
    if (areaEl.isNull())
        return;
    needsConversion = false;
    RegionOfInterest::Ring ring;
    double zMin = 0.0;
    double zMax = 0.0;
    io::loadRoi(areaEl, ring, zMin, zMax, &needsConversion);
    auto area = std::make_shared<RegionOfInterest>(QCoreApplication::translate("QObject", "Processing Area"), ring);
    area->setAltMin(zMin);
    area->setAltMax(zMax);
    roi = std::move(area);
}

} // namespace

// --- Param members -------------------------------------------------------------

void Param::saveInformation(QXmlStreamWriter& w) const
{
    writeSoftware(w, m_d->project.projectVersion);
}

namespace {

void writeDocument(QXmlStreamWriter& w, const Param& param)
{
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("velkad"));
    param.saveInformation(w);
    w.writeStartElement(QStringLiteral("options"));
    io::writeProcessingOptions(w, param.processingOptions(), true);
    w.writeEndElement();
    writeInputs(w, param.inputs(), param.index(), param.roi(), param.outCSDef());
    w.writeEndElement();
    w.writeEndDocument();
}

} // namespace

void Param::saveToString(QString& out) const
{
    out.clear();
    QString text;
    QXmlStreamWriter w(&text);
    prepareWriter(w);
    try {
        writeDocument(w, *this);
    } catch (const std::exception& e) {
        // A value without a text form: hand back nothing rather than a
        // document cut off in the middle.
        log_error() << "Error writing the project: " << e.what();
        return;
    }
    out = text;
}

bool Param::saveToFile(const QString& path) const
{
    // The new document goes to a temporary file beside the target, which
    // replaces the target only once it is complete: a failure at any point
    // leaves the previous project file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        log_error() << "Cannot open the project file for writing: " << path << ": " << file.errorString();
        return false;
    }
    QXmlStreamWriter w(&file);
    prepareWriter(w);
    try {
        writeDocument(w, *this);
    } catch (const std::exception& e) {
        log_error() << "Error writing the project file " << path << ": " << e.what();
        file.cancelWriting();
        return false;
    }
    if (w.hasError()) {
        log_error() << "Error writing the project file " << path << ": " << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        log_error() << "Error writing the project file " << path << ": " << file.errorString();
        return false;
    }
    return true;
}

bool Param::loadFromFile()
{
    QDomDocument doc;
    QString error;
    if (!xml::domFromFile(path(), doc, &error)) {
        log_debug() << "Cannot read the project file " << path() << ": " << error;
        return false;
    }
    return parseDomDocument(doc);
}

bool Param::loadFromFile(const QString& path)
{
    setProjectFile(path);
    return loadFromFile();
}

bool Param::parseDomDocument(const QDomDocument& doc)
{
    Pimpl& d = *m_d;
    d.inputs.clear();
    d.roi.reset();
    d.outCSDef.clear();
    geo::setFalseSouthOriented(false);

    const QDomNode declaration = doc.firstChild();
    if (declaration.isNull() || declaration.nodeName() != QLatin1String("xml"))
        return false;
    const QDomNode rootNode = declaration.nextSibling();
    if (!rootNode.isElement() || rootNode.nodeName() != QLatin1String("velkad"))
        return false;
    const QDomElement root = rootNode.toElement();

    try {
        xml::readTagText(root.firstChildElement(QStringLiteral("software")), QStringLiteral("projectVersion"),
                         d.project.projectVersion);

        const QDomElement inputsEl = root.firstChildElement(QStringLiteral("inputs"));
        CameraNameTable table;
        readCameras(inputsEl, d.inputs, table);
        readCoordSystems(inputsEl, d.inputs, d.outCSDef);
        readGcps(inputsEl, d.inputs);
        readImages(inputsEl, d.project.workspace, d.inputs, table);
        readProcessingArea(inputsEl, d.roi, d.project.needsRoiConvertion);
        d.options.index.regions = io::readOrthoRegions(inputsEl.firstChildElement(QStringLiteral("indexRegions")));
        d.options.index.rangeInfos =
            io::readIndexClasses(inputsEl.firstChildElement(QStringLiteral("indexClasses")));
        io::loadUserObjects(inputsEl.firstChildElement(QStringLiteral("objects")), d.inputs.objects);

        const QDomElement optionsEl = root.firstChildElement(QStringLiteral("options"));
        if (!optionsEl.isNull()) {
            io::readProcessingOptions(optionsEl, d.options);
            xml::readTagText(optionsEl, QStringLiteral("loadTemplate"), d.project.templateToLoad);
        }
    } catch (const std::exception& e) {
        log_error() << "Error during zrd loading: " << e.what();
        return false;
    }

    d.inputs.validateCamerasFromApp();
    d.inputs.updateImageGeotags();
    return true;
}

} // namespace zomra
