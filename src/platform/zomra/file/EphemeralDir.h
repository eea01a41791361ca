#pragma once

#include <zomra/PlatformExport.h>

#include <QString>
#include <QTemporaryDir>

namespace zomra::file {

// A fresh, uniquely named directory that is removed, with everything in it,
// when the object is destroyed. Not copyable; one thread owns it.
class ZOMRA_PLATFORM_EXPORT EphemeralDir {
public:
    // Made in the system's temporary directory (TMPDIR, else /tmp).
    EphemeralDir();
    // Made inside parentDir, which is created first when missing; an empty
    // parentDir means the system's temporary directory.
    explicit EphemeralDir(const QString& parentDir);
    ~EphemeralDir();

    EphemeralDir(const EphemeralDir&) = delete;
    EphemeralDir& operator=(const EphemeralDir&) = delete;

    // False when the directory could not be created.
    bool isValid() const;
    // Absolute path without a trailing "/"; empty when !isValid().
    QString path() const;

private:
    QTemporaryDir m_dir;
};

} // namespace zomra::file
