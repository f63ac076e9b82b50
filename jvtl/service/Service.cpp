/*
 * Opens a Windows service, reports its state and asks it to stop. The constructor connects to the
 * service manager and opens the service through it, and the other methods work on that service
 * handle. beginStop only sends the request; the caller waits on the returned object, whose
 * condition queries the state through getState.
 */
#include "jvtl/service/Service.h"

#include "jvtl/Exception.h"

namespace jv {

namespace {

// File and line come from the caller, so the exception points at the failed call and not at this
// helper.
[[noreturn]] void throwLastError(const std::u16string& reason, const char16_t* function, const char16_t* file,
                                 int line) {
    throw Win32ErrorCodeException(plat::GetLastError(), reason.c_str(), function, file, line);
}

std::u16string decimal(plat::DWORD value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

namespace details {

ServiceHandle openServiceManager() {
    ServiceHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    if (!manager)
        throwLastError(u"Can't connect to service manager", u"jv::details::openServiceManager", JV_WIDE_FILE,
                       __LINE__);
    return manager;
}

ServiceHandle openService(plat::SC_HANDLE manager, const std::u16string& name, plat::DWORD access) {
    ServiceHandle service(plat::OpenServiceW(manager, name.c_str(), access));
    if (!service)
        throwLastError(u"Can't open service '" + name + u"' with access rights " + decimal(access),
                       u"jv::details::openService", JV_WIDE_FILE, __LINE__);
    return service;
}

}  // namespace details

// Members are initialised in declaration order, so name_ and manager_ are ready when openService
// uses them. If that throws, manager_ is already built and closes its handle.
Service::Service(std::u16string name, plat::DWORD access, sync::WaitClock clock)
    : name_(std::move(name)), clock_(std::move(clock)), manager_(details::openServiceManager()),
      service_(details::openService(manager_.get(), name_, access)) {}

Service::~Service() {
    // The service before its manager.
    service_.reset();
    manager_.reset();
}

plat::DWORD Service::getState() const {
    plat::SERVICE_STATUS_PROCESS status{};
    plat::DWORD needed = 0;
    if (!plat::QueryServiceStatusEx(service_.get(), plat::SC_STATUS_PROCESS_INFO,
                                    reinterpret_cast<plat::BYTE*>(&status), sizeof status, &needed))
        throwLastError(u"Can't get status of service '" + name_ + u"'", u"jv::Service::getState", JV_WIDE_FILE,
                       __LINE__);
    return status.dwCurrentState;
}

bool Service::isRunning() const { return getState() == plat::SERVICE_RUNNING; }

// The condition captures this, so the Service must outlive the wait object and must not be
// destroyed during a wait.
sync::WaitObject<void> Service::getStoppedWaitObject() const {
    return sync::WaitObject<void>([this] { return getState() == plat::SERVICE_STOPPED; }, clock_);
}

sync::WaitObject<void> Service::beginStop(bool tolerant) {
    if (!(tolerant && getState() == plat::SERVICE_STOP_PENDING)) {
        plat::SERVICE_STATUS status{};
        if (!plat::ControlService(service_.get(), plat::SERVICE_CONTROL_STOP, &status)) {
            // The service may stop between the state check and the control call, so tolerant mode
            // accepts this error too. Other errors are put back as the last error, which
            // throwLastError reads.
            const plat::DWORD error = plat::GetLastError();
            if (!(tolerant && error == plat::ERROR_SERVICE_NOT_ACTIVE)) {
                plat::SetLastError(error);
                throwLastError(u"Can't send stop control to service '" + name_ + u"'", u"jv::Service::beginStop",
                               JV_WIDE_FILE, __LINE__);
            }
        }
    }
    return getStoppedWaitObject();
}

}  // namespace jv
