/*
 * Runs the agent as a system service, from process start to exit code. ostraServiceEntry prepares
 * namespace, configuration and log, then gives control to the dispatcher, which runs OstraMain;
 * that builds the agent, reports the service states and stays in the scheduler loop until a stop.
 * Control requests and interface changes reach the agent only through the running-agent guard, so
 * they are dropped while none is published. The status record and the scheduler are shared through
 * process() under its mutex. On a normal stop, STOPPED is reported last, once the agent is gone.
 */
#include "ostraservice/service/OstraMain.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLog.h"
#include "common/logging/HLXLogLine.h"
#include "common/logging/HLXNamespace.h"
#include "common/paths/NamePart.h"
#include "common/paths/SharedUpdateFolder.h"
#include "common/settings/HLXSettingsStorage.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/core/AgentServiceInterfaces.h"
#include "ostraservice/core/CommonHelpers.h"
#include "ostraservice/core/HLXUserSessionHelper.h"
#include "ostraservice/core/OstraAgent.h"
#include "ostraservice/service/RunningAgentGuard.h"
#include "ostraservice/service/ServiceAgentServicesFactory.h"
#include "platform/IpChangeNotifier.h"
#include "platform/KnownFolders.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceHost.h"

namespace {

constexpr const char* kMainTag = "OstraMain";
constexpr const char* kCtrlTag = "OstraCtrlHandler";

// The plain shutdown flag is absent, so on Windows the end of the system is announced by the
// preshutdown control instead. The sum is 0x1 + 0x40 + 0x80 + 0x100 = 0x1C1.
constexpr plat::DWORD kAcceptedWhileRunning = plat::SERVICE_ACCEPT_STOP | plat::SERVICE_ACCEPT_POWEREVENT |
                                              plat::SERVICE_ACCEPT_SESSIONCHANGE |
                                              plat::SERVICE_ACCEPT_PRESHUTDOWN;  // 0x1C1
constexpr plat::DWORD kCallNotImplemented = 120;
// The process's exit code when a status report failed, so nobody saw the service's state.
constexpr int kStatusUnrecordedExit = 3;
constexpr int kAgentWaitSleeps = 1000;  // 10 ms each: 10 s

// Process-wide state of the entry layer: the status record and handle, the scheduler the
// control handler may stop, the running agent. The mutex guards everything but the guard.
struct ServiceProcess {
    // Not recursive: code that holds it must not call reportStatus or lastReportedState, which
    // lock it themselves.
    std::mutex mutex;
    plat::SERVICE_STATUS_HANDLE statusHandle = nullptr;
    plat::SERVICE_STATUS status{plat::SERVICE_WIN32_OWN_PROCESS, 0, 0, 0, 0, 0, 0};
    std::shared_ptr<HLX::TaskScheduler> scheduler;
    std::shared_ptr<IAgentServicesFactory> factory;
    RunningAgentGuard runningAgent;
    std::atomic<plat::DWORD> statusError{0};  // why a status report failed; 0 while none did
};

ServiceProcess& process() {
    static ServiceProcess state;
    return state;
}

// Fills the shared record and sends it under one lock, so reports from the control handler and
// from OstraMain cannot mix their fields. On Windows specificCode counts only when exitCode is
// ERROR_SERVICE_SPECIFIC_ERROR.
bool reportStatus(plat::DWORD state, plat::DWORD accepted, plat::DWORD checkpoint, plat::DWORD waitHint,
                  plat::DWORD exitCode = 0, plat::DWORD specificCode = 0) {
    ServiceProcess& p = process();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.status.dwCurrentState = state;
    p.status.dwControlsAccepted = accepted;
    p.status.dwWin32ExitCode = exitCode;
    p.status.dwServiceSpecificExitCode = specificCode;
    p.status.dwCheckPoint = checkpoint;
    p.status.dwWaitHint = waitHint;
    if (plat::SetServiceStatus(p.statusHandle, &p.status) != 0) return true;
    // Nobody can see this service's state now (a full disk, a read-only state root): the
    // process's exit code is all that is left to say it.
    const plat::DWORD error = plat::GetLastError();
    // A later successful report does not clear this: if RUNNING fails to be recorded and STOPPED
    // succeeds, the process still exits with 3. An error that reads 0 is replaced, because 0 means
    // no failure.
    p.statusError.store(error != 0 ? error : plat::ERROR_GEN_FAILURE);
    return false;
}

// The record is filled before it is sent, so this is the last state attempted, even if sending
// failed. A stop can therefore go ahead after a failed RUNNING report.
plat::DWORD lastReportedState() {
    std::lock_guard<std::mutex> lock(process().mutex);
    return process().status.dwCurrentState;
}

// Being void, it lets OstraMain write "return failWith(...)". Negative codes wrap round as
// unsigned: -10 becomes 4294967286.
void failWith(plat::DWORD code) { plat::SetLastError(code); }

// With an agent published, this asks it to stop and leaves the STOPPED report to OstraMain. With
// none, it stops the scheduler and reports STOPPED itself.
plat::DWORD handleStop(plat::DWORD control) {
    HLXLogLine(JV::LogLevel::Info, kCtrlTag)
        << (control == plat::SERVICE_CONTROL_PRESHUTDOWN ? "Service preshutdown called"
                                                         : "Service stop/shutdown called");
    // A repeated stop finds STOP_PENDING here and returns success without asking the agent again.
    if (lastReportedState() != plat::SERVICE_RUNNING) {
        HLXLogLine(JV::LogLevel::Warning, kCtrlTag) << "Service is not running";
        return 0;
    }
    // No controls are accepted from here on. The wait hint is in milliseconds: 120000 is two
    // minutes, well above the 10 s the loop below may sleep.
    if (!reportStatus(plat::SERVICE_STOP_PENDING, 0, 4, 120000)) {
        HLXLogLine(JV::LogLevel::Error, kCtrlTag) << "SetServiceStatus failed";
    }
    ServiceProcess& p = process();
    // RUNNING is reported before the agent starts, so a stop can arrive when nothing is published
    // yet. The loop gives OstraMain time to get there, without holding the mutex that OstraMain's
    // own reports need.
    for (int sleeps = 0; !p.runningAgent.isPublished() && sleeps < kAgentWaitSleeps; ++sleeps) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (p.runningAgent.withAgent([](OstraAgent& agent) { agent.stopFromMainThread(); })) return 0;

    HLXLogLine(JV::LogLevel::Error, kCtrlTag) << "Agent is not started! This should never have happened!";
    std::shared_ptr<HLX::TaskScheduler> scheduler;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        // Copied under the lock and stopped outside it: the copy keeps the scheduler alive if
        // OstraMain releases its references meanwhile.
        scheduler = p.scheduler;
    }
    if (scheduler) scheduler->stop(false);
    if (!reportStatus(plat::SERVICE_STOPPED, 0, 5, 0)) {
        HLXLogLine(JV::LogLevel::Error, kCtrlTag) << "SetServiceStatus failed";
    }
    return 0;
}

