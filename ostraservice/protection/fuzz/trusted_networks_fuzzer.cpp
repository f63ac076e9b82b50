// The stored trusted-network list is read back from a setting on every start: arbitrary bytes
// go through the blob reader, and whatever it accepts must survive writing and reading again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/logging/HLXLogLine.h"
#include "ostraservice/protection/HLXTrustedNetworks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        jv::logging::setLogLevel(0);
        return true;
    }();
    (void)quiet;
    const auto first = HLXTrustedNetworks::deserializeTrustedNetworks(std::string(reinterpret_cast<const char*>(data), size));
    const std::string again = HLXTrustedNetworks::serializeTrustedNetworks(first);
    const auto second = HLXTrustedNetworks::deserializeTrustedNetworks(again);
    if (second.size() != first.size()) std::abort();
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (!second[i]->matchesId(*first[i]) || second[i]->getDisplayName() != first[i]->getDisplayName() ||
            second[i]->getExtraInfo() != first[i]->getExtraInfo() || second[i]->isTrusted() != first[i]->isTrusted() ||
            second[i]->getInterfaceType() != first[i]->getInterfaceType())
            std::abort();
    }
    return 0;
}
