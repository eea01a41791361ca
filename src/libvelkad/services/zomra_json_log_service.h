#pragma once
// The JSON progress log of the command line: one JSON object per line on
// standard output with the current step, sub-step, last processing message,
// overall percentage, last error and a timestamp. It prints when a log line
// reaches it; the slots only change its state.
//
// Thread-safety: log() runs on any thread that logs, the slots on the owner's
// thread; one mutex guards the state, so a line never shows a half-changed
// state.

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/log/Log.h>

#include <QFile>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class ZomraProgressRecorder;

namespace velkad {

class JsonLogService : public QObject, public zomra::log::LogSink {
    Q_OBJECT

public:
    // output: where the lines go; by default the C standard output.
    explicit JsonLogService(QObject* parent = nullptr, FILE* output = stdout);
    ~JsonLogService() override;

    void setupProcessingSteps(bool initial, bool dense, bool ortho);
    void setDetailedMessage(const QString& text);
    void setErrorMessage(const QString& text);
    void log(const zomra::log::LogLine& line) override;
    void printProgress();
    virtual qint64 computeTimestamp() const;

public slots:
    void updateState();
    void updateSubStepProgress(zomra::ProcessingStep oldStep, zomra::ProcessingStep newStep);
    void processingFinished();
    void processingCancelled();

private:
    void setDetailedMessageLocked(const QString& text);
    void setErrorMessageLocked(const QString& text);
    void printProgressLocked();

    std::recursive_mutex m_mutex;
    std::unique_ptr<ZomraProgressRecorder> m_recorder;
    std::unique_ptr<QFile> m_output;
    FILE* m_stream;
    bool m_detailedMessageChanged = false;
    bool m_errorChanged = false;
    QString m_currentStep = QStringLiteral("Unknown");
    QString m_subStep = QStringLiteral("Unknown");
    QString m_detailedMessage;
    int m_overallProgress = 0;
    QString m_errorCode = QStringLiteral("0");
    QString m_errorMessage;
};

} // namespace velkad
