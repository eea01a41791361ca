#pragma once
// Small writers shared by the report sections.

#include <QString>

namespace zomra::report {

// Marker lines of the sections that later steps fill, and their anchors.
QString DENSE_REPORT_START();
QString DENSE_REPORT_END();
QString ORTHO_REPORT_START();
QString ORTHO_REPORT_END();
QString DENSE_REPORT_ANCHOR();
QString ORTHO_REPORT_ANCHOR();

// Rewrites the report at `reportPath` through `tempPath` with the lines
// between the whole-line markers `start` and `end` replaced by `section`
// (a missing final line break is added). A report without the section gets
// it just before its "</body>" line; when the end marker is missing the old
// section reaches up to "</body>", which is kept. The report is replaced in
// one rename, so it is never missing or half written. False, with an error
// logged and the report unchanged, when a file cannot be opened, written or
// renamed.
bool replaceSection(const QString& reportPath, const QString& tempPath, const QString& section,
                    const QString& start, const QString& end);

} // namespace zomra::report
