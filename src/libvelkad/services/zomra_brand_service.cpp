#include "libvelkad/services/zomra_brand_service.h"

#include "libvelkad/services/zomra_build_info.h"

#include <QCoreApplication>

namespace velkad {

namespace {
QString brandText(Brand brand) { return brand == DefaultBrand ? QStringLiteral("zomra") : QStringLiteral("unknown"); }

QString logoPath(int number, const char* extension)
{
    return QString(":/logos/logo%1%2").arg(number, 2, 10, QChar('0')).arg(QLatin1String(extension));
}
} // namespace

BrandImpl::~BrandImpl() = default;
Brand BrandImpl::brand() const { return DefaultBrand; }
QString BrandImpl::niceBrandName() const { return QStringLiteral("Zomra"); }
QString BrandImpl::genericAppName() const { return QStringLiteral("Velkad"); }
QString BrandImpl::defaultWorkspace() const { return QStringLiteral("zomra"); }
QString BrandImpl::settingsId() const { return QStringLiteral("Zomra Velkad"); }
QString BrandImpl::developedBy() const { return QStringLiteral("Zomra"); }
QString BrandImpl::serverUrl() const { return QStringLiteral("https://cloud.zomra.example"); }
QString BrandImpl::termsService() const { return QStringLiteral("https://www.zomra.example/terms_use/"); }
QString BrandImpl::privacyPage() const { return QStringLiteral("https://www.zomra.example/privacy"); }
QString BrandImpl::projectsLink() const { return QStringLiteral("https://cloud.zomra.example/projects/"); }
QString BrandImpl::releaseNotesLink() const { return QStringLiteral("https://cloud.zomra.example/release-note"); }
QString BrandImpl::cloudName() const { return QStringLiteral("Cloud"); }

BrandService::BrandService(std::unique_ptr<BrandImpl> impl)
    : m_impl(impl ? std::move(impl) : std::make_unique<BrandImpl>())
{
    QCoreApplication::setOrganizationName(brandText(m_impl->brand()));
    QCoreApplication::setApplicationName(m_impl->settingsId());
}

BrandService::~BrandService() = default;

QString BrandService::brandName() const { return brandText(brand()); }

QString BrandService::appName() const { return QStringLiteral("Velkad Desktop"); }

QString BrandService::mainWindowTitle() const
{
    QString title = appName();
    if (!velkad::build::isSoftwareVersionStable())
        title += " Preview";
    if (brand() != DefaultBrand)
        title += " - " + niceBrandName();
    return title;
}

QString BrandService::windowIconPath() const { return logoPath(40, ".svg"); }
QString BrandService::welcomePixmapRightPath() const { return logoPath(41, ".svg"); }
QString BrandService::welcomePixmapUnprocessedProjects() const { return logoPath(1, ".svg"); }
QString BrandService::toolBarPixmapPath() const { return logoPath(43, ".svg"); }
QString BrandService::aboutPixmapPath() const { return logoPath(2, ".svg"); }
QString BrandService::cloudPixmapPath() const { return logoPath(45, ".svg"); }
QString BrandService::reportPixmapPath() const { return logoPath(40, ".png"); }
QString BrandService::videoWatermarkPixmapPath() const { return logoPath(41, ".svg"); }

} // namespace velkad
