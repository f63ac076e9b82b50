#pragma once
// The c-ares channel of one resolver and the process-wide lock every c-ares call is made
// under. Any thread, through lockChannel.
#include <ares.h>

#include <memory>
#include <mutex>

class ResolverResources {
public:
    // Holds the process-wide c-ares lock while it lives; gives the channel (null when none).
    class ChannelLockedAccess {
    public:
        explicit ChannelLockedAccess(ares_channel channel);
        virtual ~ChannelLockedAccess();
        ChannelLockedAccess(const ChannelLockedAccess&) = delete;
        ChannelLockedAccess& operator=(const ChannelLockedAccess&) = delete;
        ares_channel channel() const { return channel_; }

    private:
        std::unique_lock<std::mutex> lock;
        ares_channel channel_;
    };

    ResolverResources();
    // Destroys the channel under the lock.
    virtual ~ResolverResources();
    ResolverResources(const ResolverResources&) = delete;
    ResolverResources& operator=(const ResolverResources&) = delete;

    // Creates the channel: timeout 2 s per try, 4 tries, a socket-state callback. False
    // (logged, no channel) when c-ares refuses.
    bool initializeResources();
    bool hasChannel() const { return channel != nullptr; }
    std::shared_ptr<ChannelLockedAccess> lockChannel() const;

    static std::mutex& processLock();

private:
    static void aresStateCb(void* data, ares_socket_t socket, int readable, int writable);

    ares_channel channel = nullptr;
    ares_options options{};
};
