#pragma once
// The high-DPI attributes and the custom scaling factor, set before the application object
// exists (Qt reads both when it is made). GUI thread, during start-up.
#include <string>

class SettingsManager;

struct HighDpiSettings {
    bool forcedHighDpiScaling = false;  // "ForcedHighDpiScalingEnabled"
    bool highDpiScaling = true;         // "HighDpiScalingEnabled": the program sizes its window itself
    std::string customScalingRatio;     // "CustomScalingRatio", empty: Qt's own factor
};

HighDpiSettings readHighDpiSettings(const SettingsManager& settings);

// Sets the attributes and, for a non-empty ratio, QT_SCALE_FACTOR to it unchanged.
void applyHighDpiSettings(const HighDpiSettings& settings);
