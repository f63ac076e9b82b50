/*
 * Takes the installer program from its command line to a shown window. Init makes the translator,
 * asks serviceRegistered whether a listed service exists and, in installer mode, goes on to
 * initForInstallerUI, which reads both versions and the usage-data choice, turns the versions into
 * a mode and hands everything to the window. The constructor has by then registered the observers
 * and actions, so they are in place before the window exists. Later work arrives as notifications:
 * one signals a named event, the other runs the replaceable quit function.
 */
#include "newInstaller/installerUI/app/ClientApp.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdlib>

#include "common/logging/HLXLogLine.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/installerUI/VelmoraTranslator.h"
#include "newInstaller/installerUI/app/InstallerActions.h"
#include "newInstaller/installerUI/app/InstallerMessageBox.h"
#include "newInstaller/installerUI/app/InstallerScene.h"
#include "newInstaller/installerUI/app/OpenGLWindow.h"
#include "newInstaller/installerUI/toolkit/NotificationCenter.h"
#include "platform/KernelObjects.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "platform/service/ServiceControl.h"

namespace {

constexpr const char16_t* kProductName = u"Corvalt Velmora";
// The "Global\" prefix puts the event in the namespace shared by all sessions, so the process
// waiting on it may run in another session. Both sides must spell the name identically.
constexpr const char16_t* kCanProceedEvent = u"Global\\VelmoraUIInstallationCanProceedEvent";
constexpr unsigned kIconResource = 499;

// `service` is the name looked up in the service manager; `product` is the text that Init compares
// with kProductName and logs.
struct ConflictingProduct {
    const char16_t* service;
    const char16_t* product;
};
constexpr ConflictingProduct kConflictingProducts[] = {{u"Velmora Service", u"Corvalt Velmora"}};

std::string narrow(const std::u16string& text) { return plat::toUtf8(text); }

// Opens the event but never creates it, so the waiting process must have made it beforehand;
// otherwise the failure is logged and nothing is signalled. EVENT_MODIFY_STATE is the one right
// SetEvent needs.
void onInstallationStartedNotification() {
    constexpr const char* kTag = "`anonymous-namespace'::onInstallationStartedNotification";
    plat::HANDLE event = plat::OpenEventW(plat::EVENT_MODIFY_STATE, plat::FALSE, kCanProceedEvent);
    if (!event) {
        HLXLogLine(JV::LogLevel::Error, kTag) << "Failed to open synchro event! le: " << plat::GetLastError();
        return;
    }
    if (plat::SetEvent(event))
        HLXLogLine(JV::LogLevel::Info, kTag) << "Reported installation started event";
    else
        HLXLogLine(JV::LogLevel::Error, kTag) << "Failed to set synchro event. LE: " << plat::GetLastError();
    // Closed only after the error code has been logged, since a further call could overwrite it.
    // Closing this handle does not reset the event.
    plat::CloseHandle(event);
}

}  // namespace

ClientApp& ClientApp::instance() {
    static ClientApp app;
    return app;
}

// The default quit function looks up the Qt application only when called, so none is needed while
// this object is being built.
ClientApp::ClientApp() : quit([](int code) { QCoreApplication::exit(code); }) {
    NotificationCenter& center = NotificationCenter::getInstance();
    // `this` is the key under which the destructor removes both observers; the exit code travels
    // in the notification's intValue.
    center.addObserver(this, [this](Notification* notification) { onQuitAppNotification(notification->intValue); },
                       "ExitProcess", 0);
    center.addObserver(this, [](Notification*) { onInstallationStartedNotification(); }, "InstallationStarted", 0);
    registerInstallerActions();
}

// The object is a function-local static, so this runs at process exit. The center is used only if
// one still exists, and the observers must go because the first one captured `this`.
ClientApp::~ClientApp() {
    if (NotificationCenter* center = NotificationCenter::existingInstance()) center->removeObservers(this);
}

// Without this call the window would live until static destruction, after main has returned. A
// second call does nothing.
void ClientApp::shutdown() { window.reset(); }

void ClientApp::setQuitFunction(QuitFunction function) { quit = std::move(function); }

