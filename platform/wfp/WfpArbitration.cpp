/*
 * Decides in memory, from lists the caller passes in, whether one connection is permitted or
 * blocked. `arbitrate` takes the sublayers by weight and looks for the deciding filter of each;
 * `filterMatches` groups a filter's conditions by field and puts them to `holds`, which compares
 * them with the connection's values. Nothing here keeps state or takes a lock, so the caller must
 * keep the lists unchanged while a call runs.
 */
#include <algorithm>
#include <map>

#include "platform/wfp/WfpModel.h"

namespace plat::wfp {
namespace {

// The input's value for a field as a number, if it has one.
std::optional<std::uint64_t> numberOf(const GUID& field, const ClassifyInput& in) {
    if (field == FWPM_CONDITION_IP_LOCAL_PORT && in.localPort) return *in.localPort;
    if (field == FWPM_CONDITION_IP_REMOTE_PORT && in.remotePort) return *in.remotePort;
    if (field == FWPM_CONDITION_IP_PROTOCOL && in.protocol) return *in.protocol;
    if (field == FWPM_CONDITION_IP_LOCAL_INTERFACE && in.localInterfaceLuid) return *in.localInterfaceLuid;
    // Flags have a value even when none is set: a test for EQUAL 0 holds on a connection without
    // flags.
    if (field == FWPM_CONDITION_FLAGS) return in.flags;
    if (field == FWPM_CONDITION_ALE_USER_ID && in.userId) return *in.userId;
    return std::nullopt;
}

// Whether the input's value equals the condition's value.
bool valueEquals(const StoredCondition& c, const ClassifyInput& in) {
    if (c.field == FWPM_CONDITION_ALE_APP_ID) return c.type == FWP_BYTE_BLOB_TYPE && !in.appId.empty() && c.bytes == in.appId;
    if (c.field == FWPM_CONDITION_IP_REMOTE_ADDRESS) {
        if (c.type == FWP_V4_ADDR_MASK) return in.remoteV4 && (*in.remoteV4 & c.v4Mask) == (c.v4Addr & c.v4Mask);
        if (c.type == FWP_UINT32) return in.remoteV4 && *in.remoteV4 == c.number;
        if (c.type == FWP_V6_ADDR_MASK && in.remoteV6 && in.remoteV6->size() == 16) {
            // Compares from the highest bit down: a prefix of 10 takes all of byte 0 and the top
            // two bits of byte 1. Length 0 matches any IPv6 address, and the stop at 128 keeps the
            // index within the 16 bytes.
            for (unsigned bit = 0; bit < c.prefixLength && bit < 128; ++bit) {
                const unsigned mask = 0x80u >> (bit % 8);
                if (((*in.remoteV6)[bit / 8] & mask) != (c.bytes[bit / 8] & mask)) return false;
            }
            return true;
        }
        return false;
    }
    const auto value = numberOf(c.field, in);
    return value && *value == c.number;
}

bool holds(const StoredCondition& c, const ClassifyInput& in) {
    switch (c.match) {
        case FWP_MATCH_EQUAL:
            return valueEquals(c, in);
        case FWP_MATCH_NOT_EQUAL:
            return !valueEquals(c, in);
        case FWP_MATCH_FLAGS_NONE_SET: {
            const auto value = numberOf(c.field, in);
            // A field without a value has no bits set, so the test holds. With one, 0x6 passes a
            // test for 0x1 and 0x5 does not.
            return !value || (*value & c.number) == 0;
        }
    }
    return false;
}

}  // namespace

bool isConnectLayer(const GUID& l) { return l == FWPM_LAYER_ALE_AUTH_CONNECT_V4 || l == FWPM_LAYER_ALE_AUTH_CONNECT_V6; }
bool isAcceptLayer(const GUID& l) {
    return l == FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4 || l == FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6;
}
bool isV6Layer(const GUID& l) {
    return l == FWPM_LAYER_ALE_AUTH_CONNECT_V6 || l == FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6 ||
           l == FWPM_LAYER_ALE_AUTH_LISTEN_V6 || l == FWPM_LAYER_ALE_BIND_REDIRECT_V6 ||
           l == FWPM_LAYER_ALE_CONNECT_REDIRECT_V6;
}
bool isRedirectLayer(const GUID& l) {
    return l == FWPM_LAYER_ALE_BIND_REDIRECT_V4 || l == FWPM_LAYER_ALE_BIND_REDIRECT_V6 ||
           l == FWPM_LAYER_ALE_CONNECT_REDIRECT_V4 || l == FWPM_LAYER_ALE_CONNECT_REDIRECT_V6;
}

bool filterMatches(const StoredFilter& filter, const ClassifyInput& in) {
    // Per field: any EQUAL (when there is one) and every other test.
    struct FieldState {
        bool hasEqual = false;
        bool anyEqual = false;
        bool othersHold = true;
    };
    std::map<GUID, FieldState> fields;
    for (const StoredCondition& c : filter.conditions) {
        FieldState& state = fields[c.field];
        if (c.match == FWP_MATCH_EQUAL) {
            state.hasEqual = true;
            state.anyEqual = state.anyEqual || holds(c, in);
        } else {
            state.othersHold = state.othersHold && holds(c, in);
        }
    }
    // With port EQUAL 80, port EQUAL 443 and user NOT_EQUAL 5, port 443 of user 7 matches. A
    // filter without conditions leaves the map empty and matches everything.
    for (const auto& [field, state] : fields)
        if (!state.othersHold || (state.hasEqual && !state.anyEqual)) return false;
    return true;
}

FWP_ACTION_TYPE arbitrate(const std::vector<StoredSublayer>& sublayers, const std::vector<StoredFilter>& filters,
                          const GUID& layer, const ClassifyInput& in) {
    std::vector<const StoredSublayer*> ordered;
    for (const auto& s : sublayers) ordered.push_back(&s);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const StoredSublayer* a, const StoredSublayer* b) { return a->weight > b->weight; });
    for (const StoredSublayer* sublayer : ordered) {
        const StoredFilter* decider = nullptr;
        for (const StoredFilter& f : filters) {
            if (f.layer != layer || f.sublayer != sublayer->key || !filterMatches(f, in)) continue;
            // The comparison is strict, so at equal weight the filter that comes first in the list
            // decides.
            if (!decider || f.weight > decider->weight) decider = &f;
        }
        // A permit settles its own sublayer alone; the walk goes on, since a lighter sublayer may
        // still block.
        if (decider && decider->action == FWP_ACTION_BLOCK) return FWP_ACTION_BLOCK;
    }
    return FWP_ACTION_PERMIT;
}

}  // namespace plat::wfp
