#pragma once
// The arbitration oracle: what the engine's filters decide for one connection, by the
// platform's rules. Sublayers by descending weight; in each, the heaviest matching filter
// decides; a block in any sublayer wins; nothing matching permits. Conditions on different
// fields must all hold; EQUALs on one field match when any does; NOT_EQUALs and flag tests
// on one field must all hold. Any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/wfp/FwpTypes.h"

namespace plat::wfp {

// One connection as a layer sees it; a value left empty matches no condition on its field
// (and every NOT_EQUAL).
struct ClassifyInput {
    std::vector<std::uint8_t> appId;  // the application-id blob bytes
    std::optional<std::uint32_t> userId;  // the socket owner's account
    std::uint32_t flags = 0;          // FWP_CONDITION_FLAG_IS_LOOPBACK, ...
    std::optional<std::uint64_t> localInterfaceLuid;
    std::optional<std::uint16_t> localPort;
    std::optional<std::uint16_t> remotePort;
    std::optional<std::uint32_t> remoteV4;  // host order
    std::optional<std::vector<std::uint8_t>> remoteV6;
    std::optional<std::uint8_t> protocol;
};

FWP_ACTION_TYPE classify(const GUID& layer, const ClassifyInput& input);

// How many filters the engine holds (every session).
std::size_t filterCount();

}  // namespace plat::wfp
