#include "libzomra/report/zomra_report_toolkit.h"

#include <zomra/log/Log.h>

#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace zomra::report {

QString DENSE_REPORT_START() { return QStringLiteral("<!-- DENSE_REPORT_START -->"); }
QString DENSE_REPORT_END() { return QStringLiteral("<!-- DENSE_REPORT_END -->"); }
QString ORTHO_REPORT_START() { return QStringLiteral("<!-- ORTHO_REPORT_START -->"); }
QString ORTHO_REPORT_END() { return QStringLiteral("<!-- ORTHO_REPORT_END -->"); }
QString DENSE_REPORT_ANCHOR() { return QStringLiteral("dense_report"); }
QString ORTHO_REPORT_ANCHOR() { return QStringLiteral("ortho_report"); }

bool replaceSection(const QString& reportPath, const QString& tempPath, const QString& section,
                    const QString& start, const QString& end)
{
    QFile in(reportPath);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log_error() << "Failed to open file <" << reportPath << ">!";
        return false;
    }
    QFile out(tempPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        log_error() << "Failed to open file <" << tempPath << ">!";
        return false;
    }
    QString body = section;
    if (!body.isEmpty() && !body.endsWith('\n'))
        body += '\n';
    const QString body_end = QStringLiteral("</body>");

    QTextStream reader(&in);
    reader.setCodec("UTF-8");
    QTextStream writer(&out);
    writer.setCodec("UTF-8");
    bool written = false;
    bool inside = false;
    auto writeSection = [&] { writer << start << '\n' << body << end << '\n'; };
    while (!reader.atEnd()) {
        const QString line = reader.readLine();
        if (line == start) {
            if (!written)
                writeSection();
            written = true;
            inside = true;
        } else if (line == end) {
            inside = false;
        } else if (line == body_end && (!written || inside)) {
            // An unterminated old section ends at the body's end.
            if (!written)
                writeSection();
            written = true;
            inside = false;
            writer << line << '\n';
        } else if (!inside) {
            writer << line << '\n';
        }
    }
    writer.flush();
    in.close();
    const bool ok = writer.status() == QTextStream::Ok && out.flush() && out.error() == QFile::NoError;
    out.close();
    if (!ok) {
        log_error() << "Failed to write file <" << tempPath << ">!";
        QFile::remove(tempPath);
        return false;
    }
    // rename(2) replaces the report in one step.
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(reportPath).constData()) != 0) {
        log_error() << "Failed to replace file <" << reportPath << ">!";
        QFile::remove(tempPath);
        return false;
    }
    return true;
}

} // namespace zomra::report