plat::DWORD handlePowerEvent(plat::DWORD eventType) {
    process().runningAgent.withAgent([eventType](OstraAgent& agent) {
        switch (eventType) {
            case 4:  // PBT_APMSUSPEND
            case 5:  // PBT_APMSTANDBY
                agent.enterSleepState();
                break;
            case 1:   // PBT_APMQUERYSTANDBY
            case 6:   // PBT_APMRESUMECRITICAL
            case 7:   // PBT_APMRESUMESUSPEND
            case 8:   // PBT_APMRESUMESTANDBY
            case 18:  // PBT_APMRESUMEAUTOMATIC
                // Windows can send two of these for one wake-up, for example 18 and then 7 when a
                // user is present, so leaveSleepState may be called twice in a row.
                agent.leaveSleepState();
                break;
            default:
                break;
        }
    });
    return kCallNotImplemented;
}

plat::DWORD handleSessionChange(plat::DWORD eventType, plat::LPVOID eventData) {
    if (!eventData) return 0;
    const auto* note = static_cast<const plat::WTSSESSION_NOTIFICATION*>(eventData);
    const uint32_t sessionId = note->dwSessionId;
    bool running = process().runningAgent.withAgent([eventType, sessionId](OstraAgent& agent) {
        if (eventType == plat::WTS_SESSION_LOGON) {
            HLXLogLine(JV::LogLevel::Debug, kCtrlTag) << "Logon, sessionId:" << sessionId;
            agent.userSessionHelper().handleUserLogon(sessionId);
        } else if (eventType == plat::WTS_SESSION_LOGOFF) {
            HLXLogLine(JV::LogLevel::Debug, kCtrlTag) << "Logoff, sessionId:" << sessionId;
            agent.userSessionHelper().handleUserLogoff(sessionId);
        }
    });
    if (!running) {
        HLXLogLine(JV::LogLevel::Debug, kCtrlTag) << "Cannot handle logon/logoff event as agent is not ready";
    }
    return 0;
}

}  // namespace

