#include "velkad/app/zomra_application.h"

#include "velkad/app/zomra_proxy_settings.h"
#include "libvelkad/services/zomra_build_info.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_mixpanel_service.h"
#include "libvelkad/services/zomra_settings_service.h"
#include "libvelkad/services/zomra_templates_service.h"
#include "libvelkad/services/zomra_text_service.h"
#include "libvelkad/services/zomra_velkad_services.h"
#include "libvelkad/zomra_system_info.h"
#include "libzomra/params/zomra_template.h"
#include "libzomra/services/param_service.h"

#include <zomra/cameradb/CameraModelDb.h>
#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/CoreServices.h>
#include <zomra/framework/Init.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/UsageStatsService.h>
#include <zomra/geo/GeoInit.h>
#include <zomra/log/Log.h>
#include <zomra/log/LogLineFormatter.h>
#include <zomra/log/OstreamLogSink.h>
#include <zomra/misc/ParamConverter.h>

#include <QDate>
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

#include <iostream>

namespace zomra {

QStringList runOptionConflicts(const Arguments& a)
{
    QStringList out;
    const bool cmdline = a.mode == Arguments::kModeCmdLine;
    if (a.mode == Arguments::kModeGuiClose && !a.run)
        out << QStringLiteral("Error e0080: Cannot specify --close-gui without --run.");
    if (a.newProject && cmdline && a.run)
        out << QStringLiteral("Error e0082: Cannot specify --run when creating a new project.");
    if (a.newProject && cmdline && a.imageDir.isEmpty())
        out << QStringLiteral("Error e0083: Must specify --image-dir when creating new project using --new.");
    if (cmdline && a.projectFile.isEmpty())
        out << QStringLiteral("Error e0084: Command line mode requires a project to be specified.");
    return out;
}

QString templateTable(const QStringList& shortNames, const QStringList& names)
{
    const QString format = QStringLiteral("%1 : %2\n");
    QString text = format.arg(QStringLiteral("Template-name"), 40).arg(QStringLiteral("Description"), 40);
    text += format.arg(QString(40, QLatin1Char('-')), 40).arg(QString(40, QLatin1Char('-')), 40);
    for (int i = 0; i < shortNames.size() && i < names.size(); ++i)
        text += format.arg(shortNames.at(i), 40).arg(names.at(i), 40);
    return text;
}

ZomraApplication::ZomraApplication(int& argc, char** argv, bool gui)
    : QCoreApplication(argc, argv)
    , guiMode(gui)
    , m_arguments(argc, argv)
{
    registerOwnTypes();
    geo::init();
    quiramInit();
    CoreServices::instance();
    ZomraServices::instance();
    velkad::LightweightServices::instance();
    serviceUsageStats()->setCmdLineArguments(QCoreApplication::arguments());

    const int mode = m_arguments.mode;
    if (m_arguments.json) {
        velkad::LightweightServices::instance().createJsonService();
        velkad::serviceText()->selectLanguage(QStringLiteral("en"));
    } else {
        initStandardLog();
        if (mode == Arguments::kModeCmdLine) {
            velkad::serviceText()->selectLanguage(QStringLiteral("en"));
        } else {
            const QString language = velkad::serviceSettings()
                                         ->user(false)
                                         ->value(QStringLiteral("languageSelection"), QLocale().name())
                                         .toString();
            velkad::serviceText()->selectLanguage(language);
        }
    }
    zomra::VelkadServices::instance();
    serviceApplicationState()->setCommandLineMode(mode == Arguments::kModeCmdLine);
    serviceApplicationState()->setCloseGuiAfterProcessing(mode == Arguments::kModeGuiClose);

    const QString dataFolder = velkad::serviceSettings()->getAppDataFolder(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QDir().mkpath(dataFolder);
    const QString logPath = QDir(dataFolder).filePath(QStringLiteral("velkad_") +
                                                      QDate::currentDate().toString(QStringLiteral("dd_MM_yyyy")) +
                                                      QStringLiteral(".log"));
    ZOMRA_LOG(log::debug) << "Using log file <" << logPath << "> ...";
    {
        log::OstreamLogSink fileSink(logPath);
        fileSink.setFormatter(log::LogLineFormatter(log::LogLineFormatter::standardPattern()));
        log::addSink(&fileSink);
        velkad::logSystemInfo();
        log::removeSink(&fileSink);
    }
    setGeoIdResources();
    QCoreApplication::setApplicationVersion(velkad::build::buildVersion());
}

ZomraApplication::~ZomraApplication()
{
    if (velkad::MixPanelService* usage = velkad::serviceMixPanel())
        usage->sendPendingReplies();
    quiramFinalize();
    geo::finalize();
    if (stderrSink)
        log::removeSink(stderrSink.get());
    stderrSink.reset();
    if (stdoutSink)
        log::removeSink(stdoutSink.get());
    stdoutSink.reset();
}

void ZomraApplication::registerOwnTypes()
{
    qRegisterMetaType<size_t>("size_t");
    qRegisterMetaType<zomra::log::level>("zomra::log::level");
    qRegisterMetaType<zomra::ProcessingStep>("zomra::ProcessingStep");
}

void ZomraApplication::initStandardLog()
{
    QString pattern = log::LogLineFormatter::standardPattern();
    if (!m_arguments.logFormat.empty())
        pattern = QString::fromStdString(m_arguments.logFormat);
    const log::LogLineFormatter formatter(pattern);

    if (stderrSink)
        log::removeSink(stderrSink.get());
    stderrSink = std::make_unique<log::OstreamLogSink>(std::cerr);
    stderrSink->setFormatter(formatter);
    stderrSink->setLevelRange(log::warning, log::error);
    log::addSink(stderrSink.get());

    if (m_arguments.enableStdout) {
        stdoutSink = std::make_unique<log::OstreamLogSink>(std::cout);
        stdoutSink->setFormatter(formatter);
        stdoutSink->setLevelRange(log::info, log::processing);
        log::addSink(stdoutSink.get());
    }
}

void ZomraApplication::setGeoIdResources()
{
    // geo::init() found the geoid folder beside the program when it exists.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/resources/geoids/");
    if (!QDir(dir).exists())
        ZOMRA_LOG(log::debug) << "Geoid resources not found in " << dir << "; PROJ's own data is used.";
}

bool ZomraApplication::init()
{
    applyProxySettings(*velkad::serviceSettings()->user(false));
    if (!checkRunOptionsConstrains())
        return false;
    if (!loadPredefinedParamTemplates())
        return false;
    if (!fixConsoleGuiMode())
        return false;
    if (m_arguments.disableUserCamDb)
        serviceCamDB()->setUserDBStatus(false);
    return true;
}

bool ZomraApplication::checkRunOptionsConstrains()
{
    for (const QString& message : runOptionConflicts(m_arguments)) {
        ZOMRA_LOG(log::error) << message;
        exitCode = 1;
    }
    return exitCode == -1;
}

bool ZomraApplication::loadPredefinedParamTemplates()
{
    ParamConverter::setTemplatesDataLocation(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    velkad::TemplatesService* templates = velkad::serviceTemplates();
    templates->loadPredefinedTemplates();
    if (m_arguments.templateList) {
        QStringList shortNames;
        QStringList names;
        for (const ParamTemplate& t : templates->getTemplates()) {
            shortNames << t.shortName();
            names << t.name();
        }
        std::cout << templateTable(shortNames, names).toStdString() << std::endl;
        exitCode = 0;
        return false;
    }
    return true;
}

bool ZomraApplication::fixConsoleGuiMode()
{
    if (m_arguments.mode == Arguments::kModeCmdLine) {
        guiMode = false;
        return true;
    }
    // The graphical face is not part of this build.
    if (guiMode)
        std::cerr << "The graphical user interface is not available in this build; use --cmdline." << std::endl;
    else
        std::cerr << "Unable to open X11 display" << std::endl;
    exitCode = 1;
    return false;
}

bool ZomraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Exception thrown: ") + QString::fromUtf8(e.what());
        serviceProgress()->stop();
        serviceProgress()->setProgress(100, QString());
        ZOMRA_LOG(log::error) << text;
        std::cerr << text.toStdString() << std::endl;
        return false;
    }
}

} // namespace zomra
