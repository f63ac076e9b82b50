// A client of the installed SDK that knows only its headers and library.
//   sdk_probe: prints the mirror the SDK starts with and a raw request's result.
//   sdk_probe connect [--site <id>]: initialises, waits for the site list when a site is
//     named (at most 30 s), chooses the site, switches the VPN on and prints each step and
//     every enabled-state callback.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "connect") == 0) {
        const char* site = argc >= 4 && std::strcmp(argv[2], "--site") == 0 ? argv[3] : nullptr;
        return connect(site);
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
