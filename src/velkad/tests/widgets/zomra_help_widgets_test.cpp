#include "velkad/app/zomra_help_widgets.h"

#include "widget_test_support.h"

#include "libvelkad/services/zomra_build_info.h"
#include "libvelkad/services/zomra_settings_service.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWizard>

#include <gtest/gtest.h>

using velkad::test::UrlRecorder;

namespace {

class HelpWidgets : public velkad::test::WidgetSettingsTest
{
protected:
    static QString query(const QUrl& url, const QString& key)
    {
        return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
    }
    static void setLanguage(const QVariant& language)
    {
        auto settings = velkad::serviceSettings()->user(false);
        if (language.isValid())
            settings->setValue("languageSelection", language);
        else
            settings->remove("languageSelection");
        settings->sync();
    }
};

} // namespace

TEST_F(HelpWidgets, TopicLinkCarriesVersionAndTheLanguageOfTheMoment)
{
    const QLocale before;
    QLocale::setDefault(QLocale("de_CH"));
    UrlRecorder browser;
    help::showTopic("gcp marks");
    setLanguage("fr");
    help::showTopic("gcp marks");
    QLocale::setDefault(before);

    ASSERT_EQ(browser.opened.size(), 2);
    const QUrl first = browser.opened[0];
    EXPECT_EQ(first.toString(QUrl::FullyEncoded),
              "https://cloud.zomra.example/knownledge-base?topic=gcp%20marks&version=" + velkad::build::buildVersion() +
                  "&lang=de_CH");
    EXPECT_EQ(query(browser.opened[1], "lang"), "fr");
}

TEST_F(HelpWidgets, EnrollingLeavesOnlyTheLatestTopic)
{
    UrlRecorder browser;
    QPushButton button;
    int earlier = 0;
    QObject::connect(&button, &QPushButton::clicked, [&earlier] { ++earlier; });
    help::enroll(&button, "first");
    help::enroll(&button, "second & third");
    button.click();
    EXPECT_EQ(earlier, 0);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(query(browser.opened[0], "topic"), "second & third");

    // The other triggers: a box's and a wizard's help request, an action, a
    // help button.
    QDialogButtonBox box(QDialogButtonBox::Help);
    help::enroll(&box, "box");
    box.button(QDialogButtonBox::Help)->click();
    QWizard wizard;
    help::enroll(&wizard, "wizard");
    emit wizard.helpRequested();
    QAction action(nullptr);
    help::enroll(&action, "action");
    action.trigger();
    std::unique_ptr<QPushButton> helpButton(help::makeHelpButton("button"));
    EXPECT_EQ(helpButton->text(), "Help");
    EXPECT_EQ(helpButton->parent(), nullptr);
    helpButton->click();
    ASSERT_EQ(browser.opened.size(), 5);
    const QStringList topics{query(browser.opened[1], "topic"), query(browser.opened[2], "topic"),
                             query(browser.opened[3], "topic"), query(browser.opened[4], "topic")};
    EXPECT_EQ(topics, (QStringList{"box", "wizard", "action", "button"}));
}

TEST_F(HelpWidgets, HelpKeyOpensTheTopicOnlyWithFocusInside)
{
    UrlRecorder browser;
    QWidget window;
    auto* inside = new QWidget(&window);
    auto* insideEdit = new QLineEdit(inside);
    auto* outsideEdit = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(inside);
    layout->addWidget(outsideEdit);
    help::addShortcut(inside, "shortcut");
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    outsideEdit->setFocus();
    QTest::keyClick(outsideEdit, Qt::Key_F1);
    EXPECT_TRUE(browser.opened.isEmpty());
    insideEdit->setFocus();
    QTest::keyClick(insideEdit, Qt::Key_F1);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(query(browser.opened[0], "topic"), "shortcut");
}

TEST_F(HelpWidgets, HtmlLinksToTopics)
{
    setLanguage("en");
    const QString href = "https://cloud.zomra.example/knownledge-base?topic=a%20b&amp;version=" +
                         velkad::build::buildVersion() + "&amp;lang=en";
    EXPECT_EQ(help::makeHtmlLink("a b", "text", ""), "<a href=\"" + href + "\">text</a>");
    EXPECT_EQ(help::makeHtmlLink("a b", "text", "color: red"), "<a style= \"color: red\" href=\"" + href + "\">text</a>");
    EXPECT_EQ(help::moreInfoHere("a b", ""), "More info <a href=\"" + href + "\">here</a>.");
}
