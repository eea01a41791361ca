#include "libvelkad/services/zomra_lightweight_services.h"

#include "libvelkad/services/zomra_brand_service.h"
#include "libvelkad/services/zomra_settings_service.h"
#include "libvelkad/services/zomra_templates_service.h"
#include "libvelkad/services/zomra_text_service.h"

#include <gtest/gtest.h>

TEST(LightweightServices, OneLocatorWithAllServices)
{
    velkad::TemplatesService* templates = velkad::serviceTemplates(); // first accessor builds everything
    ASSERT_NE(templates, nullptr);
    ASSERT_NE(velkad::serviceText(), nullptr);
    ASSERT_NE(velkad::serviceBrand(), nullptr);
    EXPECT_EQ(velkad::serviceSettings()->organization(), velkad::serviceBrand()->brandName());
    EXPECT_EQ(velkad::serviceSettings()->application(false), velkad::serviceBrand()->settingsId());
    EXPECT_EQ(velkad::serviceJsonLog(), nullptr);
    velkad::LightweightServices::instance().createJsonService();
    QObject* json = velkad::serviceJsonLog();
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(velkad::serviceJsonLog(), json);
    EXPECT_EQ(velkad::serviceTemplates(), templates);
}
