#include "zomra/file/EphemeralDir.h"

#include <QDir>

namespace zomra::file {

namespace {

QString templateIn(QString parentDir)
{
    if (parentDir.isEmpty())
        parentDir = QDir::tempPath();
    // QTemporaryDir needs the parent to exist; a failure shows as !isValid().
    QDir().mkpath(parentDir);
    return QDir(parentDir).absoluteFilePath(QStringLiteral("ephemeral-XXXXXX"));
}

} // namespace

EphemeralDir::EphemeralDir() : m_dir(templateIn(QString())) {}

EphemeralDir::EphemeralDir(const QString& parentDir) : m_dir(templateIn(parentDir)) {}

// QTemporaryDir removes the directory recursively (auto-remove is on).
EphemeralDir::~EphemeralDir() = default;

bool EphemeralDir::isValid() const { return m_dir.isValid(); }

QString EphemeralDir::path() const { return m_dir.isValid() ? QDir::cleanPath(m_dir.path()) : QString(); }

} // namespace zomra::file
