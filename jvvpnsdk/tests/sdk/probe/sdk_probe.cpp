// A client of the installed SDK that knows only its headers and library.
//   sdk_probe: prints the mirror the SDK starts with and a raw request's result.
//   sdk_probe connect [--site <id>]: initialises, waits for the site list when a site is
//     named (at most 30 s), chooses the site, switches the VPN on and prints each step and
//     every enabled-state callback.
//   sdk_probe service: a run against the real service, steered by lines on standard input:
//     initialises and waits for the first status, sends a raw "get_site_list", then after
//     each input line: (the service is stopped) a setter and the network list; (it runs
//     again) a new initialisation and its status; then uninitialises and counts what is left.
//   sdk_probe connect-wait --site <id>: initialises, waits for the site list (prints its
//     size), chooses the site, switches the VPN on and waits for Connected, switches it off
//     and waits for Disconnected (120 s at most each); prints each step.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "NullStatusCallback.h"

namespace {

using namespace JVVpnSDK;

// Prints the enabled-state callbacks and lets main wait for the site list; SDK threads.
class Listener : public sdkprobe::NullStatusCallback {
public:
    bool waitForSites() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return sites_; });
    }
    void onVpnEnabledStatusChange(bool enabled) override {
        std::printf("enabled:%s\n", enabled ? "true" : "false");
        std::fflush(stdout);
    }
    void onSiteConfigChange() override {
        std::lock_guard<std::mutex> lock(mutex_);
        sites_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool sites_ = false;
};

// Counts connection-status callbacks and notes whether one came on the main thread.
class StatusCounter : public sdkprobe::NullStatusCallback {
public:
    explicit StatusCounter(std::thread::id main) : main_(main) {}
    void onVpnConnectionStatusChange(VpnConnectionStatus) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        onMain_ = onMain_ || std::this_thread::get_id() == main_;
        changed_.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    bool onMain() {
        std::lock_guard<std::mutex> lock(mutex_);
        return onMain_;
    }

private:
    std::thread::id main_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    bool onMain_ = false;
};

// Follows the connection status so main can wait for one; SDK threads.
class ConnectionTracker : public sdkprobe::NullStatusCallback {
public:
    explicit ConnectionTracker(std::thread::id main) : main_(main) {}
    void onVpnConnectionStatusChange(VpnConnectionStatus status) override {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        onMain_ = onMain_ || std::this_thread::get_id() == main_;
        changed_.notify_all();
    }
    void onSiteConfigChange() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++siteChanges_;
        changed_.notify_all();
    }
    bool waitForStatus(VpnConnectionStatus wanted) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return status_ == wanted; });
    }
    bool waitForSiteChanges(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return siteChanges_ >= count; });
    }
    bool onMain() {
        std::lock_guard<std::mutex> lock(mutex_);
        return onMain_;
    }

private:
    std::thread::id main_;
    std::mutex mutex_;
    std::condition_variable changed_;
    VpnConnectionStatus status_ = Unknown;
    int siteChanges_ = 0;
    bool onMain_ = false;
};

std::size_t entriesOf(const char* folder, const char* prefix) {
    std::size_t count = 0;
    DIR* dir = ::opendir(folder);
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        if (entry->d_name[0] == '.') continue;
        if (!prefix) {
            ++count;
            continue;
        }
        char link[64];
        char target[256];
        std::snprintf(link, sizeof link, "%s/%s", folder, entry->d_name);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n > 0 && std::strncmp(target, prefix, std::strlen(prefix)) == 0) ++count;
    }
    if (dir) ::closedir(dir);
    return count;
}

void say(const char* key, bool value) {
    std::printf("%s:%s\n", key, value ? "true" : "false");
    std::fflush(stdout);
}

