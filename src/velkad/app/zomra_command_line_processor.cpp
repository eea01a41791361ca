#include "velkad/app/zomra_command_line_processor.h"
#include "velkad/app/zomra_cmd_project_creator.h"

#include "libvelkad/services/zomra_json_log_service.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_mixpanel_service.h"
#include "libvelkad/services/zomra_settings_service.h"
#include "libvelkad/services/zomra_templates_service.h"
#include "libvelkad/zomra_processing_steps.h"
#include "libvelkad/zomra_system_info.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_param_printer.h"
#include "libzomra/services/param_service.h"

#include <zomra/file/File.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>
#include <zomra/misc/ParamConverter.h>

#include <QDir>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace zomra {

namespace {

// The temporary folder of the open project, and only when the project is
// defined: an undefined project would name a folder relative to the working
// directory.
void removeProjectTempDir()
{
    const Param& param = serviceParam()->param();
    if (param.name().isEmpty())
        return;
    const QString dir = tempDir(param);
    if (!dir.isEmpty() && QDir::isAbsolutePath(dir))
        file::remove(dir);
}

} // namespace

// --- Processing -------------------------------------------------------------------

void Processing::doProcessingDone(const QString& message, State state)
{
    serviceProgress()->setProgress(100, message);
    emit processingFinished(true);
    serviceApplicationState()->setState(state);
}

void Processing::doProcessingFailed(const QString& message, State state)
{
    if (serviceProgress()->shouldStop()) {
        serviceProgress()->setProgress(0, QString());
        emit processingCanceled();
    } else {
        serviceProgress()->setProgress(100, message);
        emit processingFinished(false);
    }
    serviceApplicationState()->setState(state);
}

void Processing::doInitial()
{
    serviceApplicationState()->setState(ApplicationStateService::Step1Running);
    if (processing::doInitial())
        doProcessingDone(tr("Done. Quality Report is available at: %1.").arg(htmlDir(serviceParam()->param())),
                         ApplicationStateService::Step1Done);
    else
        doProcessingFailed(tr("Error e0046: Processing failed."), ApplicationStateService::Loaded);
}

void Processing::doDense()
{
    serviceApplicationState()->setState(ApplicationStateService::Step2Running);
    if (processing::doDense())
        doProcessingDone(tr("Done."), ApplicationStateService::Step2Done);
    else
        doProcessingFailed(tr("Error e0049: Error in the point cloud densification."), ApplicationStateService::Step1Done);
}

void Processing::doOrtho()
{
    serviceApplicationState()->setState(ApplicationStateService::Step3Running);
    if (processing::doOrtho())
        doProcessingDone(tr("Done."), ApplicationStateService::Step3Done);
    else
        doProcessingFailed(tr("Error e0050: Orthomosaic generation stopped."), ApplicationStateService::Step2Done);
}

// --- CommandLineProcessor: construction and loading ---------------------------------

CommandLineProcessor::CommandLineProcessor()
{
    connect(serviceProgress(), &ProgressStatusService::memoryAllocationFailed, this,
            &CommandLineProcessor::memoryAllocationFailed);
    // The loading questions are answered inside the emission.
    connect(serviceParam(), &ParamService::applyTemplate, this, &CommandLineProcessor::applyTemplate,
            Qt::DirectConnection);
    connect(serviceParam(), &ParamService::invalidImagePaths, this, &CommandLineProcessor::invalidImagePathsDetected,
            Qt::DirectConnection);
    connect(serviceParam(), &ParamService::invalidImageCS, this, &CommandLineProcessor::invalidImageCSDetected,
            Qt::DirectConnection);
    stepNames[Initial] = tr(" 1. Initial Processing");
    stepNames[Dense] = tr(" 2. Point Cloud and Mesh");
    stepNames[Ortho] = tr(" 3. DSM, Orthomosaic and Index");
}

CommandLineProcessor::~CommandLineProcessor()
{
    cleanup();
}