// Has to be called before OstraMain reads the factory; a later call does not change the agent
// already built. Null selects the default factory.
void setServiceAgentFactory(std::shared_ptr<IAgentServicesFactory> factory) {
    std::lock_guard<std::mutex> lock(process().mutex);
    process().factory = std::move(factory);
}

// An option in last place has no value and is ignored. If the option is repeated, the last value
// holds, but the first invalid one ends the scan with false.
bool applyNamespaceArgument(int argc, char** argv) {
    for (int i = 0; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--namespace") {
            std::string value = argv[i + 1];
            // Strips leading spaces only: "  lab" becomes "lab", and a value of nothing but spaces
            // becomes empty before the check.
            value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size()
                                                                             : value.find_first_not_of(' '));
            // It becomes a part of the log, data and registry paths.
            if (!JVNamePart::isValidNamePart(value)) {
                std::fprintf(stderr, "%s\n", JVNamePart::invalidNamePartMessage("namespace", value).c_str());
                return false;
            }
            HLXNamespace::instance().setName(value);
        }
    }
    return true;
}

// OstraMain registers this after publishing the agent and cancels it before retiring the agent.
void ipInterfaceChangeCallback(void*, void*, int) {
    process().runningAgent.withAgent([](OstraAgent& agent) { agent.handleIpInterfaceChange(); });
}

plat::DWORD OstraCtrlHandler(plat::DWORD control, plat::DWORD eventType, plat::LPVOID eventData, plat::LPVOID) {
    if (control != plat::SERVICE_CONTROL_INTERROGATE) {
        HLXLogLine(JV::LogLevel::Info, kCtrlTag) << "code:" << control << " eventType:" << eventType;
    }
    switch (control) {
        case plat::SERVICE_CONTROL_STOP:
        case plat::SERVICE_CONTROL_SHUTDOWN:
        case plat::SERVICE_CONTROL_PRESHUTDOWN:
            return handleStop(control);
        case plat::SERVICE_CONTROL_POWEREVENT:
            return handlePowerEvent(eventType);
        case plat::SERVICE_CONTROL_SESSIONCHANGE:
            return handleSessionChange(eventType, eventData);
        // On Windows the service manager already holds the last reported status, so success is
        // answer enough.
        case plat::SERVICE_CONTROL_INTERROGATE:
            return 0;
        default:
            return kCallNotImplemented;
    }
}

