/*
 * Runs one driver maintenance command per process. The arguments become settings and a namespace,
 * the names are checked, the log is opened, and the command goes to the Drivelift or
 * HLXCalloutDriverInstaller functions, whose result selects the console text and becomes the exit
 * code. The order matters: names are validated before they reach the shared settings or the log,
 * and the shared settings are filled before a command runs, since the commands are not handed the
 * company or product.
 */
#include "ostradrivelift/DriveliftEntry.h"

#include <cstdio>
#include <utility>

#include "common/logging/HLXNamespace.h"
#include "common/logging/JvBrxLogger.h"
#include "common/paths/NamePart.h"
#include "common/text/HLXStringUtils.h"
#include "common/util/HLXVersionInfo.h"
#include "ostradrivelift/DriveliftSettings.h"
#include "ostradrivelift/HLXCalloutDriverInstaller.h"
#include "ostradrivelift/HLXTapDriver.h"
#include "platform/KnownFolders.h"

namespace {

const char* const kDriveliftEntryTag = "wmain";
const char16_t* const kDefaultCalloutName = u"jvvelmorawfpcallout";

// The numbers of this program's own version block; zeros when it cannot be read.
HLXVersionInfo ownVersion() {
    HLXVersionInfo version(0, 0, 0, 0);
    char16_t program[4096] = {};
    // GetModuleFileNameW returns the buffer size when it had to cut the path, so 4096 is turned
    // down just like the 0 of a failure.
    const plat::DWORD length = plat::GetModuleFileNameW(nullptr, program, 4096);
    if (length > 0 && length < 4096) getVersionInfoOfFile(std::u16string(program, length), version);
    return version;
}

// The callout commands call this before they hand the name on. A name from the command line is
// left alone; otherwise the default goes into both the caller's string and the shared settings,
// where it replaces the preset jvvelmoratap.
void useDefaultCalloutName(std::u16string& calloutName, const char16_t* line) {
    if (!calloutName.empty()) return;
    jvBrxLogPrintW(5, kDriveliftEntryTag, line);
    calloutName = kDefaultCalloutName;
    driveliftSettings().driverName = calloutName;
}

// Codes without a case, such as 3 for an unknown command, share the last text, so the exit code is
// what tells them apart.
const char* consoleLine(int result) {
    switch (result) {
    case 0: return "operation successful\n";
    case 5: return "ERROR:driver installation not found\n";
    case 6: return "ERROR:driver guid not in registry or invalid\n";
    case 7: return "ERROR:driver already installed\n";
    default: return "ERROR:operation failed\n";
    }
}

}  // namespace

int runDrivelift(const std::vector<std::string>& args) {
    DriveliftSettings settings;
    std::u16string calloutName;
    std::u16string ns;
    const size_t count = args.size();
    if (count > 2) settings.company = HLXStringUtils::utf8ToWide(args[2]);
    if (count > 3) settings.product = HLXStringUtils::utf8ToWide(args[3]);
    if (count > 4) {
        settings.driverName = HLXStringUtils::utf8ToWide(args[4]);
        // Kept apart from settings.driverName, which has a preset value: an empty calloutName is
        // how the callout commands notice that no name was given.
        calloutName = settings.driverName;
    }
    if (count > 5) ns = HLXStringUtils::utf8ToWide(args[5]);
    // Each name becomes a part of the log, registry and driver paths: checked before any is built.
    for (const auto& [what, name] : {std::pair<const char*, const std::u16string&>{"company", settings.company},
                                     {"product", settings.product},
                                     {"driver name", settings.driverName},
                                     {"namespace", ns}}) {
        // The log is not open yet, so a bad name is reported on the console alone and ends the run
        // with 2.
        if (!JVNamePart::isValidNamePart(name)) {
            std::printf("ERROR:%s\n", JVNamePart::invalidNamePartMessage(what, HLXStringUtils::wideToUtf8(name)).c_str());
            std::fflush(stdout);
            return 2;
        }
    }
    driveliftSettings() = settings;
    if (ns.empty()) ns = u"hlx";
    HLXNamespace::instance().setName(HLXStringUtils::wideToUtf8(ns));

    jvBrxLogOpen(ns.c_str(), settings.product.c_str(), u"drivelift", 4, 0);
    const HLXVersionInfo version = ownVersion();
    jvBrxLogPrintW(4, kDriveliftEntryTag, u"Version %d.%d.%d.%d", version.major, version.minor, version.patch, version.build);
    for (size_t i = 0; i < count; ++i)
        jvBrxLogPrintW(5, kDriveliftEntryTag, u"arg %d: %ls", static_cast<int>(i), HLXStringUtils::utf8ToWide(args[i]).c_str());

    // Stays 3 when the command is missing or unknown; when it is missing, nothing is printed
    // either.
    int result = 3;
    if (count >= 2) {
        const std::string& command = args[1];
        if (command == "install") {
            result = Drivelift::installTapDriver();
        } else if (command == "uninstall") {
            result = Drivelift::uninstallAllVelmoraTapDrivers(false);
        } else if (command == "full_uninstall") {
            result = Drivelift::uninstallAllVelmoraTapDrivers(true);
        } else if (command == "uninstall_if_update_required") {
            result = Drivelift::uninstallIfUpdateRequired();
        } else if (command == "calloutinstall") {
            useDefaultCalloutName(calloutName, u"Using default callout driver name");
            result = HLXCalloutDriverInstaller::installWfpCalloutDriver(calloutName);
        } else if (command == "calloutuninstall") {
            useDefaultCalloutName(calloutName, u"Using default callout driver name for uninstall");
            result = HLXCalloutDriverInstaller::uninstallAllWfpCalloutDrivers(calloutName);
        } else if (command == "calloutuninstall_if_update_required") {
            useDefaultCalloutName(calloutName, u"Using default callout driver name for uninstall if update required");
            result = HLXCalloutDriverInstaller::uninstallAllWfpCalloutDriversIfUpdateRequired(calloutName);
        }
        std::fputs(consoleLine(result), stdout);
        std::fflush(stdout);
    }
    jvBrxLogPrintW(4, kDriveliftEntryTag, u"exitcode:%d", result);
    jvBrxLogClose();
    return result;
}
