#pragma once
// The DNS client stand-in: what the Windows DNS client does with the per-adapter TCP/IP keys,
// made real through the resolver configuration file (resolvConfPath()).
//
// - Start (once per service start): while no copy of the original file is held, every link
//   of the interface map (and every link a configured server is routed through, registered
//   in the map under a GUID derived from its name) gets a key under Tcpip and TCPIP6 whose
//   DhcpNameServer lists the configured servers routed through it (RTM_GETROUTE). How that
//   tree renders is kept as the "seeded" server list.
// - DnsFlushResolverCache and DhcpNotifyConfigChange re-render the file from CurrentControlSet:
//   present links (a tunnel device nothing holds counts as absent) ordered by InterfaceMetric
//   (unset or 0 counts as kAutomaticMetric), each giving the addresses of its NameServer, else of its DhcpNameServer (a marker gives none);
//   every other line of the original is kept.
// - Before the first rewrite the original bytes go under the state root; once the tree
//   renders as seeded again, or holds nothing of the helper's any more (no mapped link's key
//   has a NameServer, a key that cannot be read counting as none, and the keys give no server
//   beyond the seeded ones: a lost or damaged hive), at a re-render or at start after a crash,
//   they go back byte for byte and the copy is deleted. At start the keys are then seeded again.
// - A file that systemd-resolved manages (a link into /run/systemd/resolve): the keys go to
//   resolved's links over its bus instead (ResolvedLinks.h); when resolved is not on the bus
//   the file is left alone, as is a missing file: the client is then inactive.
//
// Any thread; calls of one process should not overlap (the service makes them from its
// agent thread), different processes see each other's files.
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat::dns {

inline constexpr DWORD kAutomaticMetric = 10000;

enum class ClientState {
    Active,            // the file is ours to render
    NoFile,            // no resolver configuration file: nothing to do
    ResolvedLinks,     // managed by systemd-resolved: its links follow the keys over its bus
    SystemdResolved,   // managed by systemd-resolved, which is not on the bus: left alone
    Failed,            // the file or the state could not be read or written
};

struct StartResult {
    ClientState state = ClientState::Failed;
    bool seeded = false;            // keys written from the file (no copy was held)
    bool restoredOriginal = false;  // a crash left a copy and the tree held no change any more
    std::string detail;             // what went wrong, or the path left alone
};

StartResult startDnsClient();

// One mapped link as a render sees it: whether its servers count and what its keys give.
struct LinkRender {
    std::string guid;
    std::string link;
    unsigned index = 0;              // 0: no such link here
    const char* skipped = nullptr;   // why its servers are not used ("absent", "no carrier"); null when used
    DWORD metric[2] = {0, 0};        // IPv4 and IPv6 key, kAutomaticMetric when unset
    std::vector<std::string> servers[2];  // IPv4 and IPv6 key: NameServer, else DhcpNameServer
};

// Every mapped link, in the map's order, as the next render would take it.
std::vector<LinkRender> renderedLinks();

// The servers the tree gives now, in the order the file would list them.
std::vector<std::string> renderedNameServers();

// Renders the file as described above. False (with `error`) when it should have been
// written and could not; true when there was nothing to do.
bool renderResolverConfiguration(std::string* error = nullptr);

// The held original goes back byte for byte and its copy stays, as the keys still ask for a
// change (one that could not be undone). True when no copy is held or the file is the original.
bool putOriginalBack(std::string* error = nullptr);

// A change the keys no longer ask for is still in place: the original file is kept aside, or
// resolved's links are not all handed back.
bool changesHeld();

// A tunnel device that no tunnel holds counts as absent; any other link as present. Asked of
// the caller's own network namespace (rtnetlink: the link's kind and IFF_UP with the carrier,
// which the tun driver sets at once when a process attaches and clears when the last one
// lets go; the operational state IFF_RUNNING follows only later).
bool linkCarries(const std::string& link);

// Where the original and the seeded list are kept.
std::string originalCopyPath();
std::string seededListPath();

// The GUID a link without one gets in the interface map: derived from its name, so the
// same link keeps its key across starts.
std::string guidForLinkName(const std::string& name);

// The Windows entry points the DNS helper calls.
BOOL DnsFlushResolverCache();
DWORD DhcpNotifyConfigChange(LPWSTR serverName, LPWSTR adapterName, BOOL newIpAddress, DWORD ipIndex,
                             DWORD ipAddress, DWORD subnetMask, int dhcpAction);

}  // namespace plat::dns
