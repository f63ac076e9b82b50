#pragma once
// Sleep, wake, logon and logoff from logind (org.freedesktop.login1 on the system bus, or
// $DBUS_SYSTEM_BUS_ADDRESS) as the service controls the control socket also delivers:
// PrepareForSleep true/false become power events 4 (suspend) and 18 (resume), SessionNew and
// SessionRemoved of a numbered user session become logon and logoff. A delay inhibitor
// for sleep is held while the service runs and given back once the suspend control has been
// handled, so the service prepares before the machine sleeps. Without a bus nothing happens.
// The dispatcher thread only: it polls fd() and calls process().
#include <functional>
#include <string>

#include "platform/WinTypes.h"

struct sd_bus;
struct sd_bus_slot;

namespace plat {

class LogindEvents {
public:
    // (control, event type, session id): SERVICE_CONTROL_POWEREVENT with a PBT_ code, or
    // SERVICE_CONTROL_SESSIONCHANGE with WTS_SESSION_LOGON/LOGOFF.
    using Control = std::function<void(DWORD control, DWORD eventType, DWORD sessionId)>;

    LogindEvents(const std::string& who, Control control);
    ~LogindEvents();
    LogindEvents(const LogindEvents&) = delete;
    LogindEvents& operator=(const LogindEvents&) = delete;

    // The bus connection's descriptor and poll events; -1 without a bus.
    int fd() const;
    short events() const;
    // Handles whatever the bus has ready.
    void process();

    // From the bus's signal callbacks.
    void onPrepareForSleep(bool sleeping);
    void onSession(bool isNew, const char* id, const char* path);

private:
    void takeDelayInhibitor();
    void releaseDelayInhibitor();
    bool isUserSession(const char* path);

    std::string who_;
    Control control_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slots_[3] = {};
    int inhibitor_ = -1;
};

}  // namespace plat
