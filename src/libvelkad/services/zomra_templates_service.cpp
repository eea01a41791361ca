#include "libvelkad/services/zomra_templates_service.h"

#include "libzomra/params/zomra_result_files.h"
#include "libzomra/params/zomra_template_apply.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>
#include <zomra/misc/ParamConverter.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <stdexcept>

static void initVelkadTemplateResources() { Q_INIT_RESOURCE(templates); }

namespace velkad {

namespace {

const QHash<QString, QString>& predefinedTitles()
{
    static const QHash<QString, QString> titles = {
        {"3d-maps", QCoreApplication::translate("TemplatesService", "3D Maps", "Predefined tamplate name")},
        {"3d-models", QCoreApplication::translate("TemplatesService", "3D Models", "Predefined tamplate name")},
        {"ag-multispectral",
         QCoreApplication::translate("TemplatesService", "Ag Multispectral", "Predefined tamplate name")},
        {"ag-modified-camera",
         QCoreApplication::translate("TemplatesService", "Ag Modified Camera", "Predefined tamplate name")},
        {"ag-rgb", QCoreApplication::translate("TemplatesService", "Ag RGB", "Predefined tamplate name")},
        {"3d-maps-rapid",
         QCoreApplication::translate("TemplatesService", "3D Maps - Rapid/Low Res", "Predefined tamplate name")},
        {"3d-models-rapid",
         QCoreApplication::translate("TemplatesService", "3D Models - Rapid/Low Res", "Predefined tamplate name")},
        {"ag-modified-camera-rapid", QCoreApplication::translate("TemplatesService",
                                                                 "Ag Modified Camera - Rapid/Low Res",
                                                                 "Predefined tamplate name")},
        {"ag-rgb-rapid",
         QCoreApplication::translate("TemplatesService", "Ag RGB - Rapid/Low Res", "Predefined tamplate name")},
        {"thermal-camera",
         QCoreApplication::translate("TemplatesService", "Thermal Camera", "Predefined tamplate name")},
    };
    return titles;
}

} // namespace

QStringList readTemplateList(const QString& path)
{
    QStringList names;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return names;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("template")
            && xml.attributes().hasAttribute("name"))
            names << xml.attributes().value("name").toString();
    }
    return names;
}

TemplatesService::TemplatesService() { initVelkadTemplateResources(); }

TemplatesService::~TemplatesService() = default;

int TemplatesService::findByName(const QString& name) const
{
    for (size_t i = 0; i < m_templates.size(); ++i)
        if (m_templates[i].name() == name)
            return int(i);
    return -1;
}

int TemplatesService::findByNameOrShortName(const QString& text) const
{
    for (size_t i = 0; i < m_templates.size(); ++i)
        if (m_templates[i].name() == text || m_templates[i].shortName() == text)
            return int(i);
    return -1;
}

const zomra::ParamTemplate& TemplatesService::getTemplate(const QString& name) const
{
    const int i = findByName(name);
    if (i < 0)
        throw std::out_of_range(("No Template with the specified name exists: " + name).toStdString());
    return m_templates[size_t(i)];
}

bool TemplatesService::exists(const QString& text) const { return findByNameOrShortName(text) >= 0; }

QString TemplatesService::matchWith(const zomra::ProcessingOptions& options, const zomra::Inputs* inputs) const
{
    for (const auto& t : m_templates)
        if (t.isCompatibleWith(options, inputs))
            return t.name();
    return {};
}

bool TemplatesService::applyTemplateToOptions(const QString& text, zomra::ProcessingOptions& options,
                                              const zomra::Inputs* inputs) const
{
    const int i = findByNameOrShortName(text);
    if (i < 0)
        return false;
    const auto& t = m_templates[size_t(i)];
    zomra::log_info() << "Applying template: " << t.name();
    zomra::copyTemplateOptions(t.processingOptions(), options, inputs);
    return true;
}

bool TemplatesService::isSafeTemplateName(const QString& name)
{
    if (name.trimmed().isEmpty() || name == "." || name == "..")
        return false;
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || forbidden.contains(c))
            return false;
    return true;
}

QString TemplatesService::templateFilePath(const QString& name) const
{
    if (userTemplatesFolder.isEmpty() || !isSafeTemplateName(name))
        return {};
    const QString folder = QDir::cleanPath(QDir(userTemplatesFolder).absolutePath());
    const QString path = QDir::cleanPath(folder + "/" + name + ".tmpl");
    if (QFileInfo(path).absolutePath() != folder)
        return {};
    return path;
}

bool TemplatesService::addTemplate(const QString& name, const QString& info, const zomra::ProcessingOptions& options)
{
    if (name.isEmpty() || findByName(name) >= 0 || !isSafeTemplateName(name))
        return false;
    m_templates.emplace_back(name, name, info, true, options);
    return true;
}

bool TemplatesService::saveOptionsInTemplate(const QString& name, const zomra::ProcessingOptions& options)
{
    const int i = findByName(name);
    if (i < 0)
        return false;
    m_templates[size_t(i)].processingOptions() = options;
    return true;
}

