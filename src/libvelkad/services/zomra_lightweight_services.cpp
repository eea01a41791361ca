#include "libvelkad/services/zomra_lightweight_services.h"

#include "libvelkad/services/zomra_brand_service.h"
#include "libvelkad/services/zomra_data_sender_http.h"
#include "libvelkad/services/zomra_json_log_service.h"
#include "libvelkad/services/zomra_mixpanel_service.h"
#include "libvelkad/services/zomra_settings_service.h"
#include "libvelkad/services/zomra_templates_service.h"
#include "libvelkad/services/zomra_text_service.h"

namespace velkad {

LightweightServices::LightweightServices()
    : m_text(std::make_unique<TextService>()),
      m_brand(std::make_unique<BrandService>()),      // sets the organisation and application names
      m_settings(std::make_unique<SettingsService>()), // copies them
      m_templates(std::make_unique<TemplatesService>()),
      m_mixPanel(std::make_unique<MixPanelService>(nullptr))
{
    m_mixPanel->setSettings(m_settings.get());
    auto sender = std::make_unique<DataSenderHttp>();
    sender->setUrl(trackingUrl());
    m_mixPanel->setDataSender(std::move(sender));
}

QString LightweightServices::trackingUrl()
{
    return QStringLiteral(VELKAD_TRACKING_HOST "/v1/track_mix_panel/");
}

LightweightServices::~LightweightServices() = default;

LightweightServices& LightweightServices::instance()
{
    static LightweightServices services;
    return services;
}

void LightweightServices::createJsonService()
{
    m_jsonLog = std::make_unique<JsonLogService>();
    zomra::log::addSink(m_jsonLog.get());
}

TextService* serviceText() { return LightweightServices::instance().text(); }
BrandService* serviceBrand() { return LightweightServices::instance().brand(); }
SettingsService* serviceSettings() { return LightweightServices::instance().settings(); }
TemplatesService* serviceTemplates() { return LightweightServices::instance().templates(); }
QObject* serviceJsonLog() { return LightweightServices::instance().jsonLog(); }
MixPanelService* serviceMixPanel() { return LightweightServices::instance().mixPanel(); }

} // namespace velkad