bool CommandLineProcessor::loadProjectFile(const QString& path, CameraMismatchAction action)
{
    if (!file::exists(path)) {
        ZOMRA_LOG(log::error) << tr("Error e0400a: Cannot open project %1. The project file does not exist.").arg(path);
        return false;
    }
    serviceParam()->setCameraMismatchAction(action);
    if (action != CameraMismatchNoPreference) {
        const char* text = action == CameraMismatchFromProject ? "from Project file" : "from Camera database";
        ZOMRA_LOG(log::info) << "Taking camera parameters " << text;
    }
    projectFile = path;
    try {
        ParamConverter converter(path);
        if (converter.needsConversion()) {
            converter.setZrdBackupPath(QStringLiteral("auto"));
            if (!converter.convert(path)) {
                reportParsingError(ProjectLoadResult(8));
                return false;
            }
        } else if (converter.biggerVersion()) {
            reportParsingError(ProjectLoadResult(7));
            return false;
        }
        const ProjectLoadResult result = serviceParam()->parseXmlProject(path, true, true);
        if (result != ProjectLoaded) {
            reportParsingError(result);
            return false;
        }
    } catch (const std::exception& e) {
        ZOMRA_LOG(log::error) << "Error trying to convert the zrd: " << e.what();
        return false;
    }
    Param& param = serviceParam()->param();
    param.updateProjectVersion();
    velkad::logSystemInfo();
    ParamIO::printParam(param);
    const QStringList formulas =
        velkad::serviceSettings()->user(false)->value(QStringLiteral("indexCalculatorFormulas")).toStringList();
    param.index().addUserAndInternalFormulas(formulas, param.inputs());
    return checkAndLoadCameras();
}

void CommandLineProcessor::reportParsingError(ProjectLoadResult result)
{
    QString text;
    switch (int(result)) {
    case 0: text = tr("Error e0400a: Cannot open project %1. The project file does not exist."); break;
    case 1: text = tr("Error e0400b: Cannot open project %1. Invalid format."); break;
    case 2: text = tr("Error e0400d: Cannot open project %1. Some of the image paths cannot be found."); break;
    case 4: text = tr("Error e0400f: Cannot open project %1. The Project needs to contain at least3 enabled images"); break;
    case 5: return; // the camera loading has said why
    case 6: ZOMRA_LOG(log::info) << tr("Information i0400a: The user cancelled project loading."); return;
    case 7: text = tr("Error e0400c: Cannot open project %1. Project version is greater than software version."); break;
    case 8: text = tr("Error e0400e: Cannot open project %1. Cannot convert the project file to the latest format."); break;
    default: text = tr("Error e0400g: Cannot open project %1. Non expected parsing error."); break;
    }
    ZOMRA_LOG(log::error) << text.arg(projectFile);
}

bool CommandLineProcessor::checkAndLoadCameras()
{
    return cameraModelsValid(serviceParam()->param().inputs());
}

void CommandLineProcessor::applyTemplate(QString tmplName)
{
    Param& param = serviceParam()->param();
    if (!velkad::serviceTemplates()->applyTemplateToOptions(tmplName, param.processingOptions(), &param.inputs()))
        ZOMRA_LOG(log::warning) << "Template " << tmplName << " could not be loaded during the project loading";
}

void CommandLineProcessor::invalidImagePathsDetected()
{
    // A repair that moves the images into a folder that still misses one would
    // lead to the same folder again: stop at a repeated folder, and in any case
    // after a bounded number of passes.
    QStringList tried;
    for (int pass = 0; pass < kMaxImagePathRepairs; ++pass) {
        const QString folder = serviceParam()->findImageFolderForInvalidImagePath();
        if (folder.isEmpty() || tried.contains(folder))
            return;
        tried.append(folder);
        if (!serviceParam()->fixImagePaths(folder))
            return;
        if (!serviceParam()->hasInvalidImagePaths())
            return;
    }
}

void CommandLineProcessor::invalidImageCSDetected()
{
    ZOMRA_LOG(log::error) << "Error e0092: Coordinate system is not set correctly.";
}

void CommandLineProcessor::memoryAllocationFailed()
{
    ZOMRA_LOG(log::error) << "Error: Not enough memory!";
}

