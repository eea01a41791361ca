#include "libvelkad/services/zomra_processing_service.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

namespace zomra {

void ProcessingThread::run()
{
    try {
        m_result = m_work();
    } catch (const std::exception& e) {
        log_error() << "Task failed: " << e.what();
        m_result = false;
    } catch (...) {
        log_error() << "Task failed: unknown exception";
        m_result = false;
    }
}

ProcessingService::ProcessingService(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<zomra::ProcessingStatus>("zomra::ProcessingStatus");
}

ProcessingService::~ProcessingService()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool ProcessingService::startProgress(const Task& task)
{
    if (m_thread)
        return false;
    m_task = std::make_unique<Task>(task);
    auto* state = serviceApplicationState();
    m_savedState = state->state();
    state->setState(task.runningState);
    if (!m_relayConnected) {
        connect(serviceProgress(), &ProgressStatusService::updateProcProgress, this, &ProcessingService::progress);
        m_relayConnected = true;
    }
    serviceProgress()->start();
    m_thread = new ProcessingThread(task.work);
    connect(m_thread, &QThread::finished, this, &ProcessingService::threadFinished, Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
    emit started(task.cancelable, task.taskName);
    return true;
}

void ProcessingService::cancel()
{
    if (m_thread)
        serviceProgress()->stop();
}

void ProcessingService::threadFinished()
{
    if (!m_thread)
        return;
    const bool result = m_thread->result();
    m_thread->deleteLater();
    m_thread = nullptr;
    auto* state = serviceApplicationState();
    state->setProcessingStep(NoProcessingStep);
    auto endState = [this](ApplicationStateService::State s) {
        return s == ApplicationStateService::Previous ? m_savedState : s;
    };
    if (result) {
        state->setState(endState(m_task->successState));
        emit finished(Succeeded, m_task->finishMessage);
    } else {
        state->setState(endState(m_task->failureState));
        emit finished(serviceProgress()->shouldStop() ? Cancelled : Failed, QString());
    }
    if (m_task->receiver && m_task->slot)
        QMetaObject::invokeMethod(m_task->receiver, m_task->slot, Qt::QueuedConnection, Q_ARG(bool, result));
    m_task.reset();
}

} // namespace zomra
