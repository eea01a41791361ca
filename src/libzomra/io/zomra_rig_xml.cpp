#include "libzomra/io/zomra_rig_xml.h"

#include <zomra/log/Log.h>
#include <zomra/xml/Xml.h>

#include <stdexcept>

namespace zomra::io {

namespace {

constexpr int kPrecision = 10;
// Oldest camera-model version whose rig elements carry adjustRefCamera, and
// newest whose processing modes use the older texts.
constexpr unsigned long kFirstVersionWithAdjustRef = 17;
constexpr unsigned long kLastVersionWithOldModes = 12;

const QString kCamera = QStringLiteral("camera");

QString storedDetectionString(const Rig& rig, const RigCameraAttr& camera)
{
    return rig.cameraDetection == RigDetectionMetadata ? QString() : camera.detectionString;
}

} // namespace

void writeRigSecondaryRotation(QXmlStreamWriter& writer, const Eigen::Vector3d& rotation)
{
    xml::writeValue(writer, QStringLiteral("rotX"), rotation.x(), kPrecision);
    xml::writeValue(writer, QStringLiteral("rotY"), rotation.y(), kPrecision);
    xml::writeValue(writer, QStringLiteral("rotZ"), rotation.z(), kPrecision);
}

void writeRigSecondaryRelatives(QXmlStreamWriter& writer, const Eigen::Vector3d& rotation,
                                const Eigen::Vector3d& translation)
{
    writeRigSecondaryRotation(writer, rotation);
    xml::writeValue(writer, QStringLiteral("translX"), translation.x(), kPrecision);
    xml::writeValue(writer, QStringLiteral("translY"), translation.y(), kPrecision);
    xml::writeValue(writer, QStringLiteral("translZ"), translation.z(), kPrecision);
}

void writeRigSecondaryRelatives(QXmlStreamWriter& writer, const SecRigCamera<RigCameraAttr>& camera)
{
    const rig_relatives_t& r = camera.relatives;
    writeRigSecondaryRelatives(writer, Eigen::Vector3d(r.rotX, r.rotY, r.rotZ),
                               Eigen::Vector3d(r.translX, r.translY, r.translZ));
    xml::writeValue(writer, QStringLiteral("tolRotX"), r.tolRotX, kPrecision);
    xml::writeValue(writer, QStringLiteral("tolRotY"), r.tolRotY, kPrecision);
    xml::writeValue(writer, QStringLiteral("tolRotZ"), r.tolRotZ, kPrecision);
    xml::writeValue(writer, QStringLiteral("tolTranslX"), r.tolTranslX, kPrecision);
    xml::writeValue(writer, QStringLiteral("tolTranslY"), r.tolTranslY, kPrecision);
    xml::writeValue(writer, QStringLiteral("tolTranslZ"), r.tolTranslZ, kPrecision);
}

void writeRig(QXmlStreamWriter& writer, const Rig& rig)
{
    writer.writeStartElement(QStringLiteral("rig"));
    xml::writeValue(writer, QStringLiteral("name"), rig.name);

    writer.writeStartElement(QStringLiteral("processing"));
    xml::writeValue(writer, QStringLiteral("mode"), text::toString(rig.mode));
    xml::writeValue(writer, QStringLiteral("adjustRefCamera"), rig.adjustRefCamera);
    writer.writeEndElement();

    xml::writeTag(writer, QStringLiteral("cameraDetection"), text::toString(rig.cameraDetection));

    writer.writeStartElement(QStringLiteral("referenceCamera"));
    xml::writeValue(writer, QStringLiteral("id"), static_cast<unsigned long>(rig.refIndex));
    if (rig.refCamera.id != kNoCameraId)
        xml::writeValue(writer, QStringLiteral("name"), static_cast<unsigned long>(rig.refCamera.id));
    xml::writeValue(writer, QStringLiteral("detectionString"), storedDetectionString(rig, rig.refCamera));
    writer.writeEndElement();

    for (const SecRigCamera<RigCameraAttr>& camera : rig.secCameras) {
        writer.writeStartElement(kCamera);
        xml::writeValue(writer, QStringLiteral("id"), static_cast<unsigned long>(camera.attr.id));
        xml::writeValue(writer, QStringLiteral("detectionString"), storedDetectionString(rig, camera.attr));
        writeRigSecondaryRelatives(writer, camera);
        xml::writeValue(writer, QStringLiteral("enabled"), camera.attr.enabled);
        writer.writeEndElement();
    }

    xml::writeTag(writer, QStringLiteral("cameraModelSource"), text::toString(rig.cameraModelSource));
    writer.writeEndElement();
}

Rig readRig(const QDomElement& element, unsigned long cameraModelVersion)
{
    Rig rig;
    rig.mode = RigOptimizeRotation;
    rig.adjustRefCamera = true;
    rig.cameraDetection = RigDetectionDirectory;
    rig.refIndex = 0;
    rig.refCamera = RigCameraAttr();
    rig.cameraModelSource = CameraSourceProjectFile;

    rig.name = xml::readValue(element, QStringLiteral("name"), "");

    try {
        const QString mode = xml::readValue(element, QStringLiteral("processing.mode"), "");
        if (cameraModelVersion <= kLastVersionWithOldModes) {
            rig.mode = text::fromOldString<RigSecondaryProcType>(mode);
        } else {
            rig.mode = text::fromString<RigSecondaryProcType>(mode);
            if (cameraModelVersion >= kFirstVersionWithAdjustRef)
                rig.adjustRefCamera = xml::readValue(element, QStringLiteral("processing.adjustRefCamera"), true);
        }
    } catch (const std::runtime_error& e) {
        log_warning() << "Unable to parse rig processing type: " << e.what();
        rig.mode = RigOptimizeRotation;
    }

    // A rig without the element detects its cameras from the metadata, which
    // is not the start value of a rig.
    rig.cameraDetection = text::fromString<RigCameraDetection>(xml::readTag(
        element, QStringLiteral("cameraDetection"), text::toString(RigDetectionMetadata)));

    const int refPosition = xml::readValue(element, QStringLiteral("referenceCamera.id"), 0);
    rig.refIndex = static_cast<std::uint64_t>(static_cast<std::int64_t>(refPosition));
    rig.refCamera.id =
        xml::readValue(element, QStringLiteral("referenceCamera.name"), static_cast<unsigned long>(kNoCameraId));
    rig.refCamera.detectionString = xml::readValue(element, QStringLiteral("referenceCamera.detectionString"), "");

    // Only camera elements are secondary cameras; comments and other
    // elements between them are stepped over rather than ending the list.
    for (QDomElement e = element.firstChildElement(kCamera); !e.isNull(); e = e.nextSiblingElement(kCamera)) {
        const Eigen::Vector3d transl(xml::readValue(e, QStringLiteral("translX"), 0.0),
                                     xml::readValue(e, QStringLiteral("translY"), 0.0),
                                     xml::readValue(e, QStringLiteral("translZ"), 0.0));
        const Eigen::Vector3d tolTransl(xml::readValue(e, QStringLiteral("tolTranslX"), 5.0),
                                        xml::readValue(e, QStringLiteral("tolTranslY"), 5.0),
                                        xml::readValue(e, QStringLiteral("tolTranslZ"), 5.0));
        SecRigCamera<RigCameraAttr> camera;
        camera.relatives = rig_relatives_t(
            xml::readValue(e, QStringLiteral("rotX"), 0.0), xml::readValue(e, QStringLiteral("rotY"), 0.0),
            xml::readValue(e, QStringLiteral("rotZ"), 0.0), transl, xml::readValue(e, QStringLiteral("tolRotX"), 5.0),
            xml::readValue(e, QStringLiteral("tolRotY"), 5.0), xml::readValue(e, QStringLiteral("tolRotZ"), 5.0),
            tolTransl);
        camera.attr.enabled = xml::readValue(e, QStringLiteral("enabled"), true);
        camera.attr.detectionString = xml::readValue(e, QStringLiteral("detectionString"), "");
        camera.attr.id = xml::readValue(e, QStringLiteral("id"), static_cast<unsigned long>(kNoCameraId));
        rig.secCameras.push_back(camera);
    }

    rig.cameraModelSource = text::fromString<CameraSource>(
        xml::readTag(element, QStringLiteral("cameraModelSource"), text::toString(CameraSourceProjectFile)));
    return rig;
}

} // namespace zomra::io
