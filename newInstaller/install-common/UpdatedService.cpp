/*
 * Registers a service with the service control manager, sets its failure actions, stops it, and
 * starts a service by name. Constructing an UpdatedService does the registration: it opens the
 * manager, looks the name up, then creates or updates the service, and throws if one of these
 * fails. The flag set on creation later makes stop() leave a new service alone, and a failed stop
 * is kept as a reboot request instead of being thrown. Starting is separate from these objects:
 * startService opens its own handles and follows the state in two waits through
 * WaitForServiceStatus.
 */
#include "newInstaller/install-common/UpdatedService.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "common/logging/JvBrxLogger.h"
#include "jvtl/Exception.h"
#include "newInstaller/install-common/SetupLogLevels.h"

namespace jv::yp {

namespace {

[[noreturn]] void throwLastError(const char16_t* reason, const char16_t* function, int line) {
    throw Win32ErrorCodeException(plat::GetLastError(), reason, function, JV_WIDE_FILE, line);
}

// Asks for the right to create services on top of connecting. The constructor calls this in its
// initializer list, so a caller without that right fails before the lookup, even if the service
// exists and would only be updated.
jv::details::ServiceHandle openServiceManagerForCreate() {
    jv::details::ServiceHandle manager(
        plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT | plat::SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        throwLastError(u"Can't connect to service manager",
                       u"jv::yp::`anonymous-namespace'::openServiceManagerForCreate", __LINE__);
    return manager;
}

bool serviceExists(const std::u16string& name) {
    try {
        const auto manager = jv::details::openServiceManager();
        jv::details::openService(manager.get(), name, plat::SERVICE_QUERY_STATUS);
        return true;
    } catch (const Win32ErrorCodeException& e) {
        // Only this code means that the name is free. Other errors, such as a denied access, are
        // rethrown, as treating them as absence would lead to an attempt to create a service that
        // may exist.
        if (e.code() == plat::ERROR_SERVICE_DOES_NOT_EXIST) return false;
        throw;
    }
}

// CreateServiceW takes a null account, not an empty string, as LocalSystem. The returned pointer
// belongs to the argument and is valid only as long as that string is.
const char16_t* accountOrNull(const std::u16string& account) { return account.empty() ? nullptr : account.c_str(); }

// Only differences between two readings are used, so the clock's starting point does not matter.
std::uint64_t milliseconds(const sync::WaitClock& clock) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count());
}

}  // namespace

UpdatedService::UpdatedService(std::u16string name, std::u16string binaryPath, std::u16string account,
                               sync::WaitClock clock)
    : serviceType_(plat::SERVICE_WIN32_OWN_PROCESS), name_(std::move(name)), binaryPath_(std::move(binaryPath)),
      account_(std::move(account)), startType_(plat::SERVICE_AUTO_START), clock_(std::move(clock)),
      serviceManager_(openServiceManagerForCreate()) {
    if (serviceExists(name_))
        update();
    else
        create();
}

void UpdatedService::create() {
    // Tells stop() that this run registered the service, so there is no earlier instance to stop.
    isNewlyCreated_ = true;
    jv::details::ServiceHandle service(plat::CreateServiceW(
        serviceManager_.get(), name_.c_str(), name_.c_str(), plat::SERVICE_START | plat::SERVICE_QUERY_STATUS,
        serviceType_, startType_, plat::SERVICE_ERROR_IGNORE, binaryPath_.c_str(), nullptr, nullptr, nullptr,
        accountOrNull(account_), nullptr));
    if (!service) throwLastError(u"", u"jv::yp::UpdatedService::create", __LINE__);
    jvBrxLogPrintW(kInfo, "jv::yp::UpdatedService::create", u"%ls service is registered", name_.c_str());
}

