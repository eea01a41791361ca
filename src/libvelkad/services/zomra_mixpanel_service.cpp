#include "libvelkad/services/zomra_mixpanel_service.h"

#include "libvelkad/services/zomra_data_sender_http.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_settings_service.h"

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/UsageStatsService.h>

namespace velkad {

namespace {
constexpr const char* kProcessingEnd = "Software - processing_end";
constexpr const char* kProjectClose = "Software - project_close";

bool stepRunning()
{
    using S = zomra::ApplicationStateService;
    const S::State state = zomra::serviceApplicationState()->state();
    return state == S::Step1Running || state == S::Step2Running || state == S::Step3Running;
}
} // namespace

MixPanelService::MixPanelService(QObject*) { zomra::log::addSink(this); }

MixPanelService::~MixPanelService()
{
    // Lines may come from other threads: leave the log before the members go.
    detachFromSources();
}

void MixPanelService::setDataSender(std::unique_ptr<INetworkDataSender> sender)
{
    m_stats.setDataSender(std::move(sender));
}

bool MixPanelService::shouldPost() const
{
    SettingsService* settings = m_settings ? m_settings : serviceSettings();
    return settings->user(false)->value("usageStatistics", false).toBool();
}

void MixPanelService::log(const zomra::log::LogLine& line)
{
    if (line.level != zomra::log::error)
        return;
    if (!shouldPost())
        return;
    collectErrorInfo(line.message);
}

void MixPanelService::collectErrorInfo(const QString& text)
{
    if (stepRunning())
        zomra::serviceUsageStats()->addError(zomra::UsageStatsService::ErrorStep, text);
    zomra::serviceUsageStats()->addError(zomra::UsageStatsService::ErrorTotal, text);
}

bool MixPanelService::collectEndProcessingInfo(int step, bool success, bool cancelled)
{
    if (!shouldPost())
        return false;
    if (step < 1 || step > 3)
        return false;
    zomra::log_debug() << "Sending mixpanel data to " << kProcessingEnd << " end point";
    UsageStats::Items items;
    m_stats.addSessionItems(items);
    m_stats.addGeneralProjectItems(items);
    m_stats.addHardwareItems(items);
    m_stats.addStepItems(items, step, success, cancelled);
    m_stats.addResultItems(items);
    UsageStats::Items event;
    m_stats.addEssentialItems(event, kProcessingEnd);
    event.insert("params", items);
    m_stats.convertToJson(event);
    zomra::serviceUsageStats()->setValue(zomra::UsageStatsService::ErrorStep, QString());
    return true;
}

bool MixPanelService::postEndProcessingInfo(int step, bool success, bool cancelled)
{
    return collectEndProcessingInfo(step, success, cancelled) && m_stats.post();
}

bool MixPanelService::collectCloseProjectInfo()
{
    if (!shouldPost())
        return false;
    zomra::log_debug() << "Sending mixpanel data to " << kProjectClose << " end point";
    UsageStats::Items items;
    m_stats.addSessionItems(items);
    m_stats.addGeneralProjectItems(items);
    m_stats.addHardwareItems(items);
    m_stats.addResultItems(items);
    m_stats.addUIRelatedItems(items);
    m_stats.insertKey(items, "error_total", zomra::UsageStatsService::ErrorTotal);
    UsageStats::Items event;
    m_stats.addEssentialItems(event, kProjectClose);
    event.insert("params", items);
    m_stats.convertToJson(event);
    zomra::serviceUsageStats()->setValue(zomra::UsageStatsService::ErrorTotal, QString());
    m_stats.resetPreviousStep();
    return true;
}

bool MixPanelService::postCloseProjectInfo() { return collectCloseProjectInfo() && m_stats.post(); }

} // namespace velkad
