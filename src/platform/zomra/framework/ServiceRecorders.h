#pragma once
// Test doubles for the process-wide services: a guard that gives a test fresh
// services, and recorders that capture what a service was told by listening
// to its signals. Library tests use them instead of the application.
//
// Recorders connect directly, so they record on the emitting thread; their
// readers are thread-safe. Destroy a recorder only after the threads that
// emit into it have finished.

#include <zomra/framework/Services.h>

#include <QObject>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

namespace zomra::servicetest {

// Replaces every service with a fresh one when constructed and again when
// destroyed, so that neither this test nor the next sees earlier state.
class ScopedFreshServices {
public:
    ScopedFreshServices() { CoreServices::resetForTesting(); }
    ~ScopedFreshServices() { CoreServices::resetForTesting(); }
    ScopedFreshServices(const ScopedFreshServices&) = delete;
    ScopedFreshServices& operator=(const ScopedFreshServices&) = delete;
};

// What a ProgressStatusService emitted.
class ProgressRecorder {
public:
    struct Progress {
        int percent;
        QString text;
    };
    struct CurrentImage {
        QString path;
        int r, g, b;
    };

    explicit ProgressRecorder(ProgressStatusService* service = serviceProgress())
    {
        QObject::connect(
            service, &ProgressStatusService::updateProcProgress, &m_context,
            [this](int percent, const QString& text) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_progress.push_back({percent, text});
            },
            Qt::DirectConnection);
        QObject::connect(
            service, &ProgressStatusService::updateCurrentImage, &m_context,
            [this](const QString& path, int r, int g, int b) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_images.push_back({path, r, g, b});
            },
            Qt::DirectConnection);
        QObject::connect(
            service, &ProgressStatusService::memoryAllocationFailed, &m_context,
            [this]() {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_memoryFailures;
            },
            Qt::DirectConnection);
    }

    std::vector<Progress> progress() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }
    std::vector<CurrentImage> currentImages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_images;
    }
    int memoryFailures() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_memoryFailures;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Progress> m_progress;
    std::vector<CurrentImage> m_images;
    int m_memoryFailures = 0;
    QObject m_context; // last: destroyed first, which disconnects
};

// What an ApplicationStateService was set to, in order.
class ApplicationStateRecorder {
public:
    struct Failure {
        int code;
        QString text;
        QString arg;
    };
    using StepChange = std::pair<ProcessingStep, ProcessingStep>; // (old, new)

    explicit ApplicationStateRecorder(ApplicationStateService* service = serviceApplicationState())
    {
        QObject::connect(
            service, &ApplicationStateService::stateChanged, &m_context,
            [this, service]() {
                const ApplicationStateService::State s = service->state();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_states.push_back(s);
            },
            Qt::DirectConnection);
        QObject::connect(
            service, &ApplicationStateService::processingStepChanged, &m_context,
            [this](ProcessingStep oldStep, ProcessingStep newStep) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_steps.emplace_back(oldStep, newStep);
            },
            Qt::DirectConnection);
        QObject::connect(
            service, &ApplicationStateService::procFailureChanged, &m_context,
            [this, service]() {
                Failure f{service->procFailCode(), service->procFailArg(0), service->procFailArg(1)};
                std::lock_guard<std::mutex> lock(m_mutex);
                m_failures.push_back(std::move(f));
            },
            Qt::DirectConnection);
    }

    std::vector<ApplicationStateService::State> states() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }
    std::vector<StepChange> steps() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }
    // Each record as it stood after a set or clear (a clear has code 0).
    std::vector<Failure> failures() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failures;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ApplicationStateService::State> m_states;
    std::vector<StepChange> m_steps;
    std::vector<Failure> m_failures;
    QObject m_context;
};

// What a StatusBarService was told, in order.
class StatusBarRecorder {
public:
    enum class Kind { SetMessage, BusyMessage, FlashMessage, SetProgress, Clear };
    struct Event {
        Kind kind;
        QString text;
        float seconds = 0.0f;
        int value = 0, minimum = 0, maximum = 0;
    };

    explicit StatusBarRecorder(StatusBarService* service = serviceStatusBar())
    {
        auto add = [this](Event e) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(std::move(e));
        };
        QObject::connect(
            service, &StatusBarService::signalSetMessage, &m_context,
            [add](const QString& t) { add({Kind::SetMessage, t}); }, Qt::DirectConnection);
        QObject::connect(
            service, &StatusBarService::signalBusyMessage, &m_context,
            [add](const QString& t) { add({Kind::BusyMessage, t}); }, Qt::DirectConnection);
        QObject::connect(
            service, &StatusBarService::signalFlashMessage, &m_context,
            [add](const QString& t, float s) { add({Kind::FlashMessage, t, s}); }, Qt::DirectConnection);
        QObject::connect(
            service, &StatusBarService::signalSetProgress, &m_context,
            [add](int v, int lo, int hi, const QString& t) { add({Kind::SetProgress, t, 0.0f, v, lo, hi}); },
            Qt::DirectConnection);
        QObject::connect(
            service, &StatusBarService::signalClear, &m_context, [add]() { add({Kind::Clear, QString()}); },
            Qt::DirectConnection);
    }

    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
    QObject m_context;
};

} // namespace zomra::servicetest