void UpdatedService::update() {
    const auto service = jv::details::openService(serviceManager_.get(), name_, plat::SERVICE_ALL_ACCESS);
    // SERVICE_NO_CHANGE keeps the registered service type and error control; the null group, tag,
    // dependencies, password and display name likewise leave those settings as they are.
    if (!plat::ChangeServiceConfigW(service.get(), plat::SERVICE_NO_CHANGE, startType_, plat::SERVICE_NO_CHANGE,
                                    binaryPath_.c_str(), nullptr, nullptr, nullptr, accountOrNull(account_), nullptr,
                                    nullptr))
        throwLastError(u"", u"jv::yp::UpdatedService::update", __LINE__);
    jvBrxLogPrintW(kInfo, "jv::yp::UpdatedService::update", u"%ls service is updated", name_.c_str());
}

void UpdatedService::makeAutomaticallyRestarteable() {
    const char* tag = "jv::yp::UpdatedService::makeAutomaticallyRestarteable";
    if (!serviceManager_) {
        jvBrxLogPrintW(kError, tag, u"OpenSCManager failed");
        return;
    }
    // Setting a restart action needs the right to start the service as well as to change its
    // configuration; full access includes both.
    jv::details::ServiceHandle service(
        plat::OpenServiceW(serviceManager_.get(), name_.c_str(), plat::SERVICE_ALL_ACCESS));
    if (!service) {
        jvBrxLogPrintW(kError, tag, u"Failed to open service for changing: %ls", name_.c_str());
        return;
    }
    // The delays are in milliseconds, while the reset period below is in seconds: 10000 is 10 s
    // and 3600 is one hour. The last entry also applies to later failures, so from the third one
    // within the period nothing is done. The count of 3 must match the number of entries.
    plat::SC_ACTION actions[] = {{plat::SC_ACTION_RESTART, 10000}, {plat::SC_ACTION_RESTART, 10000},
                                 {plat::SC_ACTION_NONE, 0}};
    plat::SERVICE_FAILURE_ACTIONSW failureActions{3600, nullptr, nullptr, 3, actions};
    if (!plat::ChangeServiceConfig2W(service.get(), plat::SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions))
        jvBrxLogPrintW(kError, tag, u"Failed to call ChangeServiceConfig2 for %ls. Last error=%lu", name_.c_str(),
                       static_cast<unsigned long>(plat::GetLastError()));
}

void UpdatedService::stop() {
    if (isNewlyCreated_) return;
    try {
        Service service(name_, plat::SERVICE_STOP | plat::SERVICE_QUERY_STATUS, clock_);
        // The time-out is thrown so that it takes the same path as other failures: the handler
        // below logs it and requests a reboot.
        if (!service.beginStop(true).wait(kStopTimeoutSeconds)) throw std::runtime_error("the stop timed out");
        jvBrxLogPrintW(kInfo, "jv::yp::UpdatedService::stop", u"%ls service is stopped", name_.c_str());
    } catch (const std::exception& e) {
        jvBrxLogPrintW(kWarning, "jv::yp::UpdatedService::stop", u"Can't stop service %ls, reboot required: %hs",
                       name_.c_str(), e.what());
        rebootRequired_ = true;
    }
}

void UpdatedServiceList::stopAll() {
    // stop() handles its own failures, so one service that does not stop leaves the rest of the
    // list to be tried. Entries are dereferenced unchecked and must not be null.
    for (const auto& service : services_) service->stop();
}

