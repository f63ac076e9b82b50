// Lists what the network info provider sees, one line each, for tests that need a second
// process (the same network ids after a restart): "net <network id> <adapter id> <type>
// <name>" and "addr <address>/<prefix> <gateway>".
#include <cstdio>
#include <string>

#include "ostraservice/protection/HLXNetworkInfoProvider.h"

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "networks";
    HLXNetworkInfoProvider provider;
    if (what == "networks") {
        for (const auto& net : provider.getNetworks({}, false))
            std::printf("net %s %s %d %s\n", net->getNetworkId().c_str(), net->getAdapterId().c_str(),
                        net->getInterfaceType(), net->getDisplayName().c_str());
        return 0;
    }
    if (what == "addresses") {
        for (const auto& address : provider.getCurrentIpAddresses(std::string(), argc > 2 && std::string(argv[2]) == "lan"))
            std::printf("addr %s/%d %s\n", address.address.c_str(), address.prefixLength, address.gateway.c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: %s networks|addresses [lan]\n", argv[0]);
    return 2;
}
