#include "libzomra/params/zomra_template.h"
#include "libzomra/params/zomra_processing_options.h"

#include "libzomra/io/zomra_project_file.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_template_apply.h"
#include "libzomra/params/zomra_inputs.h"

#include <zomra/log/Log.h>
#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <exception>
#include <utility>

namespace zomra {

namespace {

const char* const kRootElement = "zomratmpl";
const char* const kInformationElement = "information";
// Versions of the writing software older than this are refused.
const char* const kOldestReadableVersion = "2.1.0";
// What a file without a version is taken to be.
const char* const kDefaultVersion = "3.0.17";
// The project-file format version that goes with the written options.
const char* const kZrdVersion = "9";

} // namespace

struct ParamTemplate::Impl {
    QString shortName;
    QString name;
    QString info;
    bool userDefined = true;
    TemplateType type = TemplateType::Standard;
    ProcessingOptions options;
};

ParamTemplate::ParamTemplate() : d(std::make_unique<Impl>()) {}

ParamTemplate::ParamTemplate(const QString& shortName, const QString& name, const QString& info,
                             bool userDefined, const ProcessingOptions& options)
    : d(std::make_unique<Impl>())
{
    d->shortName = shortName;
    d->name = name;
    d->info = info;
    d->userDefined = userDefined;
    d->options = options;
}

ParamTemplate::ParamTemplate(const ParamTemplate& other) : d(std::make_unique<Impl>(*other.d)) {}

ParamTemplate& ParamTemplate::operator=(const ParamTemplate& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

ParamTemplate::~ParamTemplate() = default;

const QString& ParamTemplate::shortName() const { return d->shortName; }
void ParamTemplate::setShortName(const QString& shortName) { d->shortName = shortName; }
const QString& ParamTemplate::name() const { return d->name; }
void ParamTemplate::setName(const QString& name) { d->name = name; }
const QString& ParamTemplate::info() const { return d->info; }
void ParamTemplate::setInfo(const QString& info) { d->info = info; }
bool ParamTemplate::isUserDefined() const { return d->userDefined; }
void ParamTemplate::setUserDefined(bool userDefined) { d->userDefined = userDefined; }
TemplateType ParamTemplate::type() const { return d->type; }
ProcessingOptions& ParamTemplate::processingOptions() { return d->options; }
const ProcessingOptions& ParamTemplate::processingOptions() const { return d->options; }

bool ParamTemplate::loadFromFile(const QString& path)
{
    QDomDocument doc;
    if (!xml::domFromFile(path, doc))
        return false;
    // The declaration must come first; comments may stand between it and the
    // root.
    const QDomNode declaration = doc.firstChild();
    if (declaration.isNull() || declaration.nodeName() != QLatin1String("xml"))
        return false;
    const QDomElement root = declaration.nextSiblingElement(QLatin1String(kRootElement));
    if (root.isNull())
        return false;
    const QDomElement information = root.firstChildElement(QLatin1String(kInformationElement));
    if (information.isNull())
        return false;

    const QString version = xml::readTag(information, QStringLiteral("version"), kDefaultVersion);
    if (text::versionSmallerThan(version, QLatin1String(kOldestReadableVersion)))
        return false;

    // Everything is read into copies and stored only when all of it
    // converted, so that a file with a bad text leaves the template whole.
    const TemplateType type =
        text::fromString<TemplateType>(xml::readTag(information, QStringLiteral("templateType"), "standard"));
    QString info = d->info;
    if (d->userDefined)
        xml::readTagText(information, QStringLiteral("info"), info);
    ProcessingOptions options = d->options;
    io::readProcessingOptions(root, options);

    d->type = type;
    d->info = std::move(info);
    d->options = std::move(options);
    return true;
}

bool ParamTemplate::saveToFile(const QString& path) const
{
    // Written to a temporary file that replaces the target only on commit();
    // any failure before that leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        log_warning() << "Cannot write the template file " << path << ": " << file.errorString();
        return false;
    }
    try {
        QXmlStreamWriter w(&file);
        w.setAutoFormatting(true);
        w.setAutoFormattingIndent(-1); // one tab per level
        w.writeStartDocument();
        w.writeStartElement(QLatin1String(kRootElement));
        w.writeStartElement(QLatin1String(kInformationElement));
        xml::writeTag(w, QStringLiteral("info"), d->info);
        xml::writeTag(w, QStringLiteral("version"), Param::version());
        xml::writeTag(w, QStringLiteral("zrdVersion"), kZrdVersion);
        xml::writeTag(w, QStringLiteral("templateType"), text::toString(d->type));
        w.writeEndElement();
        io::writeProcessingOptions(w, d->options, false);
        w.writeEndDocument();
        if (w.hasError()) {
            log_warning() << "Cannot write the template file " << path << ": " << file.errorString();
            return false;
        }
    } catch (const std::exception& e) {
        log_warning() << "Cannot write the template file " << path << ": " << e.what();
        return false;
    }
    if (!file.commit()) {
        log_warning() << "Cannot write the template file " << path << ": " << file.errorString();
        return false;
    }
    return true;
}

bool ParamTemplate::canBeApplied(const Inputs& inputs, QString& error) const
{
    switch (d->options.initial.calibrationMethod) {
    case CalibrationAlternative:
        if (!inputs.enoughEnabledGeotaggedImagesForPlanar()) {
            error = QCoreApplication::translate(
                "ParamTemplate", "Error e9029b: Cannot use template %1: Not enough geolocated images.");
            return false;
        }
        return true;
    case CalibrationGeolocationBased:
    case CalibrationRelativePipeline:
        if (!inputs.allEnabledImagesHaveGpsAndImu()) {
            error = QCoreApplication::translate(
                "ParamTemplate", "Error e9029a: Cannot use template %1: All images need to be geolocated and oriented.");
            return false;
        }
        return true;
    default:
        return true;
    }
}

bool ParamTemplate::isCompatibleWith(const ProcessingOptions& options, const Inputs* inputs) const
{
    const auto compatible = [&options](const ProcessingOptions& mine) {
        return mine.initial.compatibleWith(options.initial) && mine.dense.compatibleWith(options.dense) &&
               mine.ortho.compatibleWith(options.ortho) && mine.index.compatibleWith(options.index);
    };
    if (inputs)
        return compatible(specialiseTemplateOptions(d->options, *inputs));
    return compatible(d->options);
}

bool ParamTemplate::isEqual(const ParamTemplate& other) const
{
    return d->shortName == other.d->shortName && d->name == other.d->name && d->info == other.d->info &&
           d->userDefined == other.d->userDefined && d->options == other.d->options;
}

} // namespace zomra
