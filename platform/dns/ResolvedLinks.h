#pragma once
// The DNS client where /etc/resolv.conf is systemd-resolved's: the per-adapter TCP/IP keys
// carried out on resolved's links over its bus instead of in the file.
//
// - A present link (not loopback) whose key sets NameServer has been taken over by the DNS
//   helper: it loses resolved's default DNS route, so no query without a routing domain of
//   its own goes to that link's servers. Its DefaultRoute from before is kept and put back.
// - A present link whose key gives servers without taking it over (the tunnel: DhcpNameServer
//   from the OpenVPN hook or the RAS layer) gets those servers, the catch-all routing domain
//   "~." and the default route; once its key gives none, RevertLink hands it back.
// - What was changed is recorded under the state root before it is changed, so a start after
//   a crash hands back whatever the tree no longer asks for; links that are gone are dropped.
//
// Calls of one process should not overlap (as for DnsClient.h).
#include <string>

#include "platform/dns/ResolvedBus.h"

namespace plat::dns {

// The record of the links changed on resolved; absent when none is.
std::string resolvedStatePath();

// Every present link other than loopback gets a key the helper's walk reaches (registered in
// the interface map under guidForLinkName when it has no GUID yet).
bool prepareResolvedLinks(std::string* error);

// Brings resolved's links in line with the keys and hands back what the keys no longer ask
// for. False (with `error`) when a call failed; what failed stays recorded for the next render.
bool renderResolvedLinks(ResolvedBus& bus, std::string* error);

}  // namespace plat::dns
