#pragma once
// Opens the program's settings stores (its own and the organisation's shared
// "common" store) and names the organisation's shared data folder.

#include <zomra/framework/Service.h>

#include <QSettings>
#include <QString>

#include <memory>

namespace velkad {

class SettingsService : public zomra::Service {
public:
    // Copies the application-wide organisation and application names.
    SettingsService();
    ~SettingsService() override;

    QString organization() const { return m_organization; }
    // "common" when common is true, else the application name.
    QString application(bool common) const { return common ? m_common : m_application; }
    // A new settings object on exactly the user-scope (system-scope) file.
    std::shared_ptr<QSettings> user(bool common) const;
    std::shared_ptr<QSettings> system(bool common) const;
    // The organisation's shared data folder for a data location; ends in "common/".
    QString getAppDataFolder(const QString& folder) const;

private:
    std::shared_ptr<QSettings> open(QSettings::Scope scope, bool common) const;

    QString m_organization;
    QString m_application;
    QString m_common = QStringLiteral("common");
};

} // namespace velkad
