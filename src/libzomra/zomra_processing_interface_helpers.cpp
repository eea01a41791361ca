#include "libzomra/zomra_processing_interface_helpers.h"

#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_report_toolkit.h"
#include "libzomra/services/param_service.h"

#include <zomra/log/Log.h>

#include <QFile>
#include <QObject>
#include <QTextStream>

#include <vector>

namespace zomra::processingInterfaceHelpers {

namespace {

const char* const kDenseStart = "<!-- DENSE_REPORT_START -->";
const char* const kDenseEnd = "<!-- DENSE_REPORT_END -->";
const char* const kOrthoStart = "<!-- ORTHO_REPORT_START -->";
const char* const kOrthoEnd = "<!-- ORTHO_REPORT_END -->";

} // namespace

void getInvalidSteps(bool initial, bool dense, bool ortho, bool indexOnly, bool& initialInvalid,
                     bool& denseInvalid, bool& orthoInvalid, bool& indexInvalid)
{
    initialInvalid = initial;
    if (initial || dense) {
        denseInvalid = orthoInvalid = indexInvalid = true;
        return;
    }
    denseInvalid = false;
    if (ortho) {
        orthoInvalid = indexInvalid = true;
    } else {
        orthoInvalid = false;
        indexInvalid = indexOnly;
    }
}

void clearReportSections(bool initial, bool dense, bool ortho)
{
    const Param& p = serviceParam()->param();
    const QString html = reportHTMLPath(p);
    if (!QFile::exists(html)) {
        log_warning() << "Failed to open report HTML to clean it";
        return;
    }
    if (initial) {
        QFile::remove(html);
        QFile::remove(reportPDFPath(p));
        return;
    }
    if (dense)
        report::replaceSection(html, reportHTMLTempPath(p), QString(), kDenseStart, kDenseEnd);
    if (ortho)
        report::replaceSection(html, reportHTMLTempPath(p), QString(), kOrthoStart, kOrthoEnd);
}

bool removeExistingResults(bool initial, bool dense, bool ortho, bool indexOnly)
{
    const Param& p = serviceParam()->param();
    using Removal = bool (*)(const Param&);
    std::vector<Removal> removals;
    if (initial) {
        clearReportSections(true, true, true);
        removals = {removeFirstStepResults, removeSecondStepResults, removeThirdStepResults,
                    removeFourthStepResults};
    } else if (dense) {
        clearReportSections(false, true, true);
        removals = {removeSecondStepResults, removeThirdStepResults, removeFourthStepResults};
    } else if (ortho) {
        clearReportSections(false, false, true);
        removals = {removeThirdStepResults, removeFourthStepResults};
    } else {
        clearReportSections(false, false, false);
        if (indexOnly)
            removals = {removeFourthStepResults};
    }
    for (Removal remove : removals) {
        if (!remove(p)) {
            log_error() << QObject::tr("Warning w0033:\n\nSome result files or folders are already opened. Close all "
                                       "opened result files and file explorer windows and start processing again.")
                               .simplified();
            return false;
        }
    }
    return true;
}

} // namespace zomra::processingInterfaceHelpers

namespace zomra::report {

void writeHelpInfoTitleTable(QTextStream& out, const QString& title, const QString& tag, const QString& id,
                             const QString& helpLink, const QString& infoLink, bool close)
{
    const QString open = id.isEmpty() ? "<" + tag + ">" : "<" + tag + " id=\"" + id.toHtmlEscaped() + "\">";
    const QString closing = "</" + tag + ">";
    out << "<br><br><table class=\"helpinfo_title\">" << '\n' << flush;
    out << "<tr>" << '\n' << flush;
    if (!helpLink.isEmpty())
        out << "  <td class=\"icon\"><a class=\"help\" href=\"" << helpLink.toHtmlEscaped()
            << "\"><img alt=\"help\" src=\"report_help_icon.png\"/></a></td>" << '\n' << flush;
    out << "  <td>" << open << title.toHtmlEscaped() << closing << "</td>" << '\n' << flush;
    if (!infoLink.isEmpty())
        out << "  <td class=\"icon\"><a class=\"info\" href=\"" << infoLink.toHtmlEscaped()
            << "\"><img alt=\"info\" src=\"report_info_icon.png\"/></a></td>" << '\n' << flush;
    out << "</tr>" << '\n' << flush;
    if (close)
        out << "</table>" << '\n' << '\n' << flush;
}

void writeH2(QTextStream& out, const QString& title, const QString& helpLink, const QString& infoLink, bool close,
             const QString& id)
{
    writeHelpInfoTitleTable(out, title, "h2", id, helpLink, infoLink, close);
}

void writeH3(QTextStream& out, const QString& title, const QString& helpLink, const QString& infoLink, bool close,
             const QString& id)
{
    writeHelpInfoTitleTable(out, title, "h3", id, helpLink, infoLink, close);
}

} // namespace zomra::report
