// A client of the installed SDK that knows only its headers and library: prints the mirror
// the SDK starts with and a raw request's result.
#include <cstdio>
#include <cstring>
#include <memory>

#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/JVVpnPrivate.h"

int main() {
    JVVpnSDK::JVVpn& vpn = JVVpnSDK::JVVpn::instance();
    std::printf("enabled:%s\n", vpn.isVpnEnabled() ? "true" : "false");
    const char* raw = "{}";
    std::unique_ptr<JVVpnSDK::JVVpnIpcData> reply(JVVpnSDK::JVVpnPrivate::instance().sendRequest(
        reinterpret_cast<const std::uint8_t*>(raw), 0));
    std::printf("raw:%s\n", reply ? "sent" : "null");
    vpn.uninitialize();
    return 0;
}
