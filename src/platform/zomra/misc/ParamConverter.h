#pragma once

#include <zomra/PlatformExport.h>

#include <QString>

#include <zomra/framework/NonCopyable.h>

namespace zomra {

// Brings a project file (root `velkad`) or an option template (root
// `zomratmpl`) to the current format before it is parsed. The current format
// is the only one that exists, so no file ever needs a conversion; what the
// converter decides is whether the file was written by a newer software
// version than this one ("3.0.17"), which must not be opened.
//
// The version is the text of `software/projectVersion` (project file) or of
// `information/version` (template). Reading stops once it is found; the rest
// of the file is left to the parser.
class ZOMRA_PLATFORM_EXPORT ParamConverter : private NonCopyable {
public:
    // Reads the file's version. Throws std::runtime_error when the file cannot
    // be opened, is not well-formed XML up to the version, declares a document
    // type (not accepted in our XML input), or has another root element.
    // A file without the version element has an empty version.
    explicit ParamConverter(const QString& path);

    // The file is older than the current format. Always false.
    bool needsConversion() const;
    // The file's version is newer than the software's ("3.0.17"), by dotted
    // numeric comparison. False when the file has no version.
    bool biggerVersion() const;
    // The version written in the file, for display.
    QString getProjectVersion() const;

    // Where a converted file's original would be kept ("auto" selects a place
    // beside the file). Unused while no conversion exists.
    void setZrdBackupPath(const QString& path);

    // The folder of the user's templates, set once at start-up.
    static void setTemplatesDataLocation(const QString& dir);
    static QString templatesDataLocation();

    // Writes the file in the current format to `outputPath`: a copy, written
    // to a temporary file and renamed, so an existing output is replaced whole
    // or not at all. True when `outputPath` is the file itself. False when the
    // file cannot be read or the output cannot be written.
    bool convert(const QString& outputPath) const;

private:
    QString m_path;
    QString m_version;
    QString m_backupPath;
};

} // namespace zomra
