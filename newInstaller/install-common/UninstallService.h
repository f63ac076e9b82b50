#pragma once
// What the setup programs ask about one service by name (is it a driver, is it running, stop
// it), and the stop and removal of a list of services. One thread.
#include <string>
#include <vector>

#include "jvtl/sync/WaitObject.h"

namespace yp {

class UninstallService {
public:
    static constexpr unsigned kStopTimeoutSeconds = 40;

    // The name is not copied: it must outlive this object.
    explicit UninstallService(const std::u16string& name,
                              jv::sync::WaitClock clock = jv::sync::WaitClock::system())
        : name_(name), clock_(std::move(clock)) {}

    // Kernel or file-system driver; throws jv::Win32ErrorCodeException.
    bool isDriver() const;
    // False also when the service cannot be asked.
    bool isRunning() const;
    // True once stopped (or not running); false on time-out or any failure (logged).
    bool stop() const;
    // Deletes the service; true when it was only marked for delete (a reboot is needed).
    // Throws jv::Win32ErrorCodeException.
    bool uninstall() const;

private:
    const std::u16string& name_;
    jv::sync::WaitClock clock_;
};

// Stops every running service of the list, logging each result.
void stopServices(const std::vector<std::u16string>& names,
                  const jv::sync::WaitClock& clock = jv::sync::WaitClock::system());
// Deletes every service of the list; `rebootRequired` is set (never cleared) when one could
// only be marked for delete.
void uninstallServices(const std::vector<std::u16string>& names, bool& rebootRequired);

}  // namespace yp
