#pragma once
// Usage-statistics events: "Software - processing_end" when a processing
// step ends and "Software - project_close" when a project is closed or a
// command-line run ends. Listens to the log for error lines.
//
// Nothing is recorded, built or sent unless the user said yes: the user
// setting "usageStatistics" must hold true; an absent answer counts as no,
// and the command line never asks.

#include "libvelkad/services/zomra_usage_stats.h"

#include <zomra/framework/Service.h>
#include <zomra/log/Log.h>

#include <memory>

class QObject;

namespace velkad {

class INetworkDataSender;
class SettingsService;

class MixPanelService : public zomra::Service, public zomra::log::LogSink {
public:
    // The parent is not used. Registers the service as a sink of the log.
    explicit MixPanelService(QObject* parent = nullptr);
    ~MixPanelService() override;

    void setDataSender(std::unique_ptr<INetworkDataSender> sender);
    // The settings service the consent is read from; without one,
    // serviceSettings(). The locator hands its own over while it is being
    // built, so that a line logged then does not ask for the locator again.
    void setSettings(SettingsService* settings) { m_settings = settings; }
    // The user's consent; false when never given.
    bool shouldPost() const;

    // Error lines, from any thread: recorded under the step's and the total
    // error keys when the user consented.
    void log(const zomra::log::LogLine& line) override;
    void collectErrorInfo(const QString& text);

    bool collectCloseProjectInfo();
    bool postCloseProjectInfo();
    bool collectEndProcessingInfo(int step, bool success, bool cancelled);
    bool postEndProcessingInfo(int step, bool success, bool cancelled);

    void setActiveGpuIdx(unsigned long index) { m_stats.setActiveGpuIdx(index); }
    void sendPendingReplies() { m_stats.sendPendingReplies(); }
    const QString& getJsonItemString() const { return m_stats.getJsonItemString(); }
    UsageStats& stats() { return m_stats; }

private:
    UsageStats m_stats;
    SettingsService* m_settings = nullptr;
};

} // namespace velkad
