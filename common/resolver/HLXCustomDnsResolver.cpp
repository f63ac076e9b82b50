/*
 * Turns a host name into a list of address texts with c-ares, without blocking the caller. The
 * caller's thread submits the queries, then a worker polls the channel's sockets and feeds c-ares,
 * whose callback gathers addresses until no query is pending. The flag inProgress decides who ends
 * a resolve: the worker, which then delivers the list, or a cancel, which suppresses it. The
 * channel lock is held only around c-ares calls, not while polling or during the completion. A
 * finished worker stays joinable until the next resolve, a cancel or the destructor joins it.
 */
#include "common/resolver/HLXCustomDnsResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>

#include <chrono>
#include <system_error>

#include "common/logging/HLXLogLine.h"
#include "common/resolver/ResolverResources.h"

namespace {

// Set only on success, so after a failure the next resolver to be constructed tries again.
std::atomic<bool> g_initialized{false};

// The longest one wait for c-ares may take, and when a resolve is given up.
constexpr long kMaxWaitSeconds = 4;
// Looked at only after a poll, so the limit can be overrun by one wait: a wait of 4 s that starts
// at 7.9 s ends near 11.9 s.
constexpr auto kGiveUpAfter = std::chrono::seconds(8);

}  // namespace

bool HLXCustomDnsResolver::initialize() {
    constexpr const char* kTag = "HLXCustomDnsResolver::initialize";
    std::lock_guard<std::mutex> guard(ResolverResources::processLock());
    if (g_initialized) return true;
    HLXLogLine(JV::LogLevel::Debug, kTag) << "initAresDns";
    bool success = true;
    if (ares_library_initialized() != ARES_SUCCESS) {
        const int result = ares_library_init(ARES_LIB_INIT_ALL);
        if (result != ARES_SUCCESS) {
            HLXLogLine(JV::LogLevel::Warning, kTag) << "ares_library_init failed, err:" << ares_strerror(result);
            success = false;
        }
    } else {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "Already initialized";
    }
    g_initialized = success;
    if (!success) HLXLogLine(JV::LogLevel::Warning, kTag) << "initialization failed, err:" << -1;
    return success;
}

HLXCustomDnsResolver::HLXCustomDnsResolver() : resources(std::make_shared<ResolverResources>()) {
    // The library is prepared before the channel is made. Neither result stops the construction; a
    // resolver left without a channel refuses each resolve instead. The two calls take the process
    // lock one after the other, since it is not recursive.
    initialize();
    resources->initializeResources();
}

HLXCustomDnsResolver::~HLXCustomDnsResolver() {
    HLXLogLine(JV::LogLevel::Verbose, "HLXCustomDnsResolver::~HLXCustomDnsResolver") << "Destructor enter";
    // The worker and c-ares hold a plain pointer to this object, so the worker must be joined
    // before the members go away.
    cancelResolving();
    HLXLogLine(JV::LogLevel::Verbose, "HLXCustomDnsResolver::~HLXCustomDnsResolver") << "Destructor exit";
}

bool HLXCustomDnsResolver::resolveHostNameAsync(CompletionCallback completion, const std::string& name,
                                                bool ipv4Only) {
    constexpr const char* kTag = "HLXCustomDnsResolver::resolveHostNameAsync";
    HLXLogLine(JV::LogLevel::Debug, kTag) << "hostname:" << name << ", only ipv4:" << ipv4Only;
    if (inProgress) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Resolving already in progress";
        return false;
    }
    // Nothing could be submitted, and the caller would wait for an answer that never comes.
    if (!resources->hasChannel()) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "No valid channel, resolving refused";
        return false;
    }
    if (worker) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Resolving thread already exists";
        // The earlier resolve is over here, as inProgress was false, so this cancels no query and
        // only joins its thread. Assigning over a joinable std::thread's last owner would end the
        // process.
        cancelResolving();
    }
    inProgress = true;
    hostName = name;
    onlyIpv4 = ipv4Only;
    {
        // Cleared before the first query goes out, because c-ares can deliver a result while the
        // query is still being submitted.
        std::lock_guard<std::recursive_mutex> guard(resultsMutex);
        results.clear();
    }
    callback = std::move(completion);
    HLXLogLine(JV::LogLevel::Debug, kTag) << "async resolving ipv4 of hostname:" << hostName;
    startQuery(false);
    if (!onlyIpv4 && inProgress) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "async resolving ipv6 of hostname:" << hostName;
        startQuery(true);
    }
    try {
        worker = std::make_shared<std::thread>(&HLXCustomDnsResolver::asyncResolving, this);
    } catch (const std::system_error&) {
        // Taken back so that a later resolve is not refused as already running. The caller sees
        // this failure as an exception, not as false.
        inProgress = false;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return true;
}

