#include "libzomra/report/zomra_report_toolkit.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace zomra::report {

bool replaceSection(const QString& reportPath, const QString& tempPath, const QString& section,
                    const QString& start, const QString& end)
{
    QFile in(reportPath);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QFile out(tempPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream reader(&in);
    reader.setCodec("UTF-8");
    QTextStream writer(&out);
    writer.setCodec("UTF-8");
    bool inside = false;
    while (!reader.atEnd()) {
        const QString line = reader.readLine();
        if (!inside && line == start) {
            writer << line << '\n';
            if (!section.isEmpty()) {
                writer << section;
                if (!section.endsWith('\n'))
                    writer << '\n';
            }
            inside = true;
        } else if (inside && line == end) {
            writer << line << '\n';
            inside = false;
        } else if (!inside) {
            writer << line << '\n';
        }
    }
    writer.flush();
    in.close();
    const bool written = writer.status() == QTextStream::Ok && out.flush();
    out.close();
    if (!written || out.error() != QFile::NoError) {
        QFile::remove(tempPath);
        return false;
    }
    QFile::remove(reportPath);
    return QFile::rename(tempPath, reportPath);
}

} // namespace zomra::report
