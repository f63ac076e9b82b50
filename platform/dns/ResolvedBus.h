#pragma once
// The calls the DNS client makes to systemd-resolved (org.freedesktop.resolve1) on the system
// bus ($DBUS_SYSTEM_BUS_ADDRESS when set). One object per rendering; not shared between threads.
#include <string>
#include <vector>

struct sd_bus;

namespace plat::dns {

class ResolvedBus {
public:
    ResolvedBus();
    ~ResolvedBus();
    ResolvedBus(const ResolvedBus&) = delete;
    ResolvedBus& operator=(const ResolvedBus&) = delete;

    // A bus was reached and resolved owns its name there.
    bool available() const { return available_; }
    // What the bus or resolved answered to the last call that failed.
    const std::string& lastError() const { return lastError_; }

    // Servers as IPv4 or IPv6 text; a word that is neither is skipped.
    bool setLinkDns(int ifindex, const std::vector<std::string>& servers);
    // Domains as (name, routing only): "." with true is the catch-all routing domain.
    bool setLinkDomains(int ifindex, const std::vector<std::pair<std::string, bool>>& domains);
    bool setLinkDefaultRoute(int ifindex, bool enabled);
    bool revertLink(int ifindex);
    // The link's DefaultRoute property (whether it takes queries no routing domain claims).
    bool linkDefaultRoute(int ifindex, bool& enabled);

private:
    bool fail(int code, const char* what, const char* busMessage);

    sd_bus* bus_ = nullptr;
    bool available_ = false;
    std::string lastError_;
};

}  // namespace plat::dns