plat::DWORD WaitForServiceStatus(plat::SC_HANDLE service, plat::SERVICE_STATUS_PROCESS& status, plat::DWORD wanted,
                                 std::uint64_t timeoutMs, const sync::WaitClock& clock) {
    const char* tag = "jv::yp::WaitForServiceStatus";
    const std::uint64_t start = milliseconds(clock);
    // The caller must have filled status before the call, as its state is read here ahead of the
    // first query.
    if (status.dwCurrentState == plat::SERVICE_RUNNING) return plat::SERVICE_RUNNING;
    for (;;) {
        clock.sleep(std::chrono::milliseconds(100));
        plat::DWORD needed = 0;
        if (!plat::QueryServiceStatusEx(service, plat::SC_STATUS_PROCESS_INFO, reinterpret_cast<plat::BYTE*>(&status),
                                        sizeof status, &needed)) {
            jvBrxLogPrintW(kError, tag, u"WaitForServiceStatus: QueryServiceStatusEx failed with error %lu",
                           static_cast<unsigned long>(plat::GetLastError()));
            // The result is then the state that status still holds. Success, failure and time-out
            // all return a state, so the caller has to compare it with the one it needs.
            return status.dwCurrentState;
        }
        // Running ends the wait whatever was wanted, because a service may pass through the wanted
        // state between two polls. The check comes before the time limit, so a state reached at
        // the last poll still counts.
        if (status.dwCurrentState == plat::SERVICE_RUNNING || status.dwCurrentState == wanted) {
            jvBrxLogPrintW(kDebug, tag, u"WaitForServiceStatus has reached expected state %lu",
                           static_cast<unsigned long>(status.dwCurrentState));
            return status.dwCurrentState;
        }
        // With a limit of 10000, a poll at exactly 10000 ms goes round once more and one at 10100
        // ms gives up.
        if (milliseconds(clock) - start > timeoutMs) {
            jvBrxLogPrintW(kError, tag, u"WaitForServiceStatus has timeoutted");
            return status.dwCurrentState;
        }
    }
}

bool ServiceBase::startService(const std::u16string& name, const sync::WaitClock& clock) {
    const char* tag = "jv::yp::ServiceBase::startService";
    const jv::details::ServiceHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    // Without a manager the open is skipped and the handle stays null, so both failures end in the
    // one check below.
    const jv::details::ServiceHandle service(
        manager ? plat::OpenServiceW(manager.get(), name.c_str(), plat::SERVICE_START | plat::SERVICE_QUERY_STATUS)
                : nullptr);
    if (!service) {
        jvBrxLogPrintW(kError, tag, u"Failed to open service %ls", name.c_str());
        return false;
    }
    if (!plat::StartServiceW(service.get(), 0, nullptr)) {
        jvBrxLogPrintW(kWarning, tag, u"StartService failed to start service '%ls'. Last error=%lu", name.c_str(),
                       static_cast<unsigned long>(plat::GetLastError()));
        return false;
    }
    // Gives WaitForServiceStatus the starting state it relies on.
    plat::SERVICE_STATUS_PROCESS status{};
    plat::DWORD needed = 0;
    if (!plat::QueryServiceStatusEx(service.get(), plat::SC_STATUS_PROCESS_INFO,
                                    reinterpret_cast<plat::BYTE*>(&status), sizeof status, &needed)) {
        jvBrxLogPrintW(kInfo, tag, u"QueryServiceStatusEx failed for '%ls'. Last error=%lu", name.c_str(),
                       static_cast<unsigned long>(plat::GetLastError()));
        return false;
    }
    // A service that goes from stopped straight to running also ends this first wait. If it is
    // still stopped after 10 s, the second wait is skipped and the start counts as failed.
    plat::DWORD state = WaitForServiceStatus(service.get(), status, plat::SERVICE_START_PENDING, 10000, clock);
    // Waiting for the stopped state catches a service that gives up during its start: the wait
    // ends at the poll that sees it stopped, not after the full 60 s.
    if (state == plat::SERVICE_START_PENDING)
        state = WaitForServiceStatus(service.get(), status, plat::SERVICE_STOPPED, 60000, clock);
    if (state != plat::SERVICE_RUNNING) {
        jvBrxLogPrintW(kError, tag, u"Service '%ls' is not started. State: %d", name.c_str(), static_cast<int>(state));
        return false;
    }
    jvBrxLogPrintW(kInfo, tag, u"Service '%ls' started", name.c_str());
    return true;
}

}  // namespace jv::yp