int service() {
    std::thread([] {}).join();  // a sanitizer's own helper thread starts with the first thread
    const std::size_t threadsBefore = entriesOf("/proc/self/task", nullptr);
    JVVpn& vpn = JVVpn::instance();
    StatusCounter statuses(std::this_thread::get_id());
    vpn.registerStatusCallback(statuses);
    say("init", vpn.initialize("sdk_probe/1.0", nullptr, nullptr, nullptr));
    say("status", statuses.waitFor(1));
    const std::string raw = R"({"get_site_list":"get_site_list","sentFromUserId":"probe"})";
    std::unique_ptr<JVVpnIpcData> reply(
        JVVpnPrivate::instance().sendRequest(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    say("raw", reply && reply->isSuccess());
    std::string line;
    std::getline(std::cin, line);  // the service has stopped
    say("killswitch", vpn.setKillswitchEnabled(true));
    std::unique_ptr<NetworkInfoList, void (*)(NetworkInfoList*)> networks(vpn.getNetworkInfoList(),
                                                                        JVVpn::freeNetworkInfoList);
    std::printf("networks:%u\n", networks ? networks->numNetworks() : 99u);
    std::fflush(stdout);
    std::getline(std::cin, line);  // the service runs again
    vpn.uninitialize();
    const int before = statuses.count();
    say("reinit", vpn.initialize("sdk_probe/1.0", nullptr, nullptr, nullptr));
    say("status-again", statuses.waitFor(before + 1));
    say("callback-on-main", statuses.onMain());
    vpn.unregisterStatusCallback(statuses);
    vpn.uninitialize();
    // The IPC library's connection threads are detached: a stopped server has ended their
    // connections, and each thread leaves right after; wait for that (the bound only ends a
    // run that leaks one).
    for (int i = 0; i < 30000 && entriesOf("/proc/self/task", nullptr) > threadsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("threads left:%zu sockets:%zu\n", entriesOf("/proc/self/task", nullptr) - threadsBefore,
                entriesOf("/proc/self/fd", "socket:"));
    return 0;
}

int connect(const char* site) {
    JVVpn& vpn = JVVpn::instance();
    Listener listener;
    vpn.registerStatusCallback(listener);
    const bool initialized = vpn.initialize("sdk_probe/1.0", nullptr, nullptr, nullptr);
    if (site && initialized) {
        std::unique_ptr<SiteList, void (*)(SiteList*)> sites(vpn.getAllSites(), JVVpn::freeSiteList);
        if (!sites || !sites->getSite(site)) listener.waitForSites();
        std::printf("site:%s\n", vpn.setCurrentSite(site) ? "true" : "false");
    }
    const bool result = vpn.setVpnEnabled(true);
    std::printf("result:%s\n", result ? "true" : "false");
    vpn.unregisterStatusCallback(listener);
    vpn.uninitialize();
    return 0;
}

int connectAndWait(const char* site) {
    JVVpn& vpn = JVVpn::instance();
    ConnectionTracker tracker(std::this_thread::get_id());
    vpn.registerStatusCallback(tracker);
    say("init", vpn.initialize("sdk_probe/1.0", nullptr, nullptr, nullptr));
    std::unique_ptr<SiteList, void (*)(SiteList*)> sites(vpn.getAllSites(), JVVpn::freeSiteList);
    if (!sites || !sites->getSite(site)) {
        tracker.waitForSiteChanges(1);
        sites.reset(vpn.getAllSites());
    }
    std::printf("sites:%u\n", sites ? sites->numSites() : 0u);
    std::fflush(stdout);
    say("site", vpn.setCurrentSite(site));
    say("on", vpn.setVpnEnabled(true));
    say("connected", tracker.waitForStatus(IVpnStatusCallback::Connected));
    say("off", vpn.setVpnEnabled(false));
    say("disconnected", tracker.waitForStatus(IVpnStatusCallback::Disconnected));
    say("callback-on-main", tracker.onMain());
    vpn.unregisterStatusCallback(tracker);
    vpn.uninitialize();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "service") == 0) return service();
    if (argc >= 2 && std::strcmp(argv[1], "connect") == 0) {
        const char* site = argc >= 4 && std::strcmp(argv[2], "--site") == 0 ? argv[3] : nullptr;
        return connect(site);
    }
    if (argc >= 4 && std::strcmp(argv[1], "connect-wait") == 0 && std::strcmp(argv[2], "--site") == 0) {
        return connectAndWait(argv[3]);
    }
    JVVpnSDK::JVVpn& vpn = JVVpnSDK::JVVpn::instance();
    std::printf("enabled:%s\n", vpn.isVpnEnabled() ? "true" : "false");
    const char* raw = "{}";
    std::unique_ptr<JVVpnSDK::JVVpnIpcData> reply(JVVpnSDK::JVVpnPrivate::instance().sendRequest(
        reinterpret_cast<const std::uint8_t*>(raw), 0));
    std::printf("raw:%s\n", reply ? "sent" : "null");
    vpn.uninitialize();
    return 0;
}
