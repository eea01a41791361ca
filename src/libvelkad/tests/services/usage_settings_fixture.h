#pragma once
// Points the settings stores at the test's temporary folder, so that a test
// decides the user's answers (usage statistics, e-mail notification).

#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_settings_service.h"

#include "velkad/test/TestSupport.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace velkad::test {

class UserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        serviceSettings(); // the locator sets the application names first
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tempDir() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, tempDir() + "/system");
    }
    // An invalid value removes the key.
    static void setUserValue(const QString& key, const QVariant& value)
    {
        auto settings = serviceSettings()->user(false);
        if (value.isValid())
            settings->setValue(key, value);
        else
            settings->remove(key);
        settings->sync();
    }
};

} // namespace velkad::test