// The channel lock stays held through the call, and c-ares may run aresResolvingCallback before it
// returns, as it does for a numeric address. That callback must therefore never lock the channel
// itself.
void HLXCustomDnsResolver::startQuery(bool ipv6) {
    const auto access = resources->lockChannel();
    ares_gethostbyname(access->channel(), hostName.c_str(), ipv6 ? AF_INET6 : AF_INET,
                       &HLXCustomDnsResolver::aresResolvingCallback, this);
}

void HLXCustomDnsResolver::asyncResolving() {
    HLXLogLine(JV::LogLevel::Debug, "HLXCustomDnsResolver::asyncResolving") << "asyncResolving enter";
    runResolving();
    HLXLogLine(JV::LogLevel::Debug, "HLXCustomDnsResolver::asyncResolving") << "asyncResolving exit";
}

void HLXCustomDnsResolver::runResolving() {
    waitAres();
    if (!callback) return;
    bool expected = true;
    // cancelResolving makes the same exchange from true to false, and only one side can win. If
    // the cancel wins, nothing is delivered; if this side wins, the cancel leaves c-ares alone and
    // waits in join until the completion returns.
    if (!inProgress.compare_exchange_strong(expected, false)) return;  // cancelled
    ResultList copy;
    {
        std::lock_guard<std::recursive_mutex> guard(resultsMutex);
        // Copied so that the completion runs without resultsMutex held.
        copy = results;
    }
    callback(std::move(copy));
}

void HLXCustomDnsResolver::waitAres() {
    constexpr const char* kTag = "HLXCustomDnsResolver::waitAres";
    if (!resources->hasChannel()) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "cannot wait, no valid channel";
        return;
    }
    // A steady clock: a step of the wall clock neither cuts nor stretches the limit.
    const auto start = std::chrono::steady_clock::now();
    while (inProgress) {
        // poll, not select: descriptors of 1024 and above are common in a busy service.
        std::vector<pollfd> descriptors;
        {
            // The lock ends with this block. Keeping it during poll would stop every other
            // resolver in the process, and a cancel, for the length of the wait.
            const auto access = resources->lockChannel();
            ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
            // The bit mask says which slots c-ares wants watched for reading or writing; a slot
            // with neither bit is unused and skipped.
            const int bits = ares_getsock(access->channel(), sockets, ARES_GETSOCK_MAXNUM);
            for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
                short events = 0;
                if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
                if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
                if (events) descriptors.push_back(pollfd{sockets[i], events, 0});
            }
        }
        if (descriptors.empty()) break;  // no query pending
        timeval limit{kMaxWaitSeconds, 0};
        timeval wait{};
        timeval* timeout = nullptr;
        {
            const auto access = resources->lockChannel();
            // Gives the shorter of the limit and the time to the next query time-out: 1.5 s when a
            // retry is due then, 4 s when nothing is due sooner.
            timeout = ares_timeout(access->channel(), &limit, &wait);
        }
        if (!timeout) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "No timeval, exit";
            break;
        }
        HLXLogLine(JV::LogLevel::Debug, kTag) << "ares_timeout, tv:secs:" << timeout->tv_sec
                                             << " ,usecs:" << timeout->tv_usec;
        // Microseconds are rounded up: 1 s and 500 us become 1001 ms. Rounded down, a rest of 400
        // us would become 0 and the loop would spin until the time-out fell due.
        const int milliseconds = static_cast<int>(timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000);
        ::poll(descriptors.data(), descriptors.size(), milliseconds);
        {
            const auto access = resources->lockChannel();
            for (const pollfd& descriptor : descriptors) {
                if (!descriptor.revents) continue;
                // An error or hang-up counts as both readable and writable, so c-ares meets the
                // failure in its own socket call and can act on it.
                const bool readable = descriptor.revents & (POLLIN | POLLERR | POLLHUP);
                const bool writable = descriptor.revents & (POLLOUT | POLLERR | POLLHUP);
                ares_process_fd(access->channel(), readable ? descriptor.fd : ARES_SOCKET_BAD,
                                writable ? descriptor.fd : ARES_SOCKET_BAD);
            }
            // Time-outs and retries.
            ares_process_fd(access->channel(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        }
        // The loop is not left here: the cancel ends the pending queries through their callbacks,
        // and the next turn finds no sockets to watch. Addresses that came in earlier are still
        // delivered, so an IPv4 answer survives an IPv6 query that hangs.
        if (std::chrono::steady_clock::now() - start > kGiveUpAfter) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "wait_ares, query has taken too long, cancel";
            const auto access = resources->lockChannel();
            ares_cancel(access->channel());
        }
    }
}

