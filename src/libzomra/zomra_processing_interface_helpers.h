#pragma once
// Removing the results a processing run makes stale, with the matching
// sections of the quality report, and the heading table of report sections.

#include <QString>

class QTextStream;

namespace zomra::processingInterfaceHelpers {

// Which results a run of the given steps makes invalid.
void getInvalidSteps(bool initial, bool dense, bool ortho, bool indexOnly, bool& initialInvalid,
                     bool& denseInvalid, bool& orthoInvalid, bool& indexInvalid);
// Deletes the whole report (initial) or empties the dense and ortho sections
// of the open project's HTML report.
void clearReportSections(bool initial, bool dense, bool ortho);
// Removes the results of the first step flagged and of every later one from
// the open project; false (warning w0033 logged) when something stays.
bool removeExistingResults(bool initial, bool dense, bool ortho, bool indexOnly);

} // namespace zomra::processingInterfaceHelpers

namespace zomra::report {

// The heading table of a report section. Title, id and links are text: they
// are written HTML-escaped.
void writeHelpInfoTitleTable(QTextStream& out, const QString& title, const QString& tag, const QString& id,
                             const QString& helpLink, const QString& infoLink, bool close);
void writeH2(QTextStream& out, const QString& title, const QString& helpLink, const QString& infoLink, bool close,
             const QString& id);
void writeH3(QTextStream& out, const QString& title, const QString& helpLink, const QString& infoLink, bool close,
             const QString& id);

} // namespace zomra::report
