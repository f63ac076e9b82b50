#pragma once
// The product's service as the installer registers it: created or brought up to date, given
// its restart rules, stopped before files change and started at the end. One thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jvtl/service/Service.h"
#include "jvtl/sync/WaitObject.h"

namespace jv::yp {

class UpdatedService {
public:
    // The stop wait is bounded as the uninstaller's; a service still running then counts as a
    // failed stop.
    static constexpr unsigned kStopTimeoutSeconds = 40;

    // Creates the service (own process, automatic start, error control ignore, the name as
    // display name) or updates its command line, start type and account. An empty account is
    // LocalSystem. Throws jv::Win32ErrorCodeException.
    UpdatedService(std::u16string name, std::u16string binaryPath, std::u16string account,
                   sync::WaitClock clock = sync::WaitClock::system());
    UpdatedService(const UpdatedService&) = delete;
    UpdatedService& operator=(const UpdatedService&) = delete;

    // Restart after 10 s twice, then nothing; reset after an hour. Failures are logged.
    void makeAutomaticallyRestarteable();
    // Stops a service that existed before this run; a failure sets rebootRequired.
    void stop();

    const std::u16string& name() const { return name_; }
    bool isNewlyCreated() const { return isNewlyCreated_; }
    bool rebootRequired() const { return rebootRequired_; }
    void setRebootRequired() { rebootRequired_ = true; }

private:
    void create();
    void update();

    plat::DWORD serviceType_;
    std::u16string name_;
    std::u16string binaryPath_;
    std::u16string account_;
    plat::DWORD startType_;
    bool isNewlyCreated_ = false;
    bool rebootRequired_ = false;
    sync::WaitClock clock_;
    jv::details::ServiceHandle serviceManager_;
};

class UpdatedServiceList {
public:
    void add(std::unique_ptr<UpdatedService> service) { services_.push_back(std::move(service)); }
    void stopAll();
    const std::vector<std::unique_ptr<UpdatedService>>& services() const { return services_; }

private:
    std::vector<std::unique_ptr<UpdatedService>> services_;
};

// Waits until the service reaches `wanted` or runs; polls every 100 ms into `status` and
// returns the last state seen (also after a failed query or a time-out, strictly longer than
// `timeoutMs`).
plat::DWORD WaitForServiceStatus(plat::SC_HANDLE service, plat::SERVICE_STATUS_PROCESS& status, plat::DWORD wanted,
                                 std::uint64_t timeoutMs, const sync::WaitClock& clock = sync::WaitClock::system());

struct ServiceBase {
    // Starts the service and waits up to 10 s for it to leave the stopped state, then up to
    // 60 s for it to run. True only when it runs. Never throws.
    static bool startService(const std::u16string& name, const sync::WaitClock& clock = sync::WaitClock::system());
};

}  // namespace jv::yp
