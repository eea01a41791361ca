#pragma once
// The locator of the services of the project and processing work: the
// coordinate-system list, the processing-finished e-mail notification and
// the background task service. Built on first use and kept until the
// process exits; callers never own or delete a service.

#include <QObject>

#include <memory>

namespace zomra {

class CoordSystemService;
class EmailNotificationService;
class ProcessingService;

class VelkadServices {
public:
    // Builds the registry on the first call; a service constructor that
    // throws leaves no registry behind and the next call tries again.
    static VelkadServices& instance();
    virtual ~VelkadServices();

    CoordSystemService* coordSystems() const { return m_coordSystems.get(); }
    EmailNotificationService* emailNotifier() const { return m_emailNotifier.get(); }
    ProcessingService* processing() const { return m_processing.get(); }

private:
    VelkadServices();

    // Built in this order, destroyed in the reverse.
    std::unique_ptr<CoordSystemService> m_coordSystems;
    std::unique_ptr<EmailNotificationService> m_emailNotifier;
    std::unique_ptr<ProcessingService> m_processing;
};

CoordSystemService* coordSystemsAppService();
QObject* serviceEmailNotifier();
// Callers that start or cancel tasks use it as a ProcessingService.
QObject* processingService();

} // namespace zomra
