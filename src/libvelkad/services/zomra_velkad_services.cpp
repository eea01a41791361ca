#include "libvelkad/services/zomra_velkad_services.h"

#include "libvelkad/services/zomra_coord_system_service.h"
#include "libvelkad/services/zomra_email_notification_service.h"
#include "libvelkad/services/zomra_processing_service.h"

namespace zomra {

VelkadServices::VelkadServices()
    : m_coordSystems(std::make_unique<CoordSystemService>()),
      m_emailNotifier(std::make_unique<EmailNotificationService>(nullptr)),
      m_processing(std::make_unique<ProcessingService>(nullptr))
{
}

VelkadServices::~VelkadServices() = default;

VelkadServices& VelkadServices::instance()
{
    static VelkadServices services;
    return services;
}

CoordSystemService* coordSystemsAppService() { return VelkadServices::instance().coordSystems(); }
QObject* serviceEmailNotifier() { return VelkadServices::instance().emailNotifier(); }
QObject* processingService() { return VelkadServices::instance().processing(); }

} // namespace zomra