void OstraMain(plat::DWORD, plat::LPWSTR*) {
    ServiceProcess& p = process();
    // Comes first because reportStatus needs the handle; no state can be reported before it is
    // stored.
    plat::SERVICE_STATUS_HANDLE handle = plat::RegisterServiceCtrlHandlerExW(u"", OstraCtrlHandler, nullptr);
    if (!handle) {
        HLXLogLine(JV::LogLevel::Error, kMainTag) << "RegisterServiceCtrlHandler failed";
        const plat::DWORD error = plat::GetLastError();
        p.statusError.store(error != 0 ? error : plat::ERROR_GEN_FAILURE);
        return failWith(static_cast<plat::DWORD>(-1));
    }
    auto scheduler = std::make_shared<HLX::TaskScheduler>();
    std::shared_ptr<IAgentServicesFactory> factory;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.statusHandle = handle;
        p.scheduler = scheduler;
        factory = p.factory;
    }
    if (!factory) factory = std::make_shared<ServiceAgentServicesFactory>();
    // Drops only the shared reference. The local one lives on, so on the early exits below the
    // agent is still destroyed before the scheduler.
    auto releaseScheduler = [&] {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.scheduler.reset();
    };
    if (!CommonHelpers::setCorrectOpenSslConfPath()) {
        HLXLogLine(JV::LogLevel::Error, kMainTag) << "setCorrectOpenSslConfPath failed";
        releaseScheduler();
        return failWith(static_cast<plat::DWORD>(-10));
    }
    std::shared_ptr<HLXSettingsStorage> storage =
        HLXSettingsStorage::create(HLXCustomizationConfig::productRegistryKeyPath(true),
                                   HLXSettingsStorage::LocalMachineReadWrite, jv::registry::RegistryView::Default);
    if (CommonHelpers::isInOEMAuditMode()) {
        HLXLogLine(JV::LogLevel::Warning, kMainTag) << "Exiting because running in Audit mode.";
        if (storage) storage->setBool("OEMInstallationDetected", true);
        reportStatus(plat::SERVICE_STOPPED, 0, 0, 0);
        releaseScheduler();
        return failWith(static_cast<plat::DWORD>(-22));
    }
    {
        // The inner block ends the agent's life before storage and scheduler are released; the
        // agent is built on that scheduler.
        OstraAgent agent(scheduler.get(), scheduler, factory);
        if (!reportStatus(plat::SERVICE_START_PENDING, 0, 0, 0)) {
            HLXLogLine(JV::LogLevel::Error, kMainTag) << "SetServiceStatus failed";
            releaseScheduler();
            return failWith(static_cast<plat::DWORD>(-2));
        }
        plat::WCHAR moduleName[260];
        // Cleared first because on Windows a truncated path shows only in the last error: a path
        // of 300 characters returns 260 with ERROR_INSUFFICIENT_BUFFER, so the length alone would
        // pass.
        plat::SetLastError(0);
        plat::DWORD length = plat::GetModuleFileNameW(nullptr, moduleName, 260);
        plat::DWORD moduleError = plat::GetLastError();
        if (length == 0 || moduleError != 0) {
            HLXLogLine(JV::LogLevel::Error, kMainTag) << "GetModuleFileName failed " << moduleError;
            releaseScheduler();
            return failWith(static_cast<plat::DWORD>(-3));
        }
        // A failure here does not end the service: the agent still starts, and the stored error
        // decides the exit code later.
        if (!reportStatus(plat::SERVICE_RUNNING, kAcceptedWhileRunning, 0, 0)) {
            HLXLogLine(JV::LogLevel::Error, kMainTag) << "SetServiceStatus failed";
            plat::SetLastError(static_cast<plat::DWORD>(-7));
        }
        // Every user's GUI keeps its update downloads in a folder of its own below this one.
        HLXSharedUpdateFolder::prepare(HLXSharedUpdateFolder::path());
        HLXLogLine(JV::LogLevel::Info, kMainTag) << "Starting agent";
        if (!agent.start()) {
            HLXLogLine(JV::LogLevel::Error, kMainTag) << "LaunchOstraAgent failed";
            // RUNNING was already reported: leaving it would show a dead service as alive.
            reportStatus(plat::SERVICE_STOPPED, 0, 0, 0, plat::ERROR_SERVICE_SPECIFIC_ERROR, 8);
            releaseScheduler();
            return failWith(static_cast<plat::DWORD>(-8));
        }
        // Published only after a successful start, so controls do not reach a half-started agent.
        // A handleStop that is waiting goes on from here.
        p.runningAgent.publish(&agent);

        plat::HANDLE ipChangeHandle = nullptr;
        // On failure the agent runs on without interface change events, and the null handle skips
        // the cancel call below.
        if (plat::NotifyIpInterfaceChange(plat::AF_UNSPEC_FAMILY, ipInterfaceChangeCallback, nullptr, false,
                                          &ipChangeHandle) != 0) {
            HLXLogLine(JV::LogLevel::Error, kMainTag) << "Failed to register IpInterfaceChanged";
            ipChangeHandle = nullptr;
        }
        HLXLogLine(JV::LogLevel::Info, kMainTag) << "Ready";
        // Logons that came before publishing were dropped by handleSessionChange, so the sessions
        // are gone through after it.
        agent.userSessionHelper().launchGUIForAllUserSessions();

        scheduler->run();

        HLXLogLine(JV::LogLevel::Info, kMainTag) << "Service stopped";
        // Notifications end before the agent is retired and, at the end of the block, destroyed.
        if (ipChangeHandle) plat::CancelMibChangeNotify2(ipChangeHandle);
        p.runningAgent.retire();
    }
    storage.reset();
    HLXLogLine(JV::LogLevel::Info, kMainTag) << "Deleting scheduler";
    releaseScheduler();
    scheduler.reset();
    HLXLogLine(JV::LogLevel::Info, kMainTag) << "Deleted scheduler";
    // Comes after the clean-up because on Windows the process may end soon after STOPPED is
    // reported.
    if (!reportStatus(plat::SERVICE_STOPPED, 0, 3, 0)) {
        HLXLogLine(JV::LogLevel::Error, kMainTag) << "SetServiceStatus failed";
        failWith(static_cast<plat::DWORD>(-9));
    }
}

