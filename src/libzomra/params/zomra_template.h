#pragma once
// Processing-option templates: a named set of processing options that can be
// applied to a project, and its file form (`.tmpl`, XML, root `zomratmpl`).
//
// File layout, as written (one tab per nesting level, UTF-8):
//   <?xml version="1.0" encoding="UTF-8"?>
//   <zomratmpl>
//       <information>
//           <info>...</info>
//           <version>3.0.17</version>
//           <zrdVersion>9</zrdVersion>
//           <templateType>standard|advanced</templateType>
//       </information>
//       <initial>, <dense>, <ortho>, <index>   (the plain options section)
//   </zomratmpl>
// A file that is read may name any subset of the options: what it leaves out
// keeps the value the template held before loading.

#include "libzomra/params/zomra_param_enums.h"
#include "libzomra/params/zomra_processing_options.h"

#include <QString>

#include <memory>

namespace zomra {

class Inputs;

// A template in memory. Copies are deep and independent. Not thread-safe: one
// instance must not be used from two threads at once.
class ParamTemplate {
public:
    // Empty short name, name and info; user-defined; type standard; default
    // options.
    ParamTemplate();
    // Type standard; the options are copied.
    ParamTemplate(const QString& shortName, const QString& name, const QString& info, bool userDefined,
                  const ProcessingOptions& options);
    ParamTemplate(const ParamTemplate& other);
    ParamTemplate& operator=(const ParamTemplate& other);
    virtual ~ParamTemplate();

    // Identifier; for a built-in template its resource id, such as "3d-maps".
    const QString& shortName() const;
    void setShortName(const QString& shortName);
    // Display name.
    const QString& name() const;
    void setName(const QString& name);
    // Description shown to the user.
    const QString& info() const;
    void setInfo(const QString& info);
    // True for a template made or imported by the user, false for a built-in
    // one. Only a user-defined template takes its info from a file.
    bool isUserDefined() const;
    void setUserDefined(bool userDefined);
    // Changed only by loadFromFile.
    TemplateType type() const;

    ProcessingOptions& processingOptions();
    const ProcessingOptions& processingOptions() const;

    // Reads the template file at path into this template. Returns false, with
    // the template unchanged, when the file cannot be read or parsed, its
    // first node is not the XML declaration, it has no `zomratmpl` root or no
    // `information`, or its version is older than 2.1.0.
    // Throws (std::runtime_error and its kin) when the template type or an
    // option holds a text that does not convert; the template is then
    // unchanged as well.
    bool loadFromFile(const QString& path);

    // Writes this template as a template file at path, atomically: the file
    // is written to a temporary beside it and put in place only when every
    // byte was written. Returns false on any error (directory not writable,
    // write failure, an option without a text form), leaving a file that was
    // at path untouched.
    bool saveToFile(const QString& path) const;

    // Whether the calibration method of the template suits the project's
    // images. On false, error receives the translated message, which still
    // holds "%1" for the caller to replace by the template's name; on true
    // error is not touched.
    bool canBeApplied(const Inputs& inputs, QString& error) const;

    // Whether a project's options agree with this template, group by group
    // (initial, dense, ortho, index; each group's compatibleWith). With
    // inputs, the template's options are first specialised to them
    // (specialiseTemplateOptions); without, they are compared as stored.
    bool isCompatibleWith(const ProcessingOptions& options, const Inputs* inputs) const;

    // Equal short names, names, infos, user-defined flags and options; the
    // type is not compared.
    bool isEqual(const ParamTemplate& other) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d; // never null
};

} // namespace zomra
