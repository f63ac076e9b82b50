#pragma once
// The drivers the tunnel and application bypass need, installed by the driver tool
// (`x64/drivelift64` in the application folder, `drivelift32` on a 32-bit system) run as a
// child: it runs as the service's own account while someone is logged on, its exit code read
// as 0 (0, or 7 "already installed"), 2 (1: reboot needed), 3 (not started, nobody logged on,
// or no end within the bound) and 1 (anything else). Each driver is checked once per
// process; a failed run is tried again at the next call. The tunnel adapter is restarted
// through the platform's `netsh ... admin=` form.
//
// Scheduler thread only: the process-wide check flags are touched there alone, and every
// call blocks that thread while the tool runs.
#include <cstdint>
#include <string>
#include <vector>

#include "ostraservice/core/AgentServiceInterfaces.h"
#include "platform/WinTypes.h"

class IHLXServiceStateProvider;

// What the tool is told besides the command: the customization's names.
struct DriveliftIdentity {
    std::string company;
    std::string product;
    std::string tapDriver;
    std::string tunnelingDriver;
    std::string calloutDriver;
    static DriveliftIdentity fromCustomization();
};

class HLXDriverInstaller : public IHLXDriverInstaller {
public:
    // `applicationFolder` (either separator) holds the tool and is its working folder.
    HLXDriverInstaller(SettingsManager& settings, IHLXServiceStateProvider& state, DriveliftIdentity identity,
                       std::string applicationFolder);

    bool installTunnelingDriverIfNeeded(bool& rebootNeeded) override;
    bool installWfpCalloutDriverIfNeeded(bool& rebootNeeded) override;
    bool restartNetworkAdapter(int pauseMs) override;
    bool isWfpCalloutCheckPending() const override;

    // Result of one tool run (see above); `alreadyInstalled` is the tool's 7.
    int ensureTunnelingDriverInstallation(bool& alreadyInstalled);
    int ensureWfpCalloutDriverInstallation(bool& alreadyInstalled);
    // The five words joined by blanks, nothing quoted: the form the log shows. The tool gets
    // the words themselves, so a word with a blank or a quote stays one word.
    static std::u16string buildDriveliftCommandLine(const std::u16string& command, const std::u16string& company,
                                                    const std::u16string& product, const std::u16string& driverName,
                                                    const std::u16string& logPrefix);
    int runDrivelift(const std::vector<std::u16string>& words, bool& alreadyInstalled);
    // True when the program ran to its end; its exit code in `exitCode`.
    bool launchAppInActiveUserSessionWithSYSTEMRights(const std::u16string& executable,
                                                      const std::vector<std::u16string>& words,
                                                      const std::u16string& workingFolder, plat::DWORD& exitCode);
    // True when the link carrying connection `adapterName` went up (down); a name with '"' or
    // a control character is refused.
    bool changeAdapterState(const std::string& adapterName, bool enable);

    // The bound on one tool run (300 s); a run not ended by then has its process group killed.
    // A running wait sees a new bound within a second.
    static void setToolTimeoutMsForTesting(int64_t ms);
    // Back to the start-up state: both checks pending, no failed attempt.
    static void resetProcessFlagsForTesting();

private:
    std::u16string logPrefix() const;
    int runTool(const std::string& command, const std::string& driverName, bool& alreadyInstalled);

    SettingsManager& settings_;
    IHLXServiceStateProvider& state_;
    const DriveliftIdentity identity_;
    const std::string applicationFolder_;
};