// The namespace is applied first, since the log and the service identity are named after it. The
// exit code is -1 for a bad namespace or configuration, the dispatcher's own error, 3 for an
// unrecorded status, or 0.
int ostraServiceEntry(int argc, char** argv) {
    if (!applyNamespaceArgument(argc, argv)) return -1;
    if (!HLXCustomizationConfig::loadCustomizationData(true)) {
        HLXLogLine(JV::LogLevel::Fatal, "main") << "Failed to initialize config";
        return -1;
    }
    const std::string ns = HLXNamespace::instance().name(getDefaultIpcNamespace());
    const std::string product = HLXCustomizationConfig::sdkProductName();
    HLXLog::openLog(std::u16string(product.begin(), product.end()), u"ostraservice", 1,
                    std::u16string(ns.begin(), ns.end()));
    CommonHelpers::setupServiceProcess();
    plat::setServiceHostIdentity(product + " Service", ns);
    plat::WCHAR emptyName[] = u"";
    plat::SERVICE_TABLE_ENTRYW table[] = {{emptyName, OstraMain}, {nullptr, nullptr}};
    if (!plat::StartServiceCtrlDispatcherW(table)) {
        // Read before logging, which could overwrite the last error.
        plat::DWORD error = plat::GetLastError();
        HLXLogLine(JV::LogLevel::Error, u"main") << u"StartServiceCtrlDispatcher returned error";
        HLXLog::closeLog();
        return static_cast<int>(error);
    }
    HLXLog::closeLog();
    if (const plat::DWORD error = process().statusError.load(); error != 0) {
        std::fprintf(stderr, "jvvpnservice: the service status could not be recorded (error %u)\n",
                     static_cast<unsigned>(error));
        return kStatusUnrecordedExit;
    }
    return 0;
}
