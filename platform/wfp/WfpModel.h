#pragma once
// The engine's own copies of the objects callers add: plain values, no pointers into the
// caller's records. Used under the engine lock only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wfp/FwpTypes.h"
#include "platform/wfp/WfpClassify.h"

namespace plat::wfp {

struct StoredCondition {
    GUID field{};
    FWP_MATCH_TYPE match = FWP_MATCH_EQUAL;
    FWP_DATA_TYPE type = FWP_EMPTY;
    std::uint64_t number = 0;        // UINT8..UINT64
    std::vector<std::uint8_t> bytes; // blob, or the 16 bytes of a v6 address
    std::uint32_t v4Addr = 0;        // host order
    std::uint32_t v4Mask = 0;        // host order
    std::uint8_t prefixLength = 0;   // v6
};

struct StoredSublayer {
    GUID key{};
    std::uint16_t weight = 0;
    std::uint64_t session = 0;
};

struct StoredFilter {
    GUID key{};
    std::uint64_t id = 0;
    GUID layer{};
    GUID sublayer{};
    std::uint64_t weight = 0;
    FWP_ACTION_TYPE action = FWP_ACTION_BLOCK;
    std::vector<StoredCondition> conditions;
    std::uint64_t session = 0;
    GUID callout{};          // FWP_ACTION_CALLOUT_TERMINATING
    GUID providerContext{};  // with FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT
    bool hasProviderContext = false;
};

struct StoredProvider {
    GUID key{};
    std::uint64_t session = 0;
};

struct StoredProviderContext {
    GUID key{};
    GUID provider{};
    std::vector<std::uint8_t> data;
    std::uint64_t session = 0;
};

struct StoredCallout {
    GUID key{};
    GUID layer{};
    GUID provider{};
    std::uint64_t session = 0;
};

bool isConnectLayer(const GUID& layer);
bool isAcceptLayer(const GUID& layer);
bool isV6Layer(const GUID& layer);
bool isRedirectLayer(const GUID& layer);

// Whether one filter's conditions hold for the input.
bool filterMatches(const StoredFilter& filter, const ClassifyInput& input);
// The decision of these objects (the oracle's rule, see WfpClassify.h).
FWP_ACTION_TYPE arbitrate(const std::vector<StoredSublayer>& sublayers, const std::vector<StoredFilter>& filters,
                          const GUID& layer, const ClassifyInput& input);

// Copies of what the engine holds now (every session), in the order they were added; for
// listings and tests. Any thread.
std::vector<StoredSublayer> engineSublayers();
std::vector<StoredFilter> engineFilters();
std::vector<StoredProvider> engineProviders();
std::vector<StoredProviderContext> engineProviderContexts();
std::vector<StoredCallout> engineCallouts();

}  // namespace plat::wfp
