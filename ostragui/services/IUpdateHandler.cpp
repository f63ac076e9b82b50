/*
 * Holds the helpers update handlers share: building per-version settings keys, reading the
 * published version information, and deciding whether the current system may take the update. The
 * version information can be a JSON object or plain text, and the minimum and excluded system
 * versions read from it are in the form isCurrentOSSupported takes.
 */
#include "ostragui/services/IUpdateHandler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"

// An empty version stands for the running product's own. Prefix "UpdateAttempts_", handler "Main"
// and version "2.5.1" give "UpdateAttempts_Main_2_5_1".
QString IUpdateHandler::makeVersionedSettingsKey(const QString& prefix, const QString& handlerName,
                                                 const QString& version) {
    QString v = version.isEmpty() ? QString::fromStdString(HLXCustomizationConfig::version()) : version;
    v.replace('.', '_');
    return QString("%1%2_%3").arg(prefix, handlerName, v);
}

QString IUpdateHandler::getUpdateAttemptsKey(const QString& handlerName, const QString& version) {
    return makeVersionedSettingsKey("UpdateAttempts_", handlerName, version);
}

QString IUpdateHandler::getUpdateAttemptTimeKey(const QString& handlerName, const QString& version) {
    return makeVersionedSettingsKey("UpdateAttemptTime_", handlerName, version);
}

bool IUpdateHandler::parseVersionConfig(const std::string& text, UpdateVersionConfig& config) {
    const char tag[] = "IUpdateHandler::parseVersionConfig";
    // Both limits are reset first, so a reused config keeps nothing from an earlier parse and
    // plain text gets the defaults: at least 6.1.0, any build, no exclusions.
    config.minOsVersion = HLXVersionInfo(6, 1, 0, -1);
    config.excludedOsVersions.clear();
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (document.isNull() || document.isEmpty() || !document.isObject()) {
        // Plain text: only the first line counts, and trimming removes a trailing carriage return,
        // so "3.2.1\r\nnotes" is read as "3.2.1".
        const QString line = QString::fromStdString(text).split('\n').value(0).trimmed();
        if (HLXVersionInfo::parseVersion(line.toStdString(), config.version)) return true;
        HLXLogLine(JV::LogLevel::Error, tag) << "Invalid app version:" << line.toStdString();
        return false;
    }
    const QJsonObject object = document.object();
    // A value that is not a JSON string reads as empty, so a numeric version is reported as
    // missing.
    const std::string version = object.value("version").toString().toStdString();
    const std::string minOs = object.value("min-os-version").toString().toStdString();
    const std::string excluded = object.value("excluded-os-versions").toString().toStdString();
    if (version.empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Missing version from update info";
        return false;
    }
    if (!HLXVersionInfo::parseVersion(version, config.version)) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Invalid app version:" << version;
        return false;
    }
    // The result is not checked: an unreadable limit does not reject the update information,
    // unlike an unreadable version.
    if (!minOs.empty()) HLXVersionInfo::parseVersion(minOs, config.minOsVersion);
    if (!excluded.empty()) HLXVersionInfo::parseVersionList(excluded, config.excludedOsVersions);
    return true;
}

bool IUpdateHandler::isCurrentOSSupported(const HLXVersionInfo& current, const HLXVersionInfo& minimum,
                                          const std::vector<HLXVersionInfo>& excluded) {
    const char tag[] = "IUpdateHandler::isCurrentOSSupported";
    // A current major of 0 skips both the minimum and the exclusions.
    if (current.major == 0) return true;
    // The first differing part decides. Builds count only when both are known: 6.1.0 with build
    // 7601 meets a minimum of 6.1.0 with build -1, while 6.0.6002 fails on the minor number.
    int order = 0;
    if (current.major != minimum.major)
        order = current.major < minimum.major ? -1 : 1;
    else if (current.minor != minimum.minor)
        order = current.minor < minimum.minor ? -1 : 1;
    else if (current.patch != minimum.patch)
        order = current.patch < minimum.patch ? -1 : 1;
    else if (current.build != -1 && minimum.build != -1 && current.build != minimum.build)
        order = current.build < minimum.build ? -1 : 1;
    if (order < 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Current OS version is too old:" << current.toString()
                                               << " required:" << minimum.toString();
        return false;
    }
    // In an excluded entry, 0 matches any major, minor or patch and -1 any build. An entry of
    // 10.0.0 with build -1 therefore excludes every version with major 10, including 10.0.19045.
    for (const HLXVersionInfo& entry : excluded) {
        const bool matches = (entry.major == 0 || entry.major == current.major) &&
                             (entry.minor == 0 || entry.minor == current.minor) &&
                             (entry.patch == 0 || entry.patch == current.patch) &&
                             (entry.build == -1 || entry.build == current.build);
        if (matches) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Current OS version is not supported:" << current.toString()
                                                   << " non-allowed:" << entry.toString();
            return false;
        }
    }
    return true;
}
