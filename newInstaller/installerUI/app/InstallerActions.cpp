/*
 * Maps action numbers to the objects that carry them out: opening a web or mail address, storing
 * the usage-data choice, and rebooting. registerInstallerActions fills the shared map once at
 * start-up, and executeAction later looks a number up and passes it on to the handler, so one
 * object can serve several numbers. Failures are logged here and not returned to the caller; only
 * a failed browser start is also shown to the user.
 */
#include "newInstaller/installerUI/app/InstallerActions.h"

#include <atomic>

#include "brx_diagnostics/jvdiag/system/UrlLauncher.h"
#include "common/logging/HLXLogLine.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/installerUI/VelmoraTranslator.h"
#include "newInstaller/installerUI/app/InstallerMessageBox.h"
#include "platform/Process.h"
#include "platform/Security.h"
#include "platform/Shutdown.h"
#include "platform/Text.h"

namespace {

// Going through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. The
// text must be non-null and zero-terminated.
std::u16string ascii(const char* text) {
    std::u16string wide;
    for (; *text; ++text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return wide;
}

// As the desktop user: xdg-open with the address as its one argument. As root the session's
// user runs it (a browser never runs as root). The exit code of xdg-open tells success.
// `result` is xdg-open's exit code (0 also when the launcher failed as root).
bool openAddress(const std::u16string& address, int& result) {
    result = 0;
    if (plat::isElevated()) return jvdiag::launchUrl(address);
    plat::SpawnRequest request;
    request.program = "/usr/bin/xdg-open";
    // The first argument is the program's own name, as is customary for argv. The address is a
    // separate element, so it needs no shell quoting.
    request.arguments = {request.program, plat::toUtf8(address)};
    plat::SpawnedProcess child;
    plat::DWORD error = 0;
    if (!plat::spawnProcess(request, child, error)) {
        // Puts the spawn error where execute reads it with GetLastError for its log line.
        plat::SetLastError(error);
        return false;
    }
    const std::atomic<bool> terminated{false};
    plat::DWORD code = 0;
    if (!plat::waitForExit(child.pidfd.get(), terminated, code)) return false;
    result = static_cast<int>(code);
    return code == 0;
}

}  // namespace

// A function-local static exists from its first use, whatever the initialization order. The map
// does not own its pointers, so each handler must outlive its entry.
std::map<int, Action*>& ActionHandler::handlers() {
    static std::map<int, Action*> map;
    return map;
}

// A later registration for the same number replaces the earlier one; the result is always true.
bool ActionHandler::registerHandler(Action* action, int actionType) {
    handlers()[actionType] = action;
    return true;
}

void ActionHandler::executeAction(int actionType) {
    const auto found = handlers().find(actionType);
    // A number registered with a null pointer is treated like an unknown one.
    if (found == handlers().end() || !found->second) {
        HLXLogLine(JV::LogLevel::Error, "ActionHandler::executeAction") << "Failed to find handler for action "
                                                                          << actionType;
        return;
    }
    found->second->execute(actionType);
}

// Built anew on each call, so the address follows the language current at that moment. The
// read-more page takes the country code, the terms and privacy pages the web code. An unknown
// number gives an empty text, on which execute quietly returns.
std::u16string ActionOpenBrowserLink::addressFor(int actionType) {
    const std::u16string redirect = u"https://" + ascii(JV_INSTALLER_REDIRECT_HOST);
    VelmoraTranslator& translator = VelmoraTranslator::getInstance();
    switch (actionType) {
    case OpenFeedbackMail:
        return u"mailto:" + ascii(JV_INSTALLER_FEEDBACK_MAIL) + u"?Subject=My%20feedback";
    case OpenReadMore:
        return redirect + u"/vlmrread/" + translator.getCurrentLanguageCountryCode();
    case OpenTerms:
        return redirect + u"/loc/no-nav/velmoraterms/" + translator.getCurrentLanguageWebCode();
    case OpenPrivacyPolicy:
        return redirect + u"/loc/no-nav/velmoraprivacy/" + translator.getCurrentLanguageWebCode();
    case OpenProductHomePage:
        return u"https://" + ascii(JV_INSTALLER_WEB_HOST);
    default:
        return {};
    }
}

void ActionOpenBrowserLink::execute(int actionType) {
    const std::u16string address = addressFor(actionType);
    if (address.empty()) return;
    int result = 0;
    if (openAddress(address, result)) return;
    HLXLogLine(JV::LogLevel::Error, "ActionOpenBrowserLink::execute")
        << "Failed to open default browser! err: " << result << ", le: " << plat::GetLastError();
    // Shows the complete address so that the user can still reach the page by hand.
    installerui::showMessageBox(u"You can visit URL by typing it to your browser: " + address,
                                u"Failed to open default browser");
}

// The number is only logged; the value written depends on `enable`, fixed at construction, which
// is why two objects are registered.
void ActionSetImproveService::execute(int actionType) {
    HLXLogLine(JV::LogLevel::Debug, "ActionSetImproveService::execute") << "actionType: " << actionType;
    Win32Registry registry;
    registry.setRootKey(plat::HKEY_CURRENT_USER);
    // The key is created before the value is written, as it may not exist yet for this user.
    registry.createKeyPath(std::string(kProductKey));
    int error = Win32Registry::Success;
    if (!registry.setString(std::string(kProductKey), std::string("ImproveServiceEnabled"),
                            std::string(enable ? "true" : "false"), &error))
        HLXLogLine(JV::LogLevel::Error, "ActionSetImproveService::execute")
            << "ImproveServiceEnabled cannot be written to registry. Err=" << error;
}

void ActionReboot::execute(int actionType) {
    HLXLogLine(JV::LogLevel::Info, "ActionReboot::execute") << "";
    // Any other number is ignored, so a wrong registration cannot restart the machine. The call
    // below targets this computer with no message and no delay, does not force applications to
    // close, and asks for a restart instead of a power-off.
    if (actionType != Reboot) return;
    // The right to shut down is root's here; the shutdown call itself refuses anyone else.
    if (!plat::InitiateSystemShutdownExW(nullptr, nullptr, 0, plat::FALSE, plat::TRUE,
                                         plat::SHTDN_REASON_FLAG_PLANNED | plat::SHTDN_REASON_MAJOR_APPLICATION |
                                             plat::SHTDN_REASON_MINOR_INSTALLATION))
        HLXLogLine(JV::LogLevel::Error, "ActionReboot::execute") << "Reboot failed: " << plat::GetLastError();
}

// The handlers are static because the map keeps their bare addresses after this function returns.
// Calling it again just stores the same pointers.
void registerInstallerActions() {
    static ActionOpenBrowserLink link;
    static ActionReboot reboot;
    static ActionSetImproveService enableImprove(true);
    static ActionSetImproveService disableImprove(false);
    for (int type : {OpenFeedbackMail, OpenReadMore, OpenTerms, OpenPrivacyPolicy, OpenProductHomePage})
        ActionHandler::registerHandler(&link, type);
    ActionHandler::registerHandler(&reboot, Reboot);
    ActionHandler::registerHandler(&enableImprove, EnableImproveService);
    ActionHandler::registerHandler(&disableImprove, DisableImproveService);
}
