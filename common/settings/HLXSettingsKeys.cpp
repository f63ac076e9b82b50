#include "common/settings/HLXSettingsKeys.h"

const std::vector<const HLXSettingKey*>& HLXSettingsKeys::all() {
#define HLX_SETTING_KEY_ADDRESS(id, definition) &HLXSettingsKeys::id,
    static const std::vector<const HLXSettingKey*> keys = {HLX_SETTINGS_KEY_TABLE(HLX_SETTING_KEY_ADDRESS)};
#undef HLX_SETTING_KEY_ADDRESS
    return keys;
}
