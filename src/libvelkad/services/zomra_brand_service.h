#pragma once
// How the application presents itself: names, links of the maker's web
// services and the resource paths of its pictures. Constructing the service
// sets the organisation and application names under which settings are kept.

#include <zomra/framework/Service.h>

#include <QString>

#include <memory>

namespace velkad {

enum Brand : int { DefaultBrand = 0 };

// The constant values of one brand.
class BrandImpl {
public:
    virtual ~BrandImpl();
    virtual Brand brand() const;
    virtual QString niceBrandName() const;
    virtual QString genericAppName() const;
    virtual QString defaultWorkspace() const;
    virtual QString settingsId() const;
    virtual QString developedBy() const;
    virtual QString serverUrl() const;
    virtual QString termsService() const;
    virtual QString privacyPage() const;
    virtual QString projectsLink() const;
    virtual QString releaseNotesLink() const;
    virtual QString cloudName() const;
};

class BrandService : public zomra::Service {
public:
    // With no implementation, the default brand.
    explicit BrandService(std::unique_ptr<BrandImpl> impl = nullptr);
    ~BrandService() override;

    Brand brand() const { return m_impl->brand(); }
    QString niceBrandName() const { return m_impl->niceBrandName(); }
    QString genericAppName() const { return m_impl->genericAppName(); }
    QString defaultWorkspace() const { return m_impl->defaultWorkspace(); }
    QString settingsId() const { return m_impl->settingsId(); }
    QString developedBy() const { return m_impl->developedBy(); }
    QString serverUrl() const { return m_impl->serverUrl(); }
    QString termsOfService() const { return m_impl->termsService(); }
    QString privacyPage() const { return m_impl->privacyPage(); }
    QString projectsLink() const { return m_impl->projectsLink(); }
    QString releaseNotesLink() const { return m_impl->releaseNotesLink(); }
    QString cloudName() const { return m_impl->cloudName(); }

    QString brandName() const;
    QString appName() const;
    QString mainWindowTitle() const;

    QString windowIconPath() const;
    QString welcomePixmapRightPath() const;
    QString welcomePixmapUnprocessedProjects() const;
    QString toolBarPixmapPath() const;
    QString aboutPixmapPath() const;
    QString cloudPixmapPath() const;
    QString reportPixmapPath() const;
    QString videoWatermarkPixmapPath() const;

private:
    std::unique_ptr<BrandImpl> m_impl;
};

} // namespace velkad
