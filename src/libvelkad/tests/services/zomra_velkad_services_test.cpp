#include "libvelkad/services/zomra_velkad_services.h"

#include "libvelkad/services/zomra_coord_system_service.h"
#include "libvelkad/services/zomra_email_notification_service.h"
#include "libvelkad/services/zomra_processing_service.h"

#include <gtest/gtest.h>

TEST(VelkadServices, AnyAccessorBuildsTheWholeRegistry)
{
    // The background task service may be the first one asked for.
    QObject* processing = zomra::processingService();
    zomra::VelkadServices& registry = zomra::VelkadServices::instance();
    ASSERT_NE(registry.coordSystems(), nullptr);
    ASSERT_NE(registry.emailNotifier(), nullptr);
    ASSERT_NE(registry.processing(), nullptr);
    EXPECT_FALSE(registry.coordSystems()->datums().isEmpty());

    EXPECT_EQ(processing, registry.processing());
    EXPECT_NE(qobject_cast<zomra::ProcessingService*>(processing), nullptr);
    EXPECT_NE(qobject_cast<zomra::EmailNotificationService*>(zomra::serviceEmailNotifier()), nullptr);
    EXPECT_EQ(zomra::serviceEmailNotifier(), registry.emailNotifier());
    EXPECT_EQ(zomra::coordSystemsAppService(), registry.coordSystems());
    EXPECT_EQ(&zomra::VelkadServices::instance(), &registry);
    // Owned by the registry, not by a QObject parent.
    EXPECT_EQ(processing->parent(), nullptr);
    EXPECT_EQ(zomra::serviceEmailNotifier()->parent(), nullptr);
}
