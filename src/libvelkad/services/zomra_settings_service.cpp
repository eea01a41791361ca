#include "libvelkad/services/zomra_settings_service.h"

#include <QCoreApplication>
#include <QDir>

namespace velkad {

SettingsService::SettingsService()
    : m_organization(QCoreApplication::organizationName()), m_application(QCoreApplication::applicationName())
{
}

SettingsService::~SettingsService() = default;

std::shared_ptr<QSettings> SettingsService::open(QSettings::Scope scope, bool common) const
{
    QString fileName;
    {
        QSettings probe(QSettings::NativeFormat, scope, m_organization, application(common));
        fileName = probe.fileName();
    }
    return std::make_shared<QSettings>(fileName, QSettings::NativeFormat);
}

std::shared_ptr<QSettings> SettingsService::user(bool common) const { return open(QSettings::UserScope, common); }

std::shared_ptr<QSettings> SettingsService::system(bool common) const { return open(QSettings::SystemScope, common); }

QString SettingsService::getAppDataFolder(const QString& folder) const
{
    QString path = folder.isEmpty() ? QDir::homePath() + "/share/data/" + m_organization + "/" : folder;
    path.replace('\\', '/');
    path.replace("//", "/");
    if (!folder.isEmpty()) {
        const QString app = QCoreApplication::applicationName();
        if (!app.isEmpty()) {
            const QString suffix = path.endsWith('/') ? app + "/" : app;
            if (path.endsWith(suffix, Qt::CaseSensitive))
                path.chop(suffix.size());
        }
    }
    if (!path.endsWith('/'))
        path += '/';
    return path + "common/";
}

} // namespace velkad
