#include "velkad/app/zomra_about_dialog.h"

#include "velkad/app/zomra_license_notices.h"
#include "velkad/xutils/zomra_ui_helpers.h"

#include "libvelkad/services/zomra_brand_service.h"
#include "libvelkad/services/zomra_build_info.h"
#include "libvelkad/services/zomra_lightweight_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>

// The resources live in this static library: register them before use.
static void initAboutResources()
{
    Q_INIT_RESOURCE(license_3rdparty);
    Q_INIT_RESOURCE(logos);
}

namespace {

// The notices page: a click on a link that leaves the page goes to
// `onLinkClicked` instead of loading in the view. Links inside the page
// (fragments) stay in it.
class NoticesPage : public QWebEnginePage
{
public:
    NoticesPage(std::function<void(const QUrl&)> onLinkClicked, QObject* parent)
        : QWebEnginePage(parent)
        , m_onLinkClicked(std::move(onLinkClicked))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (type != NavigationTypeLinkClicked)
            return true;
        const bool samePage = url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment);
        if (samePage)
            return url.hasFragment();
        m_onLinkClicked(url);
        return false;
    }

private:
    std::function<void(const QUrl&)> m_onLinkClicked;
};

} // namespace

ZomraAboutDialog::ZomraAboutDialog(QWidget* parent)
    : QDialog(parent)
{
    initAboutResources();
    velkad::BrandService* brand = velkad::serviceBrand();

    setWindowTitle(tr("About %1").arg(brand->appName()));
    resize(700, 500);

    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("info"));
    m_info->setFont(QFont(m_info->font().family(), 10));
    m_info->setTextFormat(Qt::RichText);
    m_info->setOpenExternalLinks(true);
    m_info->setWordWrap(true);

    m_notices = new QWebEngineView(this);
    m_notices->setObjectName(QStringLiteral("notices"));
    m_notices->setPage(new NoticesPage([this](const QUrl& url) { linkClicked(url); }, m_notices));
    m_notices->setContextMenuPolicy(Qt::NoContextMenu);
    m_notices->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_notices->settings()->setFontFamily(QWebEngineSettings::StandardFont, QApplication::font("QLabel").family());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setPixmap(zomrui::makePixmap(brand->aboutPixmapPath()));
    picture->setMargin(10);

    auto* column = new QVBoxLayout;
    column->addWidget(m_info, 0);
    column->addWidget(m_notices, 1);
    column->addWidget(buttons, 0);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture, 0, Qt::AlignTop);
    layout->addLayout(column);

    updateUi();
}

void ZomraAboutDialog::linkClicked(QUrl url) { QDesktopServices::openUrl(url); }

void ZomraAboutDialog::updateUi()
{
    const velkad::BrandService* brand = velkad::serviceBrand();
    QString info = QStringLiteral("<h2>") + brand->mainWindowTitle().toHtmlEscaped() + QStringLiteral("</h2>");
    info += QStringLiteral("<h3>Version ") + velkad::build::buildVersion().toHtmlEscaped() + QStringLiteral("</h3>");
    info += QStringLiteral("<br>");
    info += QStringLiteral("<a href=\"%1\">Terms of Use</a>").arg(brand->termsOfService().toHtmlEscaped());
    info += QStringLiteral(" AND ");
    info += QStringLiteral("<a href=\"%1\">Privacy Policy</a>").arg(brand->privacyPage().toHtmlEscaped());
    info += QStringLiteral("<br><br>");
    m_info->setText(info);

    m_notices->setHtml(zomra::licenseNoticesHtml(QStringLiteral(":/license_3rdparty/data"),
                                                 QStringLiteral(":/license_3rdparty/layout")),
                       QUrl());
}
