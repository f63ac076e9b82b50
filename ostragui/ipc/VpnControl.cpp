/*
 * Fills a set of callables that forward to the SDK facade. The lambdas capture nothing and ask for
 * JVVpn::instance() at each call, so building the set does not touch the SDK.
 */
#include "ostragui/ipc/VpnControl.h"

#include <memory>

#include "jvvpnsdk/JVVpn.h"

VpnControl VpnControl::sdkFacade() {
    using JVVpnSDK::JVVpn;
    VpnControl control;
    control.isAutomaticSiteSelectionEnabled = [] { return JVVpn::instance().isAutomaticSiteSelectionEnabled(); };
    control.setAutomaticSiteSelectionEnabled = [](bool on) { return JVVpn::instance().setAutomaticSiteSelectionEnabled(on); };
    control.currentSiteId = []() -> std::optional<std::string> {
        // The smart pointer hands the site to freeSite on both returns; the id must be copied into
        // a string before that.
        const std::unique_ptr<JVVpnSDK::Site, void (*)(JVVpnSDK::Site*)> site(JVVpn::instance().getCurrentSite(),
                                                                            JVVpn::freeSite);
        if (!site || !site->getId()) return std::nullopt;
        return std::string(site->getId());
    };
    control.setCurrentSite = [](const std::string& id) { return JVVpn::instance().setCurrentSite(id.c_str()); };
    control.setVpnEnabled = [](bool on) { return JVVpn::instance().setVpnEnabled(on); };
    control.setConnectAtStartup = [](bool on) { return JVVpn::instance().setConnectAtStartup(on); };
    return control;
}
