#include "libvelkad/services/zomra_brand_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {
class OtherBrand : public velkad::BrandImpl {
public:
    velkad::Brand brand() const override { return static_cast<velkad::Brand>(3); }
    QString termsService() const override { return "https://terms.example/terms_use/"; }
};
} // namespace

TEST(BrandService, DefaultBrandSetsApplicationNames)
{
    velkad::BrandService brand;
    EXPECT_EQ(brand.brand(), velkad::DefaultBrand);
    EXPECT_EQ(brand.brandName(), brand.defaultWorkspace());
    EXPECT_EQ(QCoreApplication::organizationName(), brand.brandName());
    EXPECT_EQ(QCoreApplication::applicationName(), brand.settingsId());
    EXPECT_EQ(brand.mainWindowTitle(), brand.appName());
    EXPECT_FALSE(brand.mainWindowTitle().contains(" - "));
    EXPECT_TRUE(brand.serverUrl().startsWith("https://"));
    EXPECT_FALSE(brand.serverUrl().endsWith("/"));
    EXPECT_TRUE(brand.projectsLink().endsWith("/projects/"));
}

TEST(BrandService, PicturePathsKeepTwoDigits)
{
    velkad::BrandService brand;
    EXPECT_EQ(brand.windowIconPath(), ":/logos/logo40.svg");
    EXPECT_EQ(brand.welcomePixmapRightPath(), ":/logos/logo41.svg");
    EXPECT_EQ(brand.welcomePixmapUnprocessedProjects(), ":/logos/logo01.svg");
    EXPECT_EQ(brand.toolBarPixmapPath(), ":/logos/logo43.svg");
    EXPECT_EQ(brand.aboutPixmapPath(), ":/logos/logo02.svg");
    EXPECT_EQ(brand.cloudPixmapPath(), ":/logos/logo45.svg");
    EXPECT_EQ(brand.reportPixmapPath(), ":/logos/logo40.png");
    EXPECT_EQ(brand.videoWatermarkPixmapPath(), ":/logos/logo41.svg");
}

TEST(BrandService, OtherBrandIsUnknown)
{
    const QString org = QCoreApplication::organizationName();
    const QString app = QCoreApplication::applicationName();
    {
        velkad::BrandService brand(std::make_unique<OtherBrand>());
        EXPECT_EQ(brand.brandName(), "unknown");
        EXPECT_EQ(QCoreApplication::organizationName(), "unknown");
        EXPECT_EQ(brand.mainWindowTitle(), brand.appName() + " - " + brand.niceBrandName());
        EXPECT_EQ(brand.termsOfService(), "https://terms.example/terms_use/");
    }
    QCoreApplication::setOrganizationName(org);
    QCoreApplication::setApplicationName(app);
}
