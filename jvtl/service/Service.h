#pragma once
// One Windows service opened with given access rights: its state and the stop control.
// Failures throw jv::Win32ErrorCodeException with the last error. One thread per object.
#include <memory>
#include <string>

#include "jvtl/sync/WaitObject.h"
#include "platform/service/ServiceControl.h"

namespace jv {

namespace details {

struct ServiceHandleCloser {
    void operator()(plat::SC_HANDLE handle) const { plat::CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<plat::SC_HANDLE__, ServiceHandleCloser>;

// The local manager with SC_MANAGER_CONNECT.
ServiceHandle openServiceManager();
ServiceHandle openService(plat::SC_HANDLE manager, const std::u16string& name, plat::DWORD access);

}  // namespace details

class Service {
public:
    // `clock` drives the waits this object hands out.
    Service(std::u16string name, plat::DWORD access, sync::WaitClock clock = sync::WaitClock::system());
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    ~Service();

    plat::DWORD getState() const;
    bool isRunning() const;
    // Holds while the state is not SERVICE_STOPPED; it refers to this object.
    sync::WaitObject<void> getStoppedWaitObject() const;
    // Sends the stop control. Tolerant: nothing is sent while a stop is pending, and a service
    // that is not active is no error.
    sync::WaitObject<void> beginStop(bool tolerant);

    const std::u16string& name() const { return name_; }

private:
    std::u16string name_;
    sync::WaitClock clock_;
    details::ServiceHandle manager_;
    details::ServiceHandle service_;
};

}  // namespace jv
