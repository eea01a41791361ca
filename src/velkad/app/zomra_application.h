#pragma once
// The application object: decides between the graphical and the command-line
// face, initialises the libraries and service locators in a fixed order,
// installs the console and file logging, selects the language, refuses
// contradictory option combinations with coded messages and loads the
// built-in processing-option templates.
//
// This build has no graphical face: with a display and without --cmdline the
// program says so and ends with status 1.

#include "velkad/app/zomra_arguments.h"

#include <QCoreApplication>

#include <memory>

namespace zomra::log {
class OstreamLogSink;
}

namespace zomra {

class ZomraApplication : public QCoreApplication
{
    Q_OBJECT

public:
    // Parses the command line first; help, version and parser errors end the
    // process here, before any service exists.
    ZomraApplication(int& argc, char** argv, bool gui);
    ~ZomraApplication() override;

    // Second start-up phase; false means the program must not run and main
    // returns exitCode.
    bool init();
    bool notify(QObject* receiver, QEvent* event) override;

    const Arguments& arguments() const { return m_arguments; }
    int exitCode = -1;
    bool guiMode = false;

    bool checkRunOptionsConstrains();
    bool loadPredefinedParamTemplates();
    bool fixConsoleGuiMode();

private:
    void registerOwnTypes();
    void initStandardLog();
    void setGeoIdResources();

    Arguments m_arguments;
    std::unique_ptr<log::OstreamLogSink> stdoutSink;
    std::unique_ptr<log::OstreamLogSink> stderrSink;
};

// The refusals of a combination of options, in check order, as coded
// messages; empty when the combination may run.
QStringList runOptionConflicts(const Arguments& arguments);

// The template table of --template-list: a header, a rule, then one line per
// template with its short name and display name, each in a field of 40.
QString templateTable(const QStringList& shortNames, const QStringList& names);

} // namespace zomra
