#include "velkad/xutils/zomra_remind_me_later_dialog.h"

#include "widget_test_support.h"

#include "libvelkad/services/zomra_brand_service.h"
#include "libvelkad/services/zomra_settings_service.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using velkad::test::answerNextDialog;

namespace {

class RemindMeLater : public velkad::test::WidgetSettingsTest
{
protected:
    static std::shared_ptr<QSettings> settings() { return velkad::serviceSettings()->user(false); }

    // Asks with the default button texts and answers with the button of `text`
    // (or Cancel when empty); `shown` tells whether a dialog came up.
    static bool ask(const QString& text, bool& shown)
    {
        shown = false;
        QPointer<QTimer> answering = answerNextDialog([&](QDialog* dialog) {
            shown = true;
            EXPECT_EQ(dialog->windowTitle(), velkad::serviceBrand()->appName());
            auto* box = dialog->findChild<QDialogButtonBox*>();
            for (QAbstractButton* button : box->buttons()) {
                if ((text.isEmpty() && box->buttonRole(button) == QDialogButtonBox::RejectRole) || button->text() == text)
                    button->click();
            }
        });
        const bool now = ZomraRemindMeLaterDialog::shouldBeDoneNow("remindMe", "Heading", "text", 7, "", "", nullptr);
        delete answering; // nothing came up: stop waiting for a dialog
        return now;
    }
};

} // namespace

TEST_F(RemindMeLater, AnswersAreRememberedAsTheNextReminder)
{
    bool shown = false;
    // Due (no value): "later" stores now + 7 days and says no.
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_FALSE(ask("Remind Me Later", shown));
    EXPECT_TRUE(shown);
    const QDateTime stored = settings()->value("remindMe").toDateTime();
    EXPECT_GE(stored, before.addDays(7));
    EXPECT_LE(stored, QDateTime::currentDateTime().addDays(7));

    // Not due yet: no dialog, no.
    EXPECT_FALSE(ask("Now", shown));
    EXPECT_FALSE(shown);

    // Due again (a past moment): Cancel leaves the value, "Now" removes it.
    const QDateTime past = QDateTime::currentDateTime().addDays(-1);
    settings()->setValue("remindMe", past);
    EXPECT_FALSE(ask("", shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(settings()->value("remindMe").toDateTime(), past);
    EXPECT_TRUE(ask("Now", shown));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(settings()->contains("remindMe"));
}

TEST_F(RemindMeLater, ButtonsGiveTheirResultCodes)
{
    const struct {
        QString button;
        int result;
    } cases[] = {{"Install", 1}, {"Not Now", 2}, {"", 0}};
    for (const auto& c : cases) {
        ZomraRemindMeLaterDialog dialog("Heading", "text <b>bold</b>", "Install", "Not Now", nullptr);
        answerNextDialog([&](QDialog* d) {
            auto* box = d->findChild<QDialogButtonBox*>();
            for (QAbstractButton* button : box->buttons()) {
                if ((c.button.isEmpty() && box->buttonRole(button) == QDialogButtonBox::RejectRole) ||
                    button->text() == c.button)
                    button->click();
            }
        });
        EXPECT_EQ(dialog.exec(), c.result) << c.button.toStdString();
    }
}
