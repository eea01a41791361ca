#include "velkad/app/zomra_upgrade.h"

#include "widget_test_support.h"

#include "libvelkad/services/zomra_brand_service.h"
#include "libvelkad/services/zomra_settings_service.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

using velkad::test::answerNextDialog;
using velkad::test::UrlRecorder;

namespace {

class Upgrade : public velkad::test::WidgetSettingsTest
{
protected:
    static std::shared_ptr<QSettings> settings() { return velkad::serviceSettings()->user(false); }

    // An installer address on a loopback port where nobody listens.
    static QString deadAddress()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return QStringLiteral("https://127.0.0.1:%1/velkad_3.1.0.deb").arg(server.serverPort());
    }

    static void click(QDialog* dialog, const QString& text)
    {
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        dialog->reject();
    }
};

} // namespace

TEST_F(Upgrade, OfferTextLinksTheReleaseNotesOfTheVersion)
{
    EXPECT_EQ(zomra::upgradeOfferText("3.1.0"),
              "A new version of " + velkad::serviceBrand()->appName() +
                  " is available.<br>Do you want to download and install it now?<br>"
                  "<a href=\"https://cloud.zomra.example/release-note?version=3.1.0\">See release notes</a>.");
    // Whatever the update service sends stays inside the address.
    const QString odd = zomra::upgradeOfferText("3.1\"><b>x&y=1");
    EXPECT_TRUE(odd.contains("release-note?version=3.1%22%3E%3Cb%3Ex%26y%3D1\""));
    EXPECT_FALSE(odd.contains("<b>"));
}

TEST_F(Upgrade, AsksFirstRemembersLaterAndShowsAFailedDownload)
{
    const zomra::UpdateOffer offer{"3.1.0", deadAddress(), QByteArray(64, 'a')};
    zomra::UpdateSettings quick;
    quick.timeoutMs = 20000;

    // "Later": nothing is fetched, the offer comes back in 10 days.
    bool asked = false;
    answerNextDialog([&](QDialog* d) {
        asked = true;
        EXPECT_TRUE(d->findChild<QLabel*>("text")->text() == zomra::upgradeOfferText("3.1.0"));
        bool headingShown = false;
        for (QLabel* label : d->findChildren<QLabel*>())
            headingShown |= label->text() == "<h2>Software Update 3.1.0</h2>";
        EXPECT_TRUE(headingShown);
        click(d, "Remind Me Later");
    });
    const QDateTime before = QDateTime::currentDateTime();
    zomra::upgrade(offer, quick);
    EXPECT_TRUE(asked);
    const QDateTime due = settings()->value("remindMeToDownloadAfter").toDateTime();
    EXPECT_GE(due, before.addDays(10));
    EXPECT_LE(due, QDateTime::currentDateTime().addDays(10));

    // Before that moment nothing is shown.
    asked = false;
    QPointer<QTimer> answering = answerNextDialog([&](QDialog* d) {
        asked = true;
        d->reject();
    });
    zomra::upgrade(offer, quick);
    delete answering;
    EXPECT_FALSE(asked);

    // Accepted, but the download fails: error e0064 in a message box.
    settings()->remove("remindMeToDownloadAfter");
    QString shownError;
    answerNextDialog([&](QDialog* d) {
        click(d, "Download and Install Now");
        answerNextDialog<QMessageBox>([&](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), velkad::serviceBrand()->appName());
            shownError = box->text();
            box->button(QMessageBox::Ok)->click();
        });
    });
    zomra::upgrade(offer, quick);
    EXPECT_TRUE(shownError.startsWith("Error e0064:\n\nCould not download the new version")) << shownError.toStdString();
    EXPECT_FALSE(settings()->contains("remindMeToDownloadAfter"));
}

TEST_F(Upgrade, ADownloadedInstallerRunsOnlyWhenTheUserOpensIt)
{
    QTemporaryDir dir;
    const QString installer = dir.filePath("velkad_3.1.0.deb");
    {
        QFile f(installer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
    }
    UrlRecorder desktop({"file"});

    answerNextDialog<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Cancel)->click(); });
    EXPECT_EQ(zomra::offerDownloadedInstaller(installer, "3.1.0"), 0);
    EXPECT_TRUE(desktop.opened.isEmpty());

    const QString copy = dir.filePath("saved/velkad.deb");
    QDir().mkpath(dir.filePath("saved"));
    answerNextDialog<QMessageBox>([&](QMessageBox* box) {
        click(box, "Save Installer As...");
        answerNextDialog<QFileDialog>([&](QFileDialog* files) {
            files->selectFile(copy);
            static_cast<QDialog*>(files)->accept();
        });
    });
    EXPECT_EQ(zomra::offerDownloadedInstaller(installer, "3.1.0"), 2);
    EXPECT_TRUE(desktop.opened.isEmpty());
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray(1000, 'x'));

    answerNextDialog<QMessageBox>([&](QMessageBox* box) { click(box, "Open Installer"); });
    EXPECT_EQ(zomra::offerDownloadedInstaller(installer, "3.1.0"), 1);
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(installer)});
}