// --- CommandLineProcessor: step chain ---------------------------------------------------

int CommandLineProcessor::stepToInt(ProcessingStep step) const
{
    return (step >= Initial && step <= Ortho) ? int(step) : 0;
}

int CommandLineProcessor::exitStatus() const
{
    switch (m_outcome) {
    case Outcome::Finished: return 0;
    case Outcome::Cancelled: return 2;
    default: return 1;
    }
}

void CommandLineProcessor::printProcessing(const QString& text)
{
    ZOMRA_LOG(log::processing) << text;
}

bool CommandLineProcessor::start(ProcessingOption what)
{
    processingOption = what;
    if (auto* json = qobject_cast<velkad::JsonLogService*>(velkad::serviceJsonLog()))
        json->setupProcessingSteps(what & 1, what & 2, what & 4);
    workerThread = new QThread(this);
    processing = new Processing;
    processing->moveToThread(workerThread);
    connect(processing, &Processing::processingCanceled, this, &CommandLineProcessor::processingCancelled);
    connect(processing, &Processing::processingFinished, this, &CommandLineProcessor::oneStepFinished);
    serviceProgress()->start();
    workerThread->start();
    currentStep = BeforeFirst;
    startNextStep();
    return true;
}

void CommandLineProcessor::startNextStep()
{
    removeProjectTempDir();
    currentStep = ProcessingStep(int(currentStep) + 1);
    bool queued = false;
    while (currentStep >= Initial && currentStep <= Ortho) {
        if (processingOption & (1 << (int(currentStep) - 1))) {
            void (Processing::*slot)() = currentStep == Initial ? &Processing::doInitial
                                         : currentStep == Dense ? &Processing::doDense
                                                                : &Processing::doOrtho;
            QTimer::singleShot(0, processing, slot);
            queued = true;
            break;
        }
        currentStep = ProcessingStep(int(currentStep) + 1);
    }
    if (currentStep == PastLast) {
        m_outcome = Outcome::Finished;
        emit finished();
    }
    if (queued)
        printProcessing(tr("Starting %1").arg(stepNames[currentStep]));
}

void CommandLineProcessor::endChain(Outcome outcome)
{
    m_outcome = outcome;
    emit cancelled();
}

void CommandLineProcessor::oneStepFinished(bool done)
{
    if (velkad::MixPanelService* usage = velkad::serviceMixPanel())
        usage->postEndProcessingInfo(stepToInt(currentStep), done, false);
    if (!done) {
        printProcessing(QStringLiteral("Aborting ..."));
        endChain(Outcome::Failed);
        return;
    }
    printProcessing(tr("Step %1 finished.").arg(stepNames[currentStep]));
    Param& param = serviceParam()->param();
    if (!param.saveToFile(param.path())) {
        // The step's results are on disk but the project does not know them:
        // going on would process against a stale project file.
        ZOMRA_LOG(log::error) << "Failed to save project " << param.path();
        printProcessing(QStringLiteral("Aborting ..."));
        endChain(Outcome::Failed);
        return;
    }
    startNextStep();
}

void CommandLineProcessor::processingCancelled()
{
    if (velkad::MixPanelService* usage = velkad::serviceMixPanel())
        usage->postEndProcessingInfo(stepToInt(currentStep), false, true);
    ZOMRA_LOG(log::error) << "Processing cancelled.";
    endChain(Outcome::Cancelled);
}

void CommandLineProcessor::stop()
{
    if (stopRequested) {
        ZOMRA_LOG(log::error) << "Immediate termination";
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(1);
    }
    printProcessing(QStringLiteral("Aborting ..."));
    serviceProgress()->stop();
    stopRequested = true;
}

void CommandLineProcessor::cleanup()
{
    removeProjectTempDir();
    if (workerThread) {
        workerThread->quit();
        workerThread->wait();
        delete workerThread;
        workerThread = nullptr;
    }
    if (processing) {
        delete processing;
        processing = nullptr;
    }
}

} // namespace zomra