bool TemplatesService::renameTemplate(const QString& oldName, const QString& newName)
{
    if (findByNameOrShortName(newName) >= 0 || !isSafeTemplateName(newName))
        return false;
    const int i = findByName(oldName);
    if (i < 0 || !m_templates[size_t(i)].isUserDefined())
        return false;
    m_templates[size_t(i)].setName(newName);
    m_templates[size_t(i)].setShortName(newName);
    return true;
}

bool TemplatesService::setInfoToTemplate(const QString& text, const QString& info)
{
    const int i = findByNameOrShortName(text);
    if (i < 0)
        return false;
    m_templates[size_t(i)].setInfo(info);
    return true;
}

bool TemplatesService::removeTemplate(const QString& name)
{
    const int i = name.isEmpty() ? -1 : findByName(name);
    if (i < 0)
        return false;
    m_templates.erase(m_templates.begin() + i);
    return true;
}

void TemplatesService::clean()
{
    m_templates.clear();
    userTemplatesFolder.clear();
}

int TemplatesService::loadPredefinedTemplates()
{
    zomra::log_info() << "Adding predefined templates for: <velkad>";
    int count = 0;
    for (const QString& shortName : readTemplateList(":/templatesLists/velkad")) {
        bool present = false;
        for (const auto& t : m_templates)
            present = present || t.shortName() == shortName;
        if (present) {
            zomra::log_warning() << "template " << shortName << " already inserted";
            continue;
        }
        zomra::ParamTemplate t;
        t.setShortName(QString());
        t.setName(QString());
        t.setUserDefined(false);
        const auto& titles = predefinedTitles();
        const auto it = titles.find(shortName);
        if (it != titles.end()) {
            t.setShortName(shortName);
            t.setName(it.value());
        }
        t.loadFromFile(QString(":/option_templates/%1.tmpl").arg(t.shortName()));
        m_templates.push_back(t);
        ++count;
    }
    return count;
}

bool TemplatesService::importTemplate(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    const QString name = QFileInfo(path).baseName();
    if (findByName(name) >= 0) {
        zomra::log_warning() << "template " << path << " already inserted";
        return false;
    }
    zomra::ParamTemplate t(name, name, QString(), true, zomra::ProcessingOptions());
    bool ok = false;
    try {
        ok = t.loadFromFile(path);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        zomra::log_error() << "template " << path << " could not be read.";
        return false;
    }
    m_templates.push_back(t);
    return true;
}

int TemplatesService::loadUserTemplates(const QString& userFolder, const QString& oldFolder)
{
    zomra::log_info() << "Loading user-defined templates from: " << userFolder;
    if (!zomra::file::exists(userFolder)) {
        zomra::log_info() << "User-defined templates folder does not exist. It will be created in: " << userFolder;
        if (!zomra::file::mkdir(userFolder))
            zomra::log_error() << "User-defined templates folder could not be created.";
    }
    const QStringList oldFiles = zomra::file::find(oldFolder, "*.tmpl", false);
    QStringList userFiles = zomra::file::find(userFolder, "*.tmpl", false);
    userTemplatesFolder = userFolder;
    for (const QString& oldPath : oldFiles) {
        const QString target = userFolder + zomra::file::filename(oldPath);
        zomra::log_debug() << "Converting old template: " << oldPath << " -> " << target;
        bool haveCopy = false;
        if (userFiles.contains(target)) {
            zomra::log_debug() << "Old template: " << oldPath << " has been already converter to latest format";
            haveCopy = true;
        } else {
            QString message;
            if (checkTemplateFormatAndConvert(oldPath, target, message)) {
                // A file already in the current format is copied as it is.
                if (!zomra::file::exists(target))
                    zomra::file::copy(oldPath, target);
                if (zomra::file::exists(target)) {
                    userFiles << target;
                    haveCopy = true;
                }
            } else if (!message.isEmpty()) {
                zomra::log_error() << message;
            }
        }
        // The old file goes only once the user folder holds its copy.
        if (haveCopy && !zomra::file::remove(oldPath))
            zomra::log_debug() << "Old template file: " << oldPath << " could not be deleted";
    }
    int count = 0;
    for (const QString& path : userFiles)
        count += importTemplate(path) ? 1 : 0;
    return count;
}

bool checkTemplateFormatAndConvert(const QString& path, const QString& outputPath, QString& errorMessage)
{
    try {
        zomra::ParamConverter converter(path);
        if (converter.needsConversion()) {
            if (converter.convert(outputPath))
                return true;
            errorMessage = QCoreApplication::translate(
                               "TemplatesService", "Error e5000a:\n\nCannot import template %1. Template conversion failed.")
                               .arg(path);
            return false;
        }
        if (converter.biggerVersion()) {
            errorMessage = QCoreApplication::translate("TemplatesService",
                                                       "Error e5000b:\n\nCannot import template %1. The version of the "
                                                       "template is greater than the version of the software.")
                               .arg(path);
            return false;
        }
        if (!zomra::hasLatestFormat(path, zomra::ZrdTemplateFile)) {
            errorMessage = QCoreApplication::translate(
                               "TemplatesService", "Error e5000c:\n\nCannot import template %1. The template format is not valid.")
                               .arg(path);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        errorMessage = QCoreApplication::translate("TemplatesService",
                                                   "Error e5000d\n\nCannot import template %1. Unexpected error during "
                                                   "the template conversion: ")
                           .arg(path)
                       + QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace velkad
