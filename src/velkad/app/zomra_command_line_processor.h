#pragma once
// Drives the processing of one project in command-line mode: loads and checks
// the project file, then runs the requested steps one after the other on a
// worker thread and reports how the chain ended.
//
// Threads: the processor lives on the main thread; each step runs in a
// Processing object on the processor's worker thread, started by a queued call
// and reporting back through queued signals. Exactly one step is queued or
// running at any time.
//
// End of the chain: finished() when every requested step succeeded,
// cancelled() when a step failed, was stopped, or the project could not be
// saved after a step. exitStatus() then tells the process status: 0 success,
// 1 failure, 2 cancelled by the user.

#include "velkad/app/zomra_arguments.h"
#include "libzomra/params/zomra_param_enums.h"

#include <zomra/framework/ApplicationStateService.h>

#include <QObject>
#include <QString>

#include <map>

class QThread;

namespace zomra {

// Runs one step on the worker thread and reports its end.
class Processing : public QObject
{
    Q_OBJECT

public:
    using State = ApplicationStateService::State;

    void doProcessingDone(const QString& message, State state);
    void doProcessingFailed(const QString& message, State state);

signals:
    void processingCanceled();
    void processingFinished(bool success);

public slots:
    void doInitial();
    void doDense();
    void doOrtho();
};

class CommandLineProcessor : public QObject
{
    Q_OBJECT

public:
    enum ProcessingStep { BeforeFirst = 0, Initial = 1, Dense = 2, Ortho = 3, PastLast = 4 };
    // How the chain ended.
    enum class Outcome { NotEnded, Finished, Failed, Cancelled };

    CommandLineProcessor();
    // Removes the project's temporary folder and stops the worker thread.
    ~CommandLineProcessor() override;

    // Loads the project file at path into the parameter service and checks its
    // camera models. False, with the reason logged once, when the project
    // cannot be processed.
    bool loadProjectFile(const QString& path, CameraMismatchAction action);
    void reportParsingError(ProjectLoadResult result);
    bool checkAndLoadCameras();

    int stepToInt(ProcessingStep step) const;
    Outcome outcome() const { return m_outcome; }
    // 0 finished, 1 failed (or not ended), 2 cancelled.
    int exitStatus() const;
    const QString& stepName(ProcessingStep step) const { return stepNames.at(step); }

    // Passes through the missing-image repair loop at most this often.
    static constexpr int kMaxImagePathRepairs = 16;

signals:
    void cancelled();
    void finished();

public slots:
    bool start(zomra::ProcessingOption what);
    bool start() { return start(7); }
    void stop();
    void processingCancelled();
    void oneStepFinished(bool done);
    void memoryAllocationFailed();
    void applyTemplate(QString tmplName);
    void invalidImagePathsDetected();
    void invalidImageCSDetected();

private:
    void printProcessing(const QString& text);
    void startNextStep();
    void cleanup();
    void endChain(Outcome outcome);

    ProcessingOption processingOption = 0;
    QThread* workerThread = nullptr;
    Processing* processing = nullptr;
    ProcessingStep currentStep = BeforeFirst;
    bool stopRequested = false;
    QString projectFile;
    std::map<ProcessingStep, QString> stepNames;
    Outcome m_outcome = Outcome::NotEnded;
};

} // namespace zomra