void ClientApp::onQuitAppNotification(int code) {
    HLXLogLine(JV::LogLevel::Info, "`anonymous-namespace'::onQuitAppNotification")
        << "Exiting application with code: " << code;
    // Calling an empty std::function throws, so after setQuitFunction(nullptr) the notification is
    // only logged.
    if (quit) quit(code);
}

bool ClientApp::Init(const std::u16string& line) {
    constexpr const char* kTag = "ClientApp::Init";
    commandLine = line;
    VelmoraTranslator::getInstance();
    const std::u16string product = serviceRegistered();
    if (!product.empty()) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Found conflicting product: " << narrow(product);
        if (product != kProductName) {
            installerui::showMessageBox(u"Found conflicting product installation: " + product +
                                            u". Please uninstall it before installing Velmora",
                                        u"Uninstallation of conflicting product required!");
            return false;
        }
        // Finding this product's own service does not stop the start. The mode itself is not set
        // here: getInstallationMode derives it later from the two versions.
        HLXLogLine(JV::LogLevel::Info, kTag) << "Switching to upgrade mode!";
    }
    installerMode = commandLine.find(u"-installer") != std::u16string::npos;
    bool result = false;
    if (installerMode) {
        result = initForInstallerUI();
    } else {
        HLXLogLine(JV::LogLevel::Error, kTag) << "Unknown command line mode!";
    }
    // Posted after the window attempt, whether it succeeded or not, and also for an unknown
    // command line, so an observer cannot take it as a sign of success.
    NotificationCenter::getInstance().postNotification("OnInitializationDone");
    return result;
}

// Everything the window shows is gathered first, because the mode, both versions and the choice
// are constructor arguments.
bool ClientApp::initForInstallerUI() {
    HLXLogLine(JV::LogLevel::Info, "ClientApp::initForInstallerUI") << "";
    const std::u16string installed = getInstalledVersion();
    const std::u16string installing = getInstallingVersion();
    const bool improve = isImproveServiceEnabled();
    const int mode = getInstallationMode(installed, installing);
    window = std::make_unique<OpenGLWindowInstaller>(mode, installed, installing, improve);
    // Without a window nobody could end the program: it ends at once (exit 1).
    return window->CreateAndShow();
}

// Any read failure gives an empty text, which getInstallationMode takes to mean that nothing is
// installed.
std::u16string ClientApp::getInstalledVersion() {
    Win32Registry registry;
    registry.setRootKey(plat::HKEY_LOCAL_MACHINE);
    std::u16string version;
    int error = Win32Registry::Success;
    if (!registry.getString(std::string(kProductKey), std::string("Version"), version, &error)) {
        HLXLogLine(JV::LogLevel::Info, "ClientApp::getInstalledVersion")
            << "Version cannot be read from registry. Err=" << error;
        return {};
    }
    return version;
}

std::u16string ClientApp::getInstallingVersion() {
    const std::string version = std::to_string(JV_INSTALLER_VERSION_MAJOR) + "." +
                                std::to_string(JV_INSTALLER_VERSION_MINOR) + "." +
                                std::to_string(JV_INSTALLER_VERSION_PATCH) + "." +
                                std::to_string(JV_INSTALLER_VERSION_BUILD);
    return std::u16string(version.begin(), version.end());
}

// Only ASCII letters are folded, so the result does not depend on the locale: "TRUE" becomes
// "true" and passes, while "true " with a trailing space has five characters and fails the length
// test.
bool improveServiceTextOptsIn(const std::u16string& text) {
    if (text == u"1") return true;
    if (text.size() != 4) return false;
    std::u16string lower;
    for (char16_t c : text) lower.push_back(c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c);
    return lower == u"true";
}

// The user's value comes first, since ActionSetImproveService writes there. The machine value is
// read only when the user's cannot be, so a user's "false" wins over a machine-wide "true".
bool ClientApp::isImproveServiceEnabled() {
    constexpr const char* kTag = "ClientApp::isImproveServiceEnabled";
    Win32Registry registry;
    registry.setRootKey(plat::HKEY_CURRENT_USER);
    std::u16string text;
    int error = Win32Registry::Success;
    if (registry.getString(std::string(kProductKey), std::string("ImproveServiceEnabled"), text, &error)) {
        HLXLogLine(JV::LogLevel::Info, kTag) << "ImproveServiceEnabled read from UI registry";
    } else {
        registry.setRootKey(plat::HKEY_LOCAL_MACHINE);
        if (!registry.getString(std::string(kProductKey), std::string("ImproveServiceEnabled"), text, &error)) {
            HLXLogLine(JV::LogLevel::Info, kTag) << "ImproveServiceEnabled cannot be read from registry. Err="
                                                 << error;
            return false;
        }
    }
    // Consent is given only by an explicit yes; an empty or odd text is no consent.
    return improveServiceTextOptsIn(text);
}

