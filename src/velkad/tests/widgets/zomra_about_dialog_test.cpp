#include "velkad/app/zomra_about_dialog.h"

#include "widget_test_support.h"

#include "libvelkad/services/zomra_brand_service.h"
#include "libvelkad/services/zomra_build_info.h"
#include "libvelkad/services/zomra_lightweight_services.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Runs `script` in the page and returns its result once it is there.
QVariant runScript(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    return result;
}

} // namespace

TEST(AboutDialog, ShowsTheBrandAndTheNoticesAndSendsLinksToTheBrowser)
{
    velkad::test::UrlRecorder browser;

    ZomraAboutDialog dialog(nullptr);
    auto* view = dialog.findChild<QWebEngineView*>("notices");
    ASSERT_NE(view, nullptr);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);

    const velkad::BrandService* brand = velkad::serviceBrand();
    EXPECT_EQ(dialog.windowTitle(), "About " + brand->appName());
    EXPECT_EQ(dialog.size(), QSize(700, 500));
    auto* info = dialog.findChild<QLabel*>("info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text(), "<h2>" + brand->mainWindowTitle() + "</h2><h3>Version " + velkad::build::buildVersion() +
                                "</h3><br><a href=\"" + brand->termsOfService() + "\">Terms of Use</a> AND <a href=\"" +
                                brand->privacyPage() + "\">Privacy Policy</a><br><br>");
    EXPECT_TRUE(info->openExternalLinks());
    EXPECT_EQ(info->font().pointSize(), 10);
    auto* picture = dialog.findChild<QLabel*>("picture");
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);

    dialog.show();
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(60000));
    ASSERT_TRUE(loaded.first().first().toBool());
    QWebEnginePage* page = view->page();
    EXPECT_EQ(runScript(page, "document.querySelectorAll('div.product').length").toInt(), 13);
    EXPECT_EQ(runScript(page, "document.querySelector('div.website a').textContent").toString(), "website");
    EXPECT_EQ(runScript(page, "document.querySelector('div.title').textContent").toString(), "Boost");

    // A toggle link opens and closes its own notice only.
    const QString firstLicence = "getComputedStyle(document.querySelectorAll('div.license')[0]).display";
    const QString secondLicence = "getComputedStyle(document.querySelectorAll('div.license')[1]).display";
    EXPECT_EQ(runScript(page, firstLicence).toString(), "none");
    runScript(page, "document.querySelectorAll('div.product > a')[0].click()");
    EXPECT_EQ(runScript(page, firstLicence).toString(), "block");
    EXPECT_EQ(runScript(page, secondLicence).toString(), "none");
    EXPECT_EQ(runScript(page, "document.querySelectorAll('div.product > a')[0].className").toString(), "hide");
    runScript(page, "document.querySelectorAll('div.product > a')[0].click()");
    EXPECT_EQ(runScript(page, firstLicence).toString(), "none");
    EXPECT_TRUE(browser.opened.isEmpty());

    // A website link goes to the desktop browser; the page stays.
    const QUrl pageUrl = page->url();
    QSignalSpy asked(&browser, &velkad::test::UrlRecorder::openRequested);
    runScript(page, "document.querySelector('div.website a').click()");
    ASSERT_TRUE(asked.count() > 0 || asked.wait(30000));
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://www.boost.org/")});
    EXPECT_EQ(page->url(), pageUrl);
    EXPECT_EQ(runScript(page, "document.querySelectorAll('div.product').length").toInt(), 13);

    // OK closes the dialog with accept.
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
