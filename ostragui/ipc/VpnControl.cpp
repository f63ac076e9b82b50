#include "ostragui/ipc/VpnControl.h"

#include "jvvpnsdk/JVVpn.h"

VpnControl VpnControl::sdkFacade() {
    using JVVpnSDK::JVVpn;
    VpnControl control;
    control.isAutomaticSiteSelectionEnabled = [] { return JVVpn::instance().isAutomaticSiteSelectionEnabled(); };
    control.setAutomaticSiteSelectionEnabled = [](bool on) { return JVVpn::instance().setAutomaticSiteSelectionEnabled(on); };
    control.setVpnEnabled = [](bool on) { return JVVpn::instance().setVpnEnabled(on); };
    control.setConnectAtStartup = [](bool on) { return JVVpn::instance().setConnectAtStartup(on); };
    return control;
}
