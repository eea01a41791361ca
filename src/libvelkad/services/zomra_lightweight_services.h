#pragma once
// The locator of the services that the command line and the GUI both need:
// translations, brand, settings, the JSON progress log, templates and the
// usage statistics. Built
// on first use and kept until the process exits.

#include <QObject>

#include <memory>

namespace velkad {

class TextService;
class BrandService;
class SettingsService;
class JsonLogService;
class TemplatesService;
class MixPanelService;

class LightweightServices {
public:
    // Builds the locator on the first call; a constructor that throws leaves
    // no locator behind and the next call tries again.
    static LightweightServices& instance();
    virtual ~LightweightServices();

    // Creates the JSON progress log and registers it as a sink of the log.
    void createJsonService();

    TextService* text() const { return m_text.get(); }
    BrandService* brand() const { return m_brand.get(); }
    SettingsService* settings() const { return m_settings.get(); }
    JsonLogService* jsonLog() const { return m_jsonLog.get(); }
    TemplatesService* templates() const { return m_templates.get(); }
    MixPanelService* mixPanel() const { return m_mixPanel.get(); }

    // The usage-tracking endpoint (HTTPS), a setting of the build.
    static QString trackingUrl();

private:
    LightweightServices();

    // Destroyed in reverse order of declaration.
    std::unique_ptr<TextService> m_text;
    std::unique_ptr<BrandService> m_brand;
    std::unique_ptr<SettingsService> m_settings;
    std::unique_ptr<JsonLogService> m_jsonLog;
    std::unique_ptr<TemplatesService> m_templates;
    std::unique_ptr<MixPanelService> m_mixPanel;
};

TextService* serviceText();
BrandService* serviceBrand();
SettingsService* serviceSettings();
TemplatesService* serviceTemplates();
// Null when the JSON progress log was not created.
QObject* serviceJsonLog();
MixPanelService* serviceMixPanel();

} // namespace velkad
