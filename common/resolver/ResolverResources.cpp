/*
 * Owns one c-ares channel and hands it out only together with the process-wide lock. Creation, use
 * and destruction all pass through that lock, so channels of different resolvers never enter
 * c-ares at the same time.
 */
#include "common/resolver/ResolverResources.h"

#include "common/logging/HLXLogLine.h"

// The lock is a plain mutex: a thread that still holds one access and asks for another blocks
// itself for good.
ResolverResources::ChannelLockedAccess::ChannelLockedAccess(ares_channel channel)
    : lock(processLock()), channel_(channel) {}

ResolverResources::ChannelLockedAccess::~ChannelLockedAccess() = default;

std::mutex& ResolverResources::processLock() {
    // Built on first use, which C++ makes thread-safe.
    static std::mutex lock;
    return lock;
}

ResolverResources::ResolverResources() {
    options.flags = 0;
    options.timeout = 2;
    options.tries = 4;
    options.sock_state_cb = &ResolverResources::aresStateCb;
    options.sock_state_cb_data = this;
}

ResolverResources::~ResolverResources() {
    std::lock_guard<std::mutex> guard(processLock());
    if (channel) ares_destroy(channel);
}

bool ResolverResources::initializeResources() {
    std::lock_guard<std::mutex> guard(processLock());
    // c-ares reads only the fields whose bits stand in this mask, so a new option needs its bit
    // here too.
    const int result =
        ares_init_options(&channel, &options, ARES_OPT_TIMEOUT | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB);
    if (result != ARES_SUCCESS) {
        HLXLogLine(JV::LogLevel::Warning, "ResolverResources::initializeResources")
            << "ares_init_options:" << ares_strerror(result);
        channel = nullptr;
        return false;
    }
    return true;
}

std::shared_ptr<ResolverResources::ChannelLockedAccess> ResolverResources::lockChannel() const {
    return std::make_shared<ChannelLockedAccess>(channel);
}

void ResolverResources::aresStateCb(void*, ares_socket_t, int readable, int writable) {
    HLXLogLine(JV::LogLevel::Verbose, "ResolverResources::aresStateCb")
        << "Change state, read:" << readable << ", write:" << writable;
}
