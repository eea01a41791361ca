#include "velkad/app/zomra_settings_keys.h"

namespace zomra {

const SettingsKeys& settingsKeys()
{
    static const SettingsKeys keys;
    return keys;
}

} // namespace zomra
