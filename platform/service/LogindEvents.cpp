/*
 * Turns logind's D-Bus signals into service controls handed to one callback. The constructor opens
 * the system bus, subscribes to three signals and takes a delay inhibitor; the owner then polls
 * the descriptor and calls process(), which dispatches to the static handlers, and these decode
 * the message and call back into the object. Before sleep the callback runs first and the
 * inhibitor is released after it; on wake a new one is taken. When connecting or subscribing
 * fails, the bus pointer is null and process() does nothing.
 */
#include "platform/service/LogindEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/service/ServiceHost.h"

namespace plat {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr DWORD kSuspend = 4;  // PBT_APMSUSPEND
constexpr DWORD kResume = 18;  // PBT_APMRESUMEAUTOMATIC

// A logind session id as a terminal session number; false for ids that are not one ("c1").
bool sessionNumber(const char* id, DWORD& number) {
    // Nine digits at most keep the value within a DWORD without an overflow check: 999999999 is
    // below 4294967295.
    if (!id || !*id || std::strlen(id) > 9) return false;
    DWORD value = 0;
    for (const char* c = id; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<DWORD>(*c - '0');
    }
    number = value;
    return true;
}

// sd-bus stores a "b" argument in an int, so a bool must not be passed here. A message that cannot
// be read is dropped.
int prepareForSleepSignal(sd_bus_message* message, void* self, sd_bus_error*) {
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) >= 0) static_cast<LogindEvents*>(self)->onPrepareForSleep(sleeping);
    return 0;
}

// Serves both session signals, which carry the same id and object path; the member name tells them
// apart. The strings belong to the message and last just as long as this call.
int sessionSignal(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* id = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_read(message, "so", &id, &path) < 0) return 0;
    const bool isNew = std::strcmp(sd_bus_message_get_member(message), "SessionNew") == 0;
    static_cast<LogindEvents*>(self)->onSession(isNew, id, path);
    return 0;
}

}  // namespace

LogindEvents::LogindEvents(const std::string& who, Control control) : who_(who), control_(std::move(control)) {
    if (sd_bus_open_system(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    // The slots keep `this` as their user data, so the object must stay at its address until they
    // are released; copying is deleted for that reason too.
    const bool matched =
        sd_bus_match_signal(bus_, &slots_[0], kLogind, kManagerPath, kManager, "PrepareForSleep", prepareForSleepSignal,
                            this) >= 0 &&
        sd_bus_match_signal(bus_, &slots_[1], kLogind, kManagerPath, kManager, "SessionNew", sessionSignal, this) >= 0 &&
        sd_bus_match_signal(bus_, &slots_[2], kLogind, kManagerPath, kManager, "SessionRemoved", sessionSignal, this) >= 0;
    // All three or none: matches already made are released before the bus, because a slot refers
    // to its bus. Releasing a null slot does nothing.
    if (!matched) {
        for (sd_bus_slot*& slot : slots_) slot = sd_bus_slot_unref(slot);
        bus_ = sd_bus_flush_close_unref(bus_);
        return;
    }
    takeDelayInhibitor();
}

LogindEvents::~LogindEvents() {
    releaseDelayInhibitor();
    for (sd_bus_slot*& slot : slots_) slot = sd_bus_slot_unref(slot);
    if (bus_) sd_bus_flush_close_unref(bus_);
}

int LogindEvents::fd() const { return bus_ ? sd_bus_get_fd(bus_) : -1; }

short LogindEvents::events() const {
    const int wanted = bus_ ? sd_bus_get_events(bus_) : 0;
    // Falls back to POLLIN when sd-bus reports no events or an error.
    return static_cast<short>(wanted > 0 ? wanted : POLLIN);
}

void LogindEvents::process() {
    if (!bus_) return;
    // One call handles at most one message. The loop also drains messages sd-bus has already read
    // into its queue, for which poll would not wake again.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
}

void LogindEvents::takeDelayInhibitor() {
    // Already held, so a second wake signal does not leak a descriptor.
    if (inhibitor_ >= 0) return;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // logind grants the lock as a descriptor and the delay lasts while a copy is open. If the call
    // fails, inhibitor_ stays -1 and sleep is not held back; the next wake tries again.
    if (sd_bus_call_method(bus_, kLogind, kManagerPath, kManager, "Inhibit", &error, &reply, "ssss", "sleep",
                           who_.c_str(), "Prepares the VPN connection for sleep", "delay") >= 0) {
        int fd = -1;
        // The reply owns its descriptor: a copy is kept.
        if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) inhibitor_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

void LogindEvents::releaseDelayInhibitor() {
    if (inhibitor_ < 0) return;
    ::close(inhibitor_);
    // Makes a second release do nothing and lets the next take go ahead.
    inhibitor_ = -1;
}

// Asks logind and waits for the reply; an error, such as a session that has already ended, counts
// as no user session.
bool LogindEvents::isUserSession(const char* path) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* kind = nullptr;
    const bool user = sd_bus_get_property_string(bus_, kLogind, path, "org.freedesktop.login1.Session", "Class",
                                                 &error, &kind) >= 0 &&
                      kind && std::strcmp(kind, "user") == 0;
    std::free(kind);
    sd_bus_error_free(&error);
    return user;
}

void LogindEvents::onPrepareForSleep(bool sleeping) {
    if (sleeping) {
        // Handled first, then the machine may sleep.
        control_(SERVICE_CONTROL_POWEREVENT, kSuspend, 0);
        releaseDelayInhibitor();
    } else {
        // Taken before the resume control is handled, so a sleep that follows at once is delayed
        // as well.
        takeDelayInhibitor();
        control_(SERVICE_CONTROL_POWEREVENT, kResume, 0);
    }
}

void LogindEvents::onSession(bool isNew, const char* id, const char* path) {
    DWORD number = 0;
    if (!sessionNumber(id, number)) return;
    // Only a user's session is a logon (not a greeter's or a lock screen's); a removed one is
    // gone from the bus already, so its logoff is passed on as it is.
    if (isNew && !isUserSession(path)) return;
    control_(SERVICE_CONTROL_SESSIONCHANGE, isNew ? WTS_SESSION_LOGON : WTS_SESSION_LOGOFF, number);
}

}  // namespace plat
