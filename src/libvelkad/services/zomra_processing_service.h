#pragma once
// Runs one background task at a time on its own thread, relays its progress,
// keeps the application state in step and reports the end with a status.

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/Service.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

namespace zomra {

struct Task {
    Task(std::function<bool()> work, QString taskName, QObject* receiver, const char* slot, bool cancelable,
         ApplicationStateService::State runningState, ApplicationStateService::State successState,
         ApplicationStateService::State failureState, QString finishMessage = {})
        : work(std::move(work)), taskName(std::move(taskName)), receiver(receiver), slot(slot),
          cancelable(cancelable), runningState(runningState), successState(successState),
          failureState(failureState), finishMessage(std::move(finishMessage))
    {
    }
    std::function<bool()> work;
    QString taskName;
    QObject* receiver;
    const char* slot;
    bool cancelable;
    ApplicationStateService::State runningState;
    ApplicationStateService::State successState;
    ApplicationStateService::State failureState;
    QString finishMessage;
};

enum ProcessingStatus { Succeeded = 0, Failed = 1, Cancelled = 2 };

// Runs a work function; an exception escaping it counts as failure and is
// logged instead of ending the process.
class ProcessingThread : public QThread {
    Q_OBJECT
public:
    explicit ProcessingThread(std::function<bool()> work) : m_work(std::move(work)) {}
    bool result() const { return m_result; }

protected:
    void run() override;

private:
    std::function<bool()> m_work;
    bool m_result = false;
};

class ProcessingService : public QObject, public Service {
    Q_OBJECT
public:
    explicit ProcessingService(QObject* parent = nullptr);
    ~ProcessingService() override;

    // Starts a task; refused (false) while another task runs.
    bool startProgress(const Task& task);
    bool isRunning() const { return m_thread != nullptr; }

public slots:
    void cancel();

signals:
    void started(bool cancelable, const QString& taskName);
    void progress(int percent, const QString& progressMessage);
    void finished(zomra::ProcessingStatus status, const QString& finishMessage);

private slots:
    void threadFinished();

private:
    std::unique_ptr<Task> m_task;
    ProcessingThread* m_thread = nullptr;
    ApplicationStateService::State m_savedState = ApplicationStateService::NoProject;
    bool m_relayConnected = false;
};

} // namespace zomra

Q_DECLARE_METATYPE(zomra::ProcessingStatus)
