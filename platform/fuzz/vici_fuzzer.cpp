// VICI packets from charon's socket: decoding never reads out of bounds, and whatever decodes
// encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Vici.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto packet = plat::vici::decodePacket(bytes);
    if (!packet) return 0;
    std::string again;
    if (!plat::vici::encodePacket(*packet, again)) std::abort();
    if (again != bytes) std::abort();
    return 0;
}
