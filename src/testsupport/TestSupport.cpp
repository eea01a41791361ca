#include "velkad/test/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velkad::test {

double rotationAngleBetween(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b)
{
    const Eigen::Matrix3d d = a.transpose() * b;
    const double c = std::clamp((d.trace() - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(c);
}

QString tempPath(const QString& name) { return tempDir() + "/" + name; }

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

QString fileText(const QString& path) { return QString::fromUtf8(fileBytes(path)); }

QByteArray fileBytesOrMissing(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString putFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        ADD_FAILURE() << "cannot create the directory of " << path.toStdString();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

QString putText(const QString& path, const QString& text) { return putFile(path, text.toUtf8()); }

QString sharedDataDir()
{
    static const QString dir = [] {
        const QByteArray env = qgetenv("VELKAD_SHARED_DATA");
        if (!env.isEmpty())
            return QFileInfo(QString::fromUtf8(env)).isDir() ? QDir(QString::fromUtf8(env)).absolutePath()
                                                             : QString();
        // The project root sits next to "shared/data" in a development checkout.
        QStringList roots;
        const QByteArray src = qgetenv("VELKAD_SOURCE_DIR");
        if (!src.isEmpty())
            roots << QString::fromUtf8(src);
        roots << QStringLiteral(VELKAD_SOURCE_DIR);
        for (const QString& root : roots) {
            const QString candidate = QDir(root).absoluteFilePath("../shared/data");
            if (QFileInfo(candidate).isDir())
                return QDir(candidate).canonicalPath();
        }
        return QString();
    }();
    return dir;
}

} // namespace velkad::test
