/*
 * Lets a test write a firewall filter as a short list of conditions, turn it into an engine record
 * and add it to a session. The helpers make Cond values, a FilterSpec groups them, and
 * Session::add passes the spec through its FilterBuilder to the engine. The record holds raw
 * pointers into the builder, so the builder has to outlive the add call. Other helpers produce
 * addresses and app ids in the form the conditions take, move the process into its own network
 * namespace, and leave behind the guarded block of a killed child.
 */
#pragma once
// Filters for the engine tests, built from a short description, with the storage their
// conditions point into.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/wfp/FwpmEngine.h"
#include "platform/wfp/WfpCrashGuard.h"

namespace wfptest {

// One condition as a test writes it.
struct Cond {
    enum Kind { LocalPort, RemotePort, Protocol, RemoteV4, AppId, Loopback, Luid, User } kind;
    plat::FWP_MATCH_TYPE match;
    std::uint64_t value = 0;        // port, protocol, LUID, account
    // Used by RemoteV4 only, both in host byte order as v4() makes them.
    std::uint32_t addr = 0, mask = 0;
    std::vector<std::uint8_t> blob; // app id
};

inline Cond make(Cond::Kind kind, plat::FWP_MATCH_TYPE match, std::uint64_t value = 0) {
    Cond c{};
    c.kind = kind;
    c.match = match;
    c.value = value;
    return c;
}
inline Cond eq(Cond::Kind kind, std::uint64_t value) { return make(kind, plat::FWP_MATCH_EQUAL, value); }
inline Cond ne(Cond::Kind kind, std::uint64_t value) { return make(kind, plat::FWP_MATCH_NOT_EQUAL, value); }
inline Cond net(std::uint32_t addr, std::uint32_t mask, plat::FWP_MATCH_TYPE m = plat::FWP_MATCH_EQUAL) {
    Cond c = make(Cond::RemoteV4, m);
    c.addr = addr;
    c.mask = mask;
    return c;
}
inline Cond app(const std::vector<std::uint8_t>& blob, plat::FWP_MATCH_TYPE m) {
    Cond c = make(Cond::AppId, m);
    c.blob = blob;
    return c;
}
// Reads as "the loopback flag is not set": build() supplies the flag itself, and the match type
// turns the test into its negation.
inline Cond notLoopback() { return make(Cond::Loopback, plat::FWP_MATCH_FLAGS_NONE_SET, 1); }

struct FilterSpec {
    int sublayer;  // index into the test's sublayers
    std::uint8_t weight;
    plat::FWP_ACTION_TYPE action;
    std::vector<Cond> conditions;
};

// Keeps what FWPM_FILTER0 records point to alive while they are added.
class FilterBuilder {
public:
    // Each call draws a fresh filter key, so one spec can be built and added several times. The
    // record is returned by value, but its condition array, masks, blobs and LUIDs stay in this
    // builder and are valid only as long as it lives.
    plat::FWPM_FILTER0 build(const FilterSpec& spec, const plat::GUID& sublayer, const plat::GUID& layer) {
        plat::FWPM_FILTER0 f{};
        plat::CoCreateGuid(&f.filterKey);
        f.layerKey = layer;
        f.subLayerKey = sublayer;
        f.weight.type = plat::FWP_UINT8;
        f.weight.uint8 = spec.weight;
        f.action.type = spec.action;
        auto& conds = conditions_.emplace_back();
        for (const Cond& c : spec.conditions) {
            plat::FWPM_FILTER_CONDITION0 out{};
            out.matchType = c.match;
            switch (c.kind) {
                case Cond::LocalPort:
                case Cond::RemotePort:
                    out.fieldKey = c.kind == Cond::LocalPort ? plat::FWPM_CONDITION_IP_LOCAL_PORT
                                                             : plat::FWPM_CONDITION_IP_REMOTE_PORT;
                    out.conditionValue.type = plat::FWP_UINT16;
                    // The cast keeps the low 16 bits, so a port has to be at most 65535; 65616
                    // would turn into port 80.
                    out.conditionValue.uint16 = static_cast<std::uint16_t>(c.value);
                    break;
                case Cond::Protocol:
                    out.fieldKey = plat::FWPM_CONDITION_IP_PROTOCOL;
                    out.conditionValue.type = plat::FWP_UINT8;
                    out.conditionValue.uint8 = static_cast<std::uint8_t>(c.value);
                    break;
                case Cond::RemoteV4: {
                    out.fieldKey = plat::FWPM_CONDITION_IP_REMOTE_ADDRESS;
                    out.conditionValue.type = plat::FWP_V4_ADDR_MASK;
                    out.conditionValue.v4AddrMask = &masks_.emplace_back(plat::FWP_V4_ADDR_AND_MASK{c.addr, c.mask});
                    break;
                }
                case Cond::AppId: {
                    out.fieldKey = plat::FWPM_CONDITION_ALE_APP_ID;
                    out.conditionValue.type = plat::FWP_BYTE_BLOB_TYPE;
                    // The bytes are copied first because the blob record points at them, and the
                    // spec may be a temporary that is gone before the filter is used.
                    auto& bytes = blobBytes_.emplace_back(c.blob);
                    out.conditionValue.byteBlob =
                        &blobs_.emplace_back(plat::FWP_BYTE_BLOB{static_cast<std::uint32_t>(bytes.size()), bytes.data()});
                    break;
                }
                case Cond::Loopback:
                    out.fieldKey = plat::FWPM_CONDITION_FLAGS;
                    out.conditionValue.type = plat::FWP_UINT32;
                    out.conditionValue.uint32 = plat::FWP_CONDITION_FLAG_IS_LOOPBACK;
                    break;
                case Cond::User:
                    out.fieldKey = plat::FWPM_CONDITION_ALE_USER_ID;
                    out.conditionValue.type = plat::FWP_UINT32;
                    out.conditionValue.uint32 = static_cast<std::uint32_t>(c.value);
                    break;
                case Cond::Luid:
                    out.fieldKey = plat::FWPM_CONDITION_IP_LOCAL_INTERFACE;
                    out.conditionValue.type = plat::FWP_UINT64;
                    // A 64-bit value is carried by pointer, unlike the narrower integers above, so
                    // it needs a stored copy too.
                    out.conditionValue.uint64 = &luids_.emplace_back(c.value);
                    break;
            }
            conds.push_back(out);
        }
        f.numFilterConditions = static_cast<std::uint32_t>(conds.size());
        // Taken only after the loop, since push_back may move the array while it grows. A spec
        // without conditions gives a count of 0 and a null pointer.
        f.filterCondition = conds.empty() ? nullptr : conds.data();
        return f;
    }

private:
    // Deques, because adding at the end leaves references to earlier elements valid. Vectors here
    // could move masks, blobs or LUIDs that conditions already point to.
    std::deque<std::vector<plat::FWPM_FILTER_CONDITION0>> conditions_;
    std::deque<plat::FWP_V4_ADDR_AND_MASK> masks_;
    std::deque<std::vector<std::uint8_t>> blobBytes_;
    std::deque<plat::FWP_BYTE_BLOB> blobs_;
    std::deque<std::uint64_t> luids_;
};

// A dynamic session with sublayers of the given weights and the filters added to them.
class Session {
public:
    // Does not throw when the engine refuses; the caller checks openResult. Only accepted
    // sublayers are recorded, so after a failed open the list is empty and add() throws from at().
    explicit Session(const std::vector<std::uint16_t>& sublayerWeights) {
        plat::FWPM_SESSION0 session{};
        session.flags = plat::FWPM_SESSION_FLAG_DYNAMIC;
        openResult = plat::FwpmEngineOpen0(nullptr, plat::RPC_C_AUTHN_WINNT, nullptr, &session, &handle);
        for (std::uint16_t weight : sublayerWeights) {
            plat::FWPM_SUBLAYER0 s{};
            plat::CoCreateGuid(&s.subLayerKey);
            s.weight = weight;
            if (openResult == 0 && plat::FwpmSubLayerAdd0(handle, &s, nullptr) == 0) sublayers.push_back(s.subLayerKey);
        }
    }
    ~Session() { close(); }
    // May be called early by a test and again by the destructor: the cleared handle makes the
    // second call do nothing.
    void close() {
        if (handle) plat::FwpmEngineClose0(handle);
        handle = nullptr;
    }
    plat::DWORD add(const FilterSpec& spec, const plat::GUID& layer = plat::FWPM_LAYER_ALE_AUTH_CONNECT_V4) {
        plat::FWPM_FILTER0 f = builder.build(spec, sublayers.at(spec.sublayer), layer);
        // Recorded before the engine answers, so keys follows the order of the add() calls and
        // also holds the key of a refused filter. The result returned below tells the two apart.
        keys.push_back(f.filterKey);
        return plat::FwpmFilterAdd0(handle, &f, nullptr, nullptr);
    }

