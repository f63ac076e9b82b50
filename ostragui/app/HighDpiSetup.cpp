/*
 * Turns three stored settings into Qt application attributes and an environment variable. Reading
 * and applying are split: one function copies the settings into a plain struct, the other acts on
 * that struct alone. The caller must apply them before it constructs the application object.
 */
#include "ostragui/app/HighDpiSetup.h"

#include <QCoreApplication>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"

HighDpiSettings readHighDpiSettings(const SettingsManager& settings) {
    HighDpiSettings values;
    // A missing key reads as false, so Qt's scaling is forced only on request.
    values.forcedHighDpiScaling = settings.getBoolValueOrDefault(HLXSettingsKeys::ForcedHighDpiScalingEnabled.name, false);
    values.highDpiScaling = settings.isHighDpiScalingEnabled();
    values.customScalingRatio = settings.getStringValueOrDefault(HLXSettingsKeys::kCustomScalingRatio, "");
    return values;
}

void applyHighDpiSettings(const HighDpiSettings& settings) {
    constexpr const char* tag = "start";
    // Forcing wins when both flags are true: Qt then scales the interface itself.
    if (settings.forcedHighDpiScaling) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Forced HighDPI scaling enabled";
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    } else if (settings.highDpiScaling) {
        HLXLogLine(JV::LogLevel::Info, tag) << "HighDPI scaling enabled";
        QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    } else {
        HLXLogLine(JV::LogLevel::Info, tag) << "HighDPI scaling disabled";
        QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    }
    if (!settings.customScalingRatio.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Using custom scaling ratio:" << settings.customScalingRatio;
        // The variable is set whichever branch ran, so a ratio of "1.5" is exported even with both
        // flags off.
        qputenv("QT_SCALE_FACTOR", QByteArray::fromStdString(settings.customScalingRatio));
    }
}
