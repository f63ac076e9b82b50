#pragma once
// The SDK facade calls behind the IPC client's VPN operations, as one replaceable set (the
// facade's by default). Synchronous on the calling thread, the GUI thread.
#include <functional>
#include <optional>
#include <string>

struct VpnControl {
    std::function<bool()> isAutomaticSiteSelectionEnabled;
    std::function<bool(bool)> setAutomaticSiteSelectionEnabled;
    // The service's current site id; nothing when there is no current site. An empty
    // function also means no current site.
    std::function<std::optional<std::string>()> currentSiteId;
    // Sets the current site by id (UTF-8); an empty function refuses.
    std::function<bool(const std::string&)> setCurrentSite;
    std::function<bool(bool)> setVpnEnabled;
    std::function<bool(bool)> setConnectAtStartup;

    // The SDK facade's calls.
    static VpnControl sdkFacade();
};
