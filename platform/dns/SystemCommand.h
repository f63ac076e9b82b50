#pragma once
// The command runner behind the DNS helper's system commands. Nothing here goes through a
// shell: the command line is parsed and only these forms are carried out.
//
//   netsh interface ipv4|ipv6 set interface "NAME" metric=N
//       NAME: the link's name in the interface map (no '"', no control character);
//       N: 1 to 9999. Sets InterfaceMetric of the link's Tcpip (ipv4) or TCPIP6 (ipv6) key
//       and re-renders the resolver configuration.
//   netsh interface set interface name="A" newname="B"
//       the connection named A (its `Name` under the network class's Connection key, letter
//       case ignored) becomes B: the link's alias and `Name`. B held by another connection: 1.
//   netsh interface set interface name="A" admin=enabled|disabled
//       the connection's link up or down.
//       A and B: no '"', no control character.
//   ipconfig[.exe] /flushdns     re-renders the resolver configuration
//   ipconfig[.exe] /registerdns  nothing to do here (the caller logs it)
//
// Anything else exits 1 and changes nothing. Any thread.
#include <string>

namespace plat::dns {

// The command's exit code: 0 when carried out; 1 when refused, unknown or failed.
int runSystemCommand(const std::u16string& commandLine);

}  // namespace plat::dns