// Called from inside c-ares calls with the channel lock held, on the worker or on the thread that
// submits or cancels. A failed query only logs, so the completion sees failure as missing
// addresses, or as an empty list when both queries fail.
void HLXCustomDnsResolver::aresResolvingCallback(void* arg, int status, int, hostent* host) {
    constexpr const char* kTag = "aresResolvingCallback";
    auto* resolver = static_cast<HLXCustomDnsResolver*>(arg);
    if (!resolver) return;
    if (status != ARES_SUCCESS || !host) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Failed to lookup:" << ares_strerror(status);
        return;
    }
    for (char** entry = host->h_addr_list; entry && *entry; ++entry) {
        // Room enough for either family: the longest IPv6 text takes 46 bytes with its terminator.
        char text[65] = {};
        if (host->h_addrtype != AF_INET && host->h_addrtype != AF_INET6) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "Unsupported addr type";
            continue;
        }
        if (!::inet_ntop(host->h_addrtype, *entry, text, sizeof text)) {
            HLXLogLine(JV::LogLevel::Warning, kTag) << "Failed to convert address to string";
            continue;
        }
        resolver->handleResolvingResult(text, host->h_addrtype == AF_INET6);
    }
}

void HLXCustomDnsResolver::handleResolvingResult(const std::string& address, bool isIpv6) {
    HLXLogLine(JV::LogLevel::Debug, "HLXCustomDnsResolver::handleResolvingResult")
        << "result:" << address << ", is ipv6:" << isIpv6;
    // Taken while the channel lock is already held, so code that holds resultsMutex must not ask
    // for the channel.
    std::lock_guard<std::recursive_mutex> guard(resultsMutex);
    results.emplace_back(address, isIpv6);
}

void HLXCustomDnsResolver::cancelResolving() {
    constexpr const char* kTag = "HLXCustomDnsResolver::cancelResolving";
    HLXLogLine(JV::LogLevel::Debug, kTag) << kTag;
    bool expected = true;
    // Winning the exchange comes first, so the worker can no longer deliver by the time c-ares is
    // told to cancel. The join may still last out the poll in progress, up to 4 seconds.
    if (inProgress.compare_exchange_strong(expected, false) && resources->hasChannel()) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "cancel ares";
        const auto access = resources->lockChannel();
        ares_cancel(access->channel());
    }
    if (worker && worker->joinable()) worker->join();  // from the worker itself: throws (deadlock)
    worker.reset();
}
