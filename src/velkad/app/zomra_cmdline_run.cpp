#include "velkad/app/zomra_cmdline_run.h"

#include "velkad/app/zomra_application.h"
#include "velkad/app/zomra_cmd_project_creator.h"
#include "velkad/app/zomra_command_line_processor.h"
#include "velkad/xutils/zomra_signal_trapper.h"
#include "libvelkad/services/zomra_json_log_service.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

#include <QCoreApplication>

namespace zomra {

int runCmdLine(ZomraApplication&, const Arguments& arguments)
{
    return runCmdLine(arguments);
}

int runCmdLine(const Arguments& arguments)
{
    if (arguments.projectFile.isEmpty()) {
        ZOMRA_LOG(log::error) << "Error e0088: No project specified.";
        return 1;
    }
    CommandLineProcessor processor;
    // The chain's end ends the event loop with the run's status.
    auto endLoop = [&processor] { QCoreApplication::exit(processor.exitStatus()); };
    QObject::connect(&processor, &CommandLineProcessor::cancelled, QCoreApplication::instance(), endLoop);
    QObject::connect(&processor, &CommandLineProcessor::finished, QCoreApplication::instance(), endLoop);
    Param& param = serviceParam()->param();
    if (arguments.json) {
        if (auto* json = qobject_cast<velkad::JsonLogService*>(velkad::serviceJsonLog())) {
            QObject::connect(&processor, &CommandLineProcessor::finished, json, &velkad::JsonLogService::processingFinished);
            QObject::connect(&processor, &CommandLineProcessor::cancelled, json, &velkad::JsonLogService::processingCancelled);
        }
    }

    if (arguments.newProject) {
        if (file::exists(arguments.projectFile)) {
            ZOMRA_LOG(log::error) << "Project already exists. " << arguments.projectFile;
            return 1;
        }
        CmdProjectCreator creator(arguments.imageDir, arguments.geolocationFile, arguments.geolocationFormat,
                                  arguments.projectFile, arguments.camBands, arguments.ignoreNonGeotagged,
                                  arguments.splitImageDir, arguments.disableCsGuess);
        if (!creator.createProject()) {
            ZOMRA_LOG(log::error) << "Failed to create project.";
            return 1;
        }
    } else if (!processor.loadProjectFile(arguments.projectFile, arguments.cameraMismatchAction)) {
        ZOMRA_LOG(log::error) << "Failed to load project file.";
        return 1;
    }

    ProcessingOption option = 0;
    if (!arguments.overrideParam(option)) {
        ZOMRA_LOG(log::error) << "Failed to override parameters.";
        return 1;
    }
    if (arguments.autoRadiometricCal)
        ZOMRA_LOG(log::warning) << "Automatic radiometric calibration is not available in this build.";

    if (arguments.newProject || !arguments.run) {
        if (!param.saveToFile(param.path())) {
            ZOMRA_LOG(log::error) << "Failed to save project";
            return 1;
        }
        if (!arguments.run)
            return 0;
    }

    try {
        ::SignalTrapper trapper;
        QObject::connect(&trapper, &::SignalTrapper::signal, &processor, &CommandLineProcessor::stop);
        processor.start(option);
        // A chain without any step has already ended inside start().
        if (processor.outcome() != CommandLineProcessor::Outcome::NotEnded)
            return processor.exitStatus();
        return QCoreApplication::exec();
    } catch (const std::exception& e) {
        ZOMRA_LOG(log::error) << "ERROR: " << e.what();
        return 1;
    }
}

} // namespace zomra
