#include "zomra/framework/ApplicationStateService.h"

#include <QMetaEnum>

namespace zomra {

namespace {

// Display texts of the sub-steps, index = step + 1 (so -1 comes first).
// 11 is never announced and keeps its number.
const char* const kStepNames[] = {
    "None",                       // -1
    "Keypoint extraction",        // 0
    "Matching",                   // 1
    "Calibration",                // 2
    "Rematching",                 // 3
    "GCP processing",             // 4
    "Rig processing",             // 5
    "Quality report",             // 6
    "Camera parameter export",    // 7
    "Undistorted images",         // 8
    "Densification",              // 9
    "Point cloud export",         // 10
    nullptr,                      // 11
    "Point cloud classification", // 12
    "Mesh generation",            // 13
    "Mesh decimation",            // 14
    "Mesh segmentation",          // 15
    "Texture coordinates",        // 16
    "Mesh visibility",            // 17
    "Texture atlas",              // 18
    "Mesh export",                // 19
    "Point cloud and mesh report",// 20
    "Point cloud loading",        // 21
    "Point cloud gridding",       // 22
    "DSM generation",             // 23
    "DSM tile merging",           // 24
    "Contour lines",              // 25
    "Orthomosaic generation",     // 26
    "Point cloud colouring",      // 27
    "KML tiles",                  // 28
    "Reflectance DSM",            // 29
    "Reflectance map",            // 30
    "Index maps",                 // 31
};
constexpr int kStepNameCount = static_cast<int>(sizeof(kStepNames) / sizeof(kStepNames[0]));

const char* stepName(std::int32_t step)
{
    const std::int64_t index = static_cast<std::int64_t>(step) + 1;
    return index >= 0 && index < kStepNameCount ? kStepNames[index] : nullptr;
}

} // namespace

ApplicationStateService::ApplicationStateService(QObject* parent) : QObject(parent)
{
    // Queued connections of processingStepChanged need the type registered
    // under the name used in the signal; doing it here keeps the service
    // usable before the data-model library is initialised.
    qRegisterMetaType<zomra::ProcessingStep>("zomra::ProcessingStep");
    qRegisterMetaType<ApplicationStateService::State>("zomra::ApplicationStateService::State");
}

ApplicationStateService::~ApplicationStateService() = default;

ApplicationStateService::State ApplicationStateService::state() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void ApplicationStateService::setState(State state)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const State next = state == Previous ? m_stateBefore : state;
        m_stateBefore = m_state;
        m_state = next;
    }
    emit stateChanged();
}

bool ApplicationStateService::isProcessing() const
{
    switch (state()) {
    case Step1Running:
    case Step2Running:
    case Step3Running:
    case TaskRunning:
        return true;
    default:
        return false;
    }
}

QString ApplicationStateService::stateString() const
{
    const State s = state();
    const char* key = QMetaEnum::fromType<State>().valueToKey(s);
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(s));
}

bool ApplicationStateService::commandLineMode() const { return m_commandLineMode.load(); }

void ApplicationStateService::setCommandLineMode(bool on) { m_commandLineMode.store(on); }

bool ApplicationStateService::closeGuiAfterProcessing() const { return m_closeGuiAfterProcessing.load(); }

void ApplicationStateService::setCloseGuiAfterProcessing(bool on) { m_closeGuiAfterProcessing.store(on); }

ProcessingStep ApplicationStateService::processingStep() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_step;
}

void ApplicationStateService::setProcessingStep(ProcessingStep step)
{
    ProcessingStep old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = m_step;
        m_step = step;
    }
    emit processingStepChanged(old, step);
}

void ApplicationStateService::setProcFailure(int code, const QString& text, const QString& arg)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failCode = code;
        m_failText = text;
        m_failArg = arg;
    }
    emit procFailureChanged();
}

void ApplicationStateService::clearProcFailure() { setProcFailure(0, QString(), QString()); }

int ApplicationStateService::procFailCode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failCode;
}

QString ApplicationStateService::procFailArg(int i) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (i == 0)
        return m_failText;
    if (i == 1)
        return m_failArg;
    return QString();
}

} // namespace zomra

namespace zomra::text {

template <>
QString toString<ProcessingStep>(const ProcessingStep& step)
{
    const char* name = stepName(step);
    return name ? QString::fromLatin1(name) : QString::number(static_cast<std::int32_t>(step));
}

template <>
ProcessingStep fromString<ProcessingStep>(const QString& text)
{
    const QString t = text.trimmed();
    for (int i = 0; i < kStepNameCount; ++i) {
        if (kStepNames[i] && t == QLatin1String(kStepNames[i]))
            return static_cast<ProcessingStep>(i - 1);
    }
    bool ok = false;
    const int number = t.toInt(&ok);
    if (!ok)
        throw bad_cast(QStringLiteral("zomra::ProcessingStep"), text);
    return static_cast<ProcessingStep>(number);
}

} // namespace zomra::text
