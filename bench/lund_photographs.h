#pragma once
// The development photographs of the benchmarks: ../shared/data/lund beside
// the sources, or $VELKAD_SHARED_DATA/lund. Benchmarks skip themselves when
// the folder is absent.

#include <QDir>
#include <QFileInfo>

namespace velkad::bench {

// The folder of the photographs, or empty when there is none.
inline QString lundDir()
{
    const QByteArray env = qgetenv("VELKAD_SHARED_DATA");
    const QString root = env.isEmpty() ? QStringLiteral(VELKAD_SOURCE_DIR "/../shared/data") : QString::fromUtf8(env);
    const QString dir = QDir(root).absoluteFilePath(QStringLiteral("lund"));
    return QFileInfo(dir).isDir() ? dir : QString();
}

// The photographs' paths, in name order.
inline QFileInfoList lundPhotographs(const QString& dir)
{
    return QDir(dir).entryInfoList({"*.jpg", "*.JPG"}, QDir::Files, QDir::Name);
}

} // namespace velkad::bench
