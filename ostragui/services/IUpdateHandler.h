#pragma once
// The seam between the GUI's update policy and an update mechanism, and the helpers every
// mechanism shares: the per-version settings keys, the version information file that comes
// with an update, and the operating-system gate it carries. An implementation also derives
// from QObject and declares the five signals (updateAvailable, updateDownloaded,
// updateCheckFailed(bool), updateDownloadFailed(bool), isActiveChanged(bool)). GUI thread.
#include <QString>

#include <string>
#include <vector>

#include "common/util/HLXVersionInfo.h"

// The parsed version information file.
struct UpdateVersionConfig {
    HLXVersionInfo version;
    HLXVersionInfo minOsVersion{6, 1, 0, -1};
    std::vector<HLXVersionInfo> excludedOsVersions;
};

class IUpdateHandler {
public:
    virtual ~IUpdateHandler() = default;

    virtual bool checkUpdates() = 0;
    virtual bool downloadUpdate() = 0;
    virtual QString getDownloadedInstallerPath() = 0;
    virtual QString getAvailableUpdateVersion() = 0;
    virtual bool isActive() = 0;
    virtual QString updateAttemptsKey(const QString& version) = 0;
    virtual QString updateAttemptTimeKey(const QString& version) = 0;
    virtual bool clearProblematicUpdate(const QString& path) = 0;
    virtual bool isUpdateSupportedOnThisOS() = 0;
    virtual bool hasFailed() = 0;
    virtual int getLastError() = 0;

    // prefix + handler + "_" + version with "." as "_"; an empty version is the running one.
    static QString makeVersionedSettingsKey(const QString& prefix, const QString& handlerName, const QString& version);
    static QString getUpdateAttemptsKey(const QString& handlerName, const QString& version);
    static QString getUpdateAttemptTimeKey(const QString& handlerName, const QString& version);
    // A JSON object {"version", "min-os-version", "excluded-os-versions"} or, for anything
    // else, the version on the first line.
    static bool parseVersionConfig(const std::string& text, UpdateVersionConfig& config);
    // A current major of 0 (unknown) passes; else at least the minimum and matching no
    // excluded entry (0 in major, minor or patch and -1 in build match anything).
    static bool isCurrentOSSupported(const HLXVersionInfo& current, const HLXVersionInfo& minimum,
                                     const std::vector<HLXVersionInfo>& excluded);
};