// Yields one piece more than there are dots: "1..2" gives "1", "" and "2", and an empty text gives
// one empty piece. The last piece runs to the end of the text.
std::vector<std::u16string> splitVersion(const std::u16string& text) {
    std::vector<std::u16string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find(u'.', start);
        pieces.push_back(text.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start));
        if (dot == std::u16string::npos) break;
        start = dot + 1;
    }
    return pieces;
}

// Equal texts are settled before any parsing, so two identical versions mean Reinstall even if
// they do not have four pieces.
int ClientApp::getInstallationMode(const std::u16string& installed, const std::u16string& installing) {
    if (installed.empty()) return Install;
    if (installed == installing) return Reinstall;
    const std::vector<std::u16string> have = splitVersion(installed);
    const std::vector<std::u16string> want = splitVersion(installing);
    // Versions can be compared only with four pieces each; an installed "2.4" is logged and
    // treated as a fresh install.
    if (have.size() != 4 || want.size() != 4) {
        HLXLogLine(JV::LogLevel::Error, "ClientApp::getInstallationMode")
            << "Installing (" << narrow(installing) << ") or installed (" << narrow(installed)
            << ") version is wrong";
        return Install;
    }
    for (int i = 0; i < 4; ++i) {
        const int a = std::atoi(narrow(have[i]).c_str());
        const int b = std::atoi(narrow(want[i]).c_str());
        if (a < b) return Upgrade;
        if (a > b) return Downgrade;
    }
    return Reinstall;
}

std::u16string serviceRegistered() {
    constexpr const char* kTag = "serviceRegistered";
    for (const ConflictingProduct& row : kConflictingProducts) {
        plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT);
        if (!manager) {
            HLXLogLine(JV::LogLevel::Error, kTag) << "Cannot open SCM: " << plat::GetLastError();
            continue;
        }
        // Being able to open the service is the whole test; its configuration is not read. The
        // handle is closed again at once.
        plat::SC_HANDLE service = plat::OpenServiceW(manager, row.service, plat::SERVICE_QUERY_CONFIG);
        if (service) {
            HLXLogLine(JV::LogLevel::Warning, kTag) << "Found service '" << narrow(row.service) << "'";
            plat::CloseServiceHandle(service);
            plat::CloseServiceHandle(manager);
            return row.product;
        }
        // The error code is logged before the manager handle is closed, because closing could
        // replace it.
        HLXLogLine(JV::LogLevel::Debug, kTag)
            << "Service '" << narrow(row.service) << "' not registered or error: " << plat::GetLastError();
        plat::CloseServiceHandle(manager);
    }
    return {};
}

// Needs a running Qt GUI application, since QPixmap cannot be used without one.
bool setAppWindowIcon(OpenGLWindowInstaller* window) {
    constexpr const char* kTag = "setAppWindowIcon";
    HLXLogLine(JV::LogLevel::Debug, kTag) << "Setting app window icon";
    if (!window) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "No active window, cannot set icon";
        return false;
    }
    // Each step runs only if the one before it succeeded, so a missing resource ends as null bytes
    // and the test below stops before decoding. The resource memory is only read; the decoded
    // image is held by QImage.
    plat::HRSRC found = plat::FindResourceW(nullptr, plat::MAKEINTRESOURCEW(kIconResource), plat::RT_ICON);
    plat::HGLOBAL loaded = found ? plat::LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? plat::LockResource(loaded) : nullptr;
    const plat::DWORD size = found ? plat::SizeofResource(nullptr, found) : 0;
    QImage image;
    if (!bytes || !image.loadFromData(static_cast<const uchar*>(bytes), int(size))) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Could not load small icon, err:" << plat::GetLastError();
        return false;
    }
    window->setIcon(QIcon(QPixmap::fromImage(image)));
    return true;
}
