#pragma once

#include <zomra/PlatformExport.h>

#include <zomra/framework/Service.h>
#include <zomra/text/Text.h>

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zomra {

// Sub-step of processing announced while a step runs: 0-8 belong to step 1,
// 9-20 to step 2, 21-31 to step 3, NoProcessingStep (-1) means none. The type
// holds any 32-bit value; text::toString gives a display text for each.
enum ProcessingStep : std::int32_t { NoProcessingStep = -1 };

// Process-wide state of the application: what the project is doing, the
// current processing sub-step, the failure record of the last step and the
// run-mode flags set at start-up.
//
// Thread-safety: every member may be called from any thread (one mutex guards
// the state, step and failure record; the flags are atomic). Signals are
// emitted after the lock is released, on the calling thread.
class ZOMRA_PLATFORM_EXPORT ApplicationStateService : public QObject, public Service {
    Q_OBJECT

public:
    enum State {
        NoProject = 0,
        Loading = 1,
        Loaded = 2,
        Step1Running = 3,
        Step1Done = 4,
        Step2Running = 5,
        Step2Done = 6,
        Step3Running = 7,
        Step3Done = 8,
        TaskRunning = 9,
        // Not a state of its own: setState(Previous) restores the state held
        // before the most recent change.
        Previous = 10
    };
    Q_ENUM(State)

    explicit ApplicationStateService(QObject* parent = nullptr);
    ~ApplicationStateService() override;

    State state() const;
    // Stores the state and emits stateChanged(), also when it is unchanged.
    void setState(State state);
    // True in Step1Running, Step2Running, Step3Running and TaskRunning.
    bool isProcessing() const;
    // The enumerator name of the current state, e.g. "Step2Running".
    QString stateString() const;

    bool commandLineMode() const;
    void setCommandLineMode(bool on);
    bool closeGuiAfterProcessing() const;
    void setCloseGuiAfterProcessing(bool on);
    bool closeGuiMode() const { return closeGuiAfterProcessing(); }

    ProcessingStep processingStep() const;
    // Stores the sub-step and emits processingStepChanged(old, new).
    void setProcessingStep(ProcessingStep step);
    void setProcessingStep(int step) { setProcessingStep(static_cast<ProcessingStep>(step)); }

    // Records the failure of the running step, replacing any earlier record.
    // The record stays until clearProcFailure(). Emits procFailureChanged().
    void setProcFailure(int code, const QString& text, const QString& arg);
    // Resets the record to code 0 with empty texts. Emits procFailureChanged().
    void clearProcFailure();
    // The recorded code; 0 when none.
    int procFailCode() const;
    // 0: the text, 1: the argument; empty for any other index.
    QString procFailArg(int i) const;

signals:
    void stateChanged();
    void processingStepChanged(zomra::ProcessingStep oldStep, zomra::ProcessingStep newStep);
    void procFailureChanged();

private:
    mutable std::mutex m_mutex;
    State m_state = NoProject;
    State m_stateBefore = NoProject;
    ProcessingStep m_step = NoProcessingStep;
    int m_failCode = 0;
    QString m_failText;
    QString m_failArg;
    std::atomic<bool> m_commandLineMode{false};
    std::atomic<bool> m_closeGuiAfterProcessing{false};
};

// The process-wide application-state service; never null (created on first use).
ZOMRA_PLATFORM_EXPORT ApplicationStateService* serviceApplicationState();

} // namespace zomra

Q_DECLARE_METATYPE(zomra::ProcessingStep)

namespace zomra::text {
// A display text for every sub-step ("Densification" for 9, "None" for -1);
// values without a name are written as their decimal number.
template <>
ZOMRA_PLATFORM_EXPORT QString toString<ProcessingStep>(const ProcessingStep& step);
// The sub-step of a text made by toString, or of a decimal number; throws
// bad_cast for any other text.
template <>
ZOMRA_PLATFORM_EXPORT ProcessingStep fromString<ProcessingStep>(const QString& text);
} // namespace zomra::text
