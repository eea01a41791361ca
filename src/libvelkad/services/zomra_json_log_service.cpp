#include "libvelkad/services/zomra_json_log_service.h"

#include "libvelkad/services/zomra_json.h"
#include "libvelkad/zomra_progress_recorder.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QVariantMap>

namespace velkad {

JsonLogService::JsonLogService(QObject* parent, FILE* output)
    : QObject(parent), m_recorder(std::make_unique<ZomraProgressRecorder>()), m_output(std::make_unique<QFile>()),
      m_stream(output)
{
    auto* state = zomra::serviceApplicationState();
    connect(state, &zomra::ApplicationStateService::stateChanged, this, &JsonLogService::updateState);
    connect(state, &zomra::ApplicationStateService::processingStepChanged, this,
            &JsonLogService::updateSubStepProgress);
}

JsonLogService::~JsonLogService() { detachFromSources(); }

void JsonLogService::setupProcessingSteps(bool initial, bool dense, bool ortho)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_recorder->reset(initial, dense, ortho);
}

void JsonLogService::updateState()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    switch (zomra::serviceApplicationState()->state()) {
    case zomra::ApplicationStateService::Step1Running:
        m_currentStep = "initial";
        m_overallProgress = 0;
        break;
    case zomra::ApplicationStateService::Step2Running:
        m_currentStep = "dense";
        break;
    case zomra::ApplicationStateService::Step3Running:
        m_currentStep = "ortho";
        break;
    default:
        m_currentStep = "notProcessing";
        break;
    }
    m_subStep = "";
}

void JsonLogService::updateSubStepProgress(zomra::ProcessingStep oldStep, zomra::ProcessingStep newStep)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_recorder->changeStep(oldStep, newStep);
    m_subStep = zomra::text::toString(newStep);
    m_overallProgress = m_recorder->percentage();
}

void JsonLogService::processingFinished()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_overallProgress = 100;
    setDetailedMessageLocked("Processing finished");
    m_subStep = "";
}

void JsonLogService::processingCancelled()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    setDetailedMessageLocked("Processing cancelled");
}

void JsonLogService::setDetailedMessage(const QString& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    setDetailedMessageLocked(text);
}

void JsonLogService::setDetailedMessageLocked(const QString& text)
{
    if (text != m_detailedMessage) {
        m_detailedMessage = text;
        m_detailedMessageChanged = true;
    }
}

void JsonLogService::setErrorMessage(const QString& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    setErrorMessageLocked(text);
}

void JsonLogService::setErrorMessageLocked(const QString& text)
{
    if (text == m_errorMessage)
        return;
    static const QRegularExpression re("Error\\s*(\\w+):\\s*(.+)", QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = re.match(text);
    if (match.hasMatch()) {
        m_errorCode = match.captured(1);
        m_errorMessage = match.captured(2);
    } else {
        m_errorCode = "1";
        m_errorMessage = text;
    }
    m_errorChanged = true;
}

void JsonLogService::log(const zomra::log::LogLine& line)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (line.level == zomra::log::processing) {
        if (line.message != m_detailedMessage) {
            m_detailedMessage = line.message;
            m_detailedMessageChanged = false;
            m_errorChanged = false;
            printProgressLocked();
            return;
        }
    } else if (line.level == zomra::log::error) {
        setErrorMessageLocked(line.message);
    }
    if (m_detailedMessageChanged || m_errorChanged) {
        m_detailedMessageChanged = false;
        m_errorChanged = false;
        printProgressLocked();
    }
}

qint64 JsonLogService::computeTimestamp() const { return QDateTime::currentMSecsSinceEpoch(); }

void JsonLogService::printProgress()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    printProgressLocked();
}

void JsonLogService::printProgressLocked()
{
    QVariantMap exit;
    exit["code"] = m_errorCode;
    exit["errorMessage"] = m_errorMessage;
    QVariantMap status;
    status["currentStep"] = m_currentStep;
    status["detailedMessage"] = m_detailedMessage;
    status["overallProgress"] = QString::number(m_overallProgress);
    status["substep"] = m_subStep;
    QVariantMap root;
    root["exit"] = exit;
    root["status"] = status;
    root["timestamp"] = QString::number(computeTimestamp());
    const QByteArray bytes = (zomra::Json::instance()->serialize(root) + "\n").toUtf8();
    if (m_output->open(m_stream, QIODevice::WriteOnly)) {
        m_output->write(bytes);
        m_output->close();
    }
}

} // namespace velkad
