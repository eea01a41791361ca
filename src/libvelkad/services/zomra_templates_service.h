#pragma once
// The program's list of processing-option templates: the predefined ones
// compiled into the program and the user's own, with lookups, application
// to a set of options, edits of the list, import of template files and the
// format gate every imported file passes.

#include "libzomra/params/zomra_template.h"

#include <zomra/framework/Service.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace zomra {
class Inputs;
}

namespace velkad {

class TemplatesService : public zomra::Service {
public:
    TemplatesService();
    ~TemplatesService() override;

    const std::vector<zomra::ParamTemplate>& getTemplates() const { return m_templates; }
    // The first template with that display name; throws std::out_of_range.
    const zomra::ParamTemplate& getTemplate(const QString& name) const;
    // A template with that display name or short name exists.
    bool exists(const QString& text) const;
    // The display name of the first template compatible with the options; empty when none.
    QString matchWith(const zomra::ProcessingOptions& options, const zomra::Inputs* inputs) const;
    bool applyTemplateToOptions(const QString& text, zomra::ProcessingOptions& options,
                                const zomra::Inputs* inputs) const;
    // Refuses an empty name, a name already present and a name that is not a
    // safe file name (see isSafeTemplateName).
    bool addTemplate(const QString& name, const QString& info, const zomra::ProcessingOptions& options);
    bool saveOptionsInTemplate(const QString& name, const zomra::ProcessingOptions& options);
    // Renames a user-defined template; refuses a new name that exists or is
    // not a safe file name.
    bool renameTemplate(const QString& oldName, const QString& newName);
    bool setInfoToTemplate(const QString& text, const QString& info);
    bool removeTemplate(const QString& name);
    void clean();
    int loadPredefinedTemplates();

    // Adds the template of a file, named after the file's base name.
    bool importTemplate(const QString& path);
    // Moves the templates of oldFolder into userFolder (converted to the
    // current format) and imports every template of userFolder.
    int loadUserTemplates(const QString& userFolder, const QString& oldFolder);

    // Whether a display name can serve as a file name inside the user
    // template folder: not empty, not "." or "..", no path separators, no
    // characters a file name cannot hold and no control characters.
    static bool isSafeTemplateName(const QString& name);
    // The file of a user-defined template: userTemplatesFolder, the name and
    // ".tmpl"; empty when the name is not safe or no folder is recorded.
    QString templateFilePath(const QString& name) const;

    QString userTemplatesFolder;

private:
    int findByName(const QString& name) const;
    int findByNameOrShortName(const QString& text) const;

    std::vector<zomra::ParamTemplate> m_templates;
};

// The gate of template files: converts an older file into outputPath,
// refuses a newer one (e5000b) and one that does not validate (e5000c);
// failures of conversion give e5000a, exceptions e5000d.
bool checkTemplateFormatAndConvert(const QString& path, const QString& outputPath, QString& errorMessage);

// The short names listed by a template-list resource.
QStringList readTemplateList(const QString& path);

} // namespace velkad
