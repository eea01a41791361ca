#include "velkad/app/zomra_upgrade.h"

#include "velkad/app/zomra_settings_keys.h"
#include "velkad/xutils/zomra_remind_me_later_dialog.h"

#include "libvelkad/services/zomra_brand_service.h"
#include "libvelkad/services/zomra_lightweight_services.h"

#include <zomra/log/Log.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace zomra {

namespace {

// The download of the last offer: its private folder holds the installer
// until the next offer or the end of the program.
std::unique_ptr<SoftwareUpdate>& lastUpdate()
{
    static std::unique_ptr<SoftwareUpdate> update;
    return update;
}

QString heading(const QString& version) { return QObject::tr("Software Update") + QLatin1Char(' ') + version; }

} // namespace

QString upgradeOfferText(const QString& version)
{
    const velkad::BrandService* brand = velkad::serviceBrand();
    QUrl notes(brand->releaseNotesLink());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("version"), QString::fromLatin1(QUrl::toPercentEncoding(version)));
    notes.setQuery(query);
    return QObject::tr("A new version of %1 is available.").arg(brand->appName()) + QStringLiteral("<br>") +
           QObject::tr("Do you want to download and install it now?") + QStringLiteral("<br>") +
           QStringLiteral("<a href=\"%1\">%2</a>.")
               .arg(notes.toString(QUrl::FullyEncoded).toHtmlEscaped(), QObject::tr("See release notes"));
}

void upgrade(const UpdateOffer& offer, UpdateSettings settings)
{
    auto& update = lastUpdate();
    update = std::make_unique<SoftwareUpdate>(std::move(settings));
    bool agreed = false;
    const auto ask = [&offer, &agreed](const QString&) {
        agreed = ZomraRemindMeLaterDialog::shouldBeDoneNow(
            settingsKeys().remindMeToDownloadAfter, heading(offer.version.toHtmlEscaped()),
            upgradeOfferText(offer.version), 10, QObject::tr("Download and Install Now"), QString(), nullptr);
        return agreed;
    };
    QString error;
    const QString installer = update->upgrade(offer, ask, error);
    if (!installer.isEmpty()) {
        offerDownloadedInstaller(installer, offer.version);
        return;
    }
    // A failed download after the user agreed is shown; the other ends are
    // in the log (or are the user's own choice).
    if (agreed && error.startsWith(QLatin1String("Error e0064:")))
        QMessageBox::critical(nullptr, velkad::serviceBrand()->appName(), error, QMessageBox::Ok);
}

int offerDownloadedInstaller(const QString& installerPath, const QString& version)
{
    const QString appName = velkad::serviceBrand()->appName();
    QMessageBox box(QMessageBox::Question, appName,
                    QObject::tr("The installer of %1 %2 has been downloaded and checked:<br>%3<br><br>"
                                "Save your project and close %1 before you run it.")
                        .arg(appName.toHtmlEscaped(), version.toHtmlEscaped(),
                             QDir::toNativeSeparators(installerPath).toHtmlEscaped()),
                    QMessageBox::Cancel);
    box.setTextFormat(Qt::RichText);
    QPushButton* open = box.addButton(QObject::tr("Open Installer"), QMessageBox::AcceptRole);
    QPushButton* save = box.addButton(QObject::tr("Save Installer As..."), QMessageBox::ActionRole);
    box.exec();

    if (box.clickedButton() == open) {
        ZOMRA_LOG(log::info) << "automatic upgrade: opening the installer " << installerPath;
        QDesktopServices::openUrl(QUrl::fromLocalFile(installerPath));
        return 1;
    }
    if (box.clickedButton() != save)
        return 0;
    const QString target = QFileDialog::getSaveFileName(
        nullptr, heading(version), QDir::home().filePath(QFileInfo(installerPath).fileName()), QString(), nullptr,
        QFileDialog::DontUseNativeDialog);
    if (target.isEmpty())
        return 0;
    // The file dialog has asked before replacing an existing file.
    QFile::remove(target);
    if (!QFile::copy(installerPath, target)) {
        ZOMRA_LOG(log::error) << "automatic upgrade: cannot save the installer as " << target;
        QMessageBox::critical(nullptr, appName,
                              QObject::tr("The installer could not be saved as %1.").arg(QDir::toNativeSeparators(target)),
                              QMessageBox::Ok);
        return 0;
    }
    return 2;
}

} // namespace zomra