    plat::HANDLE handle = nullptr;
    plat::DWORD openResult = 0;
    std::vector<plat::GUID> sublayers;
    std::vector<plat::GUID> keys;
    FilterBuilder builder;
};

// Every test that opens a session runs in a network namespace of its own, so its tables
// never reach the machine's ruleset.
inline bool enterOwnNetworkNamespace() { return ::unshare(CLONE_NEWNET) == 0; }

// The app-id blob of an ASCII path as the identity helpers make it: lower case, UTF-16LE and
// a zero unit.
inline std::vector<std::uint8_t> appIdOf(const std::string& path) {
    std::vector<std::uint8_t> blob;
    // Each ASCII character becomes its byte and a zero high byte, so "/A" gives 2F 00 61 00 and
    // then the two terminating zeros, six bytes in total.
    for (char c : path) {
        blob.push_back(static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        blob.push_back(0);
    }
    blob.insert(blob.end(), {0, 0});
    return blob;
}

// Host byte order, first octet highest: v4(198, 51, 100, 2) is 0xC6336402.
inline constexpr std::uint32_t v4(int a, int b, int c, int d) {
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
}

// A child process opens a session, adds `filter`, guards the session against its crash and is
// killed: the guarded block outlives it, as after a service killed while blocking. True when
// the child had the block in place.
inline bool leaveGuardedBlockOfKilledProcess(const FilterSpec& filter) {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        // The only sublayer, so filter.sublayer has to be 0. The child leaves by SIGKILL or _exit,
        // neither of which runs this object's destructor, so the session is not closed in an
        // orderly way.
        Session session({0x100});
        // The order matters: the guard is asked for last, once the filter is in place, and an
        // earlier failure skips the rest.
        const bool ok = session.openResult == 0 && session.add(filter) == 0 &&
                        plat::wfp::guardSessionAgainstCrash(session.handle) == 0;
        const char answer = ok ? 'y' : 'n';
        (void)::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    // Blocks until the child has answered, so the kill cannot come before the block is set up. As
    // the parent's write end is closed by now, a child that dies without answering yields end of
    // file, a read of 0 and a false result.
    const bool read = ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return read && answer == 'y';
}

}  // namespace wfptest
