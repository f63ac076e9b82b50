/*
 * Keeps a model of sublayers, filters, providers, provider contexts and callouts in memory and
 * turns each session's filters into an nftables table. The Fwpm calls check their input, change
 * the model under the one engine lock and, where a filter comes or goes, call `renderSession`,
 * which builds the session's whole table anew and brings crash guard, cgroups and redirect routing
 * into line. An open transaction holds a copy of the session's objects and puts rendering off
 * until `endTransaction`. A session lives as long as its `EngineHandle`, whose destructor takes
 * its objects out of the model and its table out of the kernel.
 */
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Handles.h"
#include "platform/wfp/FwpmEngine.h"
#include "platform/wfp/WfpAppCgroups.h"
#include "platform/wfp/WfpCallouts.h"
#include "platform/wfp/WfpCrashGuard.h"
#include "platform/wfp/WfpCrashGuardTable.h"
#include "platform/wfp/WfpModel.h"
#include "platform/wfp/WfpNftRender.h"
#include "platform/wfp/WfpNftSession.h"

namespace plat {
namespace wfp {
namespace {

// A session's objects as a transaction found them, and the session the crash guard followed.
struct SessionObjects {
    std::vector<StoredSublayer> sublayers;
    std::vector<StoredFilter> filters;
    std::vector<StoredProvider> providers;
    std::vector<StoredProviderContext> contexts;
    std::vector<StoredCallout> callouts;
    std::uint64_t guardedSession = 0;
};

struct Engine {
    std::mutex lock;
    std::uint64_t nextSession = 1;
    std::uint64_t nextFilterId = 1;
    // Ordered by id, which is the order of opening; `updateRedirectRouting` relies on that to find
    // the first session that redirects.
    std::map<std::uint64_t, std::unique_ptr<NftSession>> sessions;
    // These lists hold the objects of all sessions together, each marked with its owner's id. The
    // add calls refuse a key that any session already has in the list.
    std::vector<StoredSublayer> sublayers;
    std::vector<StoredFilter> filters;
    std::vector<StoredProvider> providers;
    std::vector<StoredProviderContext> contexts;
    std::vector<StoredCallout> callouts;
    // Kept apart from `callouts` because these keys belong to no session and outlast a handle's
    // close. A filter redirects once its callout is in this set as well.
    std::set<GUID> registeredCallouts;  // by the driver
    std::uint64_t redirectingSession = 0;  // whose target the routing follows
    std::uint64_t guardedSession = 0;      // whose table is also the crash guard
    // The mere presence of an entry is what makes `renderSession` hold back for that session.
    std::map<std::uint64_t, SessionObjects> transactions;  // open ones, by session: rendered at the commit
};

Engine& engine() {
    static Engine* instance = new Engine;  // lives until exit; handles may close late
    return *instance;
}

std::string interfaceForLuid(std::uint64_t luid) {
    // The net-LUID index field carries the interface index here.
    const unsigned index = static_cast<unsigned>((luid >> 24) & 0xFFFFFF);
    char name[IF_NAMESIZE] = {};
    // Index 0, or an index no interface has now, gives an empty name.
    return index && if_indextoname(index, name) ? std::string(name) : std::string();
}

// The redirection a session's callout filters ask for: those whose callout is registered by
// a driver and whose provider context carries the bind addresses (24 bytes: IPv4 in host
// order little-endian, flags with bit 0 for the IPv6 address, 16 bytes of IPv6).
std::optional<RedirectRender> redirectOf(const Engine& e, std::uint64_t session) {
    // Several filters add up to one redirect: their applications are joined without repeats, and
    // the IPv4 address is that of the last filter that qualifies. An IPv6 address set by an
    // earlier filter stays when a later one brings none.
    RedirectRender redirect;
    bool any = false;
    for (const auto& f : e.filters) {
        if (f.session != session || f.action != FWP_ACTION_CALLOUT_TERMINATING || !f.hasProviderContext) continue;
        if (!e.registeredCallouts.count(f.callout)) continue;
        const auto context = std::find_if(e.contexts.begin(), e.contexts.end(),
                                          [&](const auto& c) { return c.key == f.providerContext; });
        // A filter with a missing or short context asks for nothing. The length check also keeps
        // the fixed offsets below inside the data.
        if (context == e.contexts.end() || context->data.size() < 24) continue;
        const auto& d = context->data;
        // Bytes 01 02 00 0A give 0x0A000201, which is 10.0.2.1. The casts come before the shifts
        // because a plain byte would be promoted to a signed int, which a high fourth byte would
        // overflow.
        redirect.target.v4 = std::uint32_t(d[0]) | std::uint32_t(d[1]) << 8 | std::uint32_t(d[2]) << 16 |
                             std::uint32_t(d[3]) << 24;
        if (d[4] & 1) {
            V6Bytes v6{};
            std::copy(d.begin() + 8, d.begin() + 24, v6.begin());
            redirect.target.v6 = v6;
        }
        for (const auto& c : f.conditions)
            if (c.field == FWPM_CONDITION_ALE_APP_ID && c.match == FWP_MATCH_EQUAL &&
                std::find(redirect.apps.begin(), redirect.apps.end(), c.bytes) == redirect.apps.end())
                redirect.apps.push_back(c.bytes);
        any = true;
    }
    if (!any) return std::nullopt;
    return redirect;
}

// The routing follows the first session that redirects (one bypass helper per service).
void updateRedirectRouting(Engine& e) {
    // Stays empty when no session redirects, and is passed on all the same, so that the routing
    // also learns when the last redirect has ended.
    std::optional<RedirectTarget> target;
    e.redirectingSession = 0;
    for (const auto& [id, nft] : e.sessions) {
        if (const auto redirect = redirectOf(e, id)) {
            target = redirect->target;
            e.redirectingSession = id;
            break;
        }
    }
    setRedirectRouting(target);
}

// Appends in list order, so `to` must start empty to become an exact copy. The order matters:
// filters of equal weight are decided by it in `arbitrate`.
template <typename List>
void copyOwned(const List& from, std::uint64_t session, List& to) {
    for (const auto& object : from)
        if (object.session == session) to.push_back(object);
}

// Other sessions' objects stay untouched, and the restored ones move to the end: from A1 B1 A2,
// restoring A's saved A1 gives B1 A1.
template <typename List>
void replaceOwned(List& list, std::uint64_t session, const List& saved) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& o) { return o.session == session; }),
               list.end());
    list.insert(list.end(), saved.begin(), saved.end());
}

SessionObjects objectsOf(const Engine& e, std::uint64_t session) {
    SessionObjects saved;
    copyOwned(e.sublayers, session, saved.sublayers);
    copyOwned(e.filters, session, saved.filters);
    copyOwned(e.providers, session, saved.providers);
    copyOwned(e.contexts, session, saved.contexts);
    copyOwned(e.callouts, session, saved.callouts);
    saved.guardedSession = e.guardedSession;
    return saved;
}

// Changes the model alone; the caller has to render afterwards to bring the kernel's table back in
// step with it.
void restoreObjects(Engine& e, std::uint64_t session, const SessionObjects& saved) {
    replaceOwned(e.sublayers, session, saved.sublayers);
    replaceOwned(e.filters, session, saved.filters);
    replaceOwned(e.providers, session, saved.providers);
    replaceOwned(e.contexts, session, saved.contexts);
    replaceOwned(e.callouts, session, saved.callouts);
    // The guard goes back only if this session holds it now. If another session has taken it since
    // the begin, or it was dropped, that later choice stands.
    if (e.guardedSession == session) e.guardedSession = saved.guardedSession;
}

// Renders one session's table again; ERROR_SUCCESS or ERROR_GEN_FAILURE. Inside a transaction
// of the session nothing is rendered until the commit.
DWORD renderSession(Engine& e, std::uint64_t session) {
    // Success here means put off, not done: a refusal by the kernel shows up at the commit. This
    // holds for renders asked for from elsewhere too, such as by `registerCallout`.
    if (e.transactions.count(session)) return ERROR_SUCCESS;
    auto it = e.sessions.find(session);
    if (it == e.sessions.end() || !it->second) return ERROR_SUCCESS;  // model-only session
    std::vector<StoredFilter> filters;
    std::set<GUID> sublayerKeys;
    // Gathered from the filters of all sessions, not just this one, because `releaseAppCgroups`
    // gives up whatever is not in the set and would otherwise take cgroups that other sessions'
    // tables name.
    std::set<std::vector<std::uint8_t>> appsInUse;
    for (const auto& f : e.filters) {
        for (const auto& c : f.conditions)
            if (c.field == FWPM_CONDITION_ALE_APP_ID) appsInUse.insert(c.bytes);
        if (f.session != session) continue;
        filters.push_back(f);
        sublayerKeys.insert(f.sublayer);
    }
    std::vector<StoredSublayer> sublayers;
    // Looked up by key in the whole list, since a filter may sit in a sublayer that another
    // session added.
    for (const auto& s : e.sublayers)
        if (sublayerKeys.count(s.key)) sublayers.push_back(s);
    RenderContext ctx{appCgroupFor, interfaceForLuid, redirectOf(e, session)};
    if (ctx.redirect)
        for (const auto& app : ctx.redirect->apps) appsInUse.insert(app);
    DWORD error = 0;
    // A dry render names the apps the table needs, so their cgroups are made together (one
    // look through the running processes) before the render that uses them.
    std::set<std::vector<std::uint8_t>> wanted;
    RenderContext dry = ctx;
    // Answers with an empty reference, not with nullopt, which would say that there is no cgroup2
    // hierarchy. No cgroup is made in this pass and its text is thrown away.
    dry.cgroupOf = [&wanted](const std::vector<std::uint8_t>& appId) {
        wanted.insert(appId);
        return std::optional<CgroupRef>(CgroupRef());
    };
    (void)renderTable(it->second->table(), it->second->rendered(), sublayers, filters, dry, &error);
    // An error of the dry pass must not count against the real one.
    error = 0;
    // A single application gains nothing from being prepared ahead: `appCgroupFor` makes its
    // cgroup during the render, with one look through the processes either way.
    if (wanted.size() > 1) prepareAppCgroups(wanted);
    const std::string batch = renderTable(it->second->table(), it->second->rendered(), sublayers, filters, ctx, &error);
    // Nothing has been sent yet: the kernel still has the former table, and guard and routing are
    // as they were.
    if (error) return error;
    std::string why;
    bool ok = it->second->apply(batch, &why);
    // The guard is renewed once the kernel has taken the session's own table, from the same batch.
    // If the guard is refused the call fails although the session's table has already changed;
    // `FwpmFilterAdd0` and a commit then put the model back and render again.
    if (ok && session == e.guardedSession) ok = renderCrashGuard(it->second->table(), batch);
    // Comes after the apply: when that succeeds, the table that named the cgroups given up here
    // has already been replaced.
    releaseAppCgroups(appsInUse);
    updateRedirectRouting(e);
    return ok ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

// The object behind a session's handle; the session ends in its destructor, when the last
// reference goes. The destructor takes the engine lock, so a reference must never be let go while
// that lock is held. The calls below keep to this by declaring their `session` pointer before the
// lock guard: locals are destroyed in reverse order, so the lock is released first.
class EngineHandle : public KernelObject {
public:
    explicit EngineHandle(std::uint64_t session) : session(session) {}
    ~EngineHandle() override {
        Engine& e = engine();
        std::lock_guard<std::mutex> guard(e.lock);
        const auto ownedBy = [this](const auto& object) { return object.session == session; };
        e.filters.erase(std::remove_if(e.filters.begin(), e.filters.end(), ownedBy), e.filters.end());
        e.sublayers.erase(std::remove_if(e.sublayers.begin(), e.sublayers.end(), ownedBy), e.sublayers.end());
        e.callouts.erase(std::remove_if(e.callouts.begin(), e.callouts.end(), ownedBy), e.callouts.end());
        e.contexts.erase(std::remove_if(e.contexts.begin(), e.contexts.end(), ownedBy), e.contexts.end());
        e.providers.erase(std::remove_if(e.providers.begin(), e.providers.end(), ownedBy), e.providers.end());
        // A transaction still open ends with the session. Its copy is dropped, not restored, as no
        // owner is left for the objects.
        e.transactions.erase(session);
        e.sessions.erase(session);  // frees the context: the kernel drops the table
        // Reached when the handle is closed in an orderly way; a process that is killed never gets
        // here, and so its guard stays. The guard of another session is left alone.
        if (e.guardedSession == session) {
            e.guardedSession = 0;
            removeCrashGuard();
        }
        // Has to follow the removals above, or the routing could still follow the session that is
        // closing.
        updateRedirectRouting(e);
        // Built from the filters that remain, so an application that another session names too
        // keeps its cgroup. Redirected applications are included, since redirect filters name them
        // in the same field.
        std::set<std::vector<std::uint8_t>> appsInUse;
        for (const auto& f : e.filters)
            for (const auto& c : f.conditions)
                if (c.field == FWPM_CONDITION_ALE_APP_ID) appsInUse.insert(c.bytes);
        releaseAppCgroups(appsInUse);
    }
    const std::uint64_t session;
};

// Null when the object is of another kind, which the callers answer with ERROR_INVALID_HANDLE. The
// returned pointer keeps the session alive during the call, even if another thread closes the
// handle meanwhile.
std::shared_ptr<EngineHandle> sessionOf(HANDLE handle) {
    return std::dynamic_pointer_cast<EngineHandle>(objectFromHandle(handle));
}

// Copies what the value points to, because the caller's memory need only last for the call. False
// for a null pointer or a type the model does not hold; `out` may then be partly filled and has to
// be discarded.
bool copyCondition(const FWPM_FILTER_CONDITION0& in, StoredCondition* out) {
    out->field = in.fieldKey;
    out->match = in.matchType;
    out->type = in.conditionValue.type;
    const FWP_CONDITION_VALUE0& v = in.conditionValue;
    switch (v.type) {
        case FWP_UINT8: out->number = v.uint8; return true;
        case FWP_UINT16: out->number = v.uint16; return true;
        case FWP_UINT32: out->number = v.uint32; return true;
        case FWP_UINT64:
            if (!v.uint64) return false;
            out->number = *v.uint64;
            return true;
        case FWP_BYTE_BLOB_TYPE:
            // Null data is accepted with size 0 alone, and gives an empty blob.
            if (!v.byteBlob || (v.byteBlob->size && !v.byteBlob->data)) return false;
            out->bytes.assign(v.byteBlob->data, v.byteBlob->data + v.byteBlob->size);
            return true;
        case FWP_V4_ADDR_MASK:
            if (!v.v4AddrMask) return false;
            out->v4Addr = v.v4AddrMask->addr;
            out->v4Mask = v.v4AddrMask->mask;
            return true;
        case FWP_V6_ADDR_MASK:
            if (!v.v6AddrMask) return false;
            out->bytes.assign(v.v6AddrMask->addr, v.v6AddrMask->addr + 16);
            out->prefixLength = v.v6AddrMask->prefixLength;
            return true;
        default: return false;
    }
}

}  // namespace

// Answers from the model, not from the kernel, so it already sees the changes of a transaction
// that is not committed yet.
FWP_ACTION_TYPE classify(const GUID& layer, const ClassifyInput& input) {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    return arbitrate(e.sublayers, e.filters, layer, input);
}

// This and the four getters after it return a copy made under the lock, so the caller can go
// through it while other threads change the engine.
std::vector<StoredSublayer> engineSublayers() {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    return e.sublayers;
}

std::vector<StoredFilter> engineFilters() {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    return e.filters;
}

std::vector<StoredProvider> engineProviders() {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    return e.providers;
}

std::vector<StoredProviderContext> engineProviderContexts() {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    return e.contexts;
}

std::vector<StoredCallout> engineCallouts() {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    return e.callouts;
}

// Whether a session has a filter handing its packets to that callout: the only sessions
// whose table changes when the callout comes or goes (through the redirect they ask for).
bool namesCallout(const Engine& e, std::uint64_t session, const GUID& key) {
    return std::any_of(e.filters.begin(), e.filters.end(), [&](const StoredFilter& f) {
        return f.session == session && f.action == FWP_ACTION_CALLOUT_TERMINATING && f.callout == key;
    });
}

bool registerCallout(const GUID& key) {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    // The key goes into the set before any render, because `redirectOf` looks for it there. A key
    // already present changes nothing and causes no render.
    if (!e.registeredCallouts.insert(key).second) return false;
    for (const auto& [id, nft] : e.sessions)
        if (namesCallout(e, id, key)) renderSession(e, id);
    return true;
}

void unregisterCallout(const GUID& key) {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    if (!e.registeredCallouts.erase(key)) return;
    for (const auto& [id, nft] : e.sessions)
        if (namesCallout(e, id, key)) renderSession(e, id);
    // Needed besides the renders above: a session in a transaction skips its render and with it
    // the routing update, and with no session naming the callout there is no render at all.
    updateRedirectRouting(e);
}

bool isCalloutRegistered(const GUID& key) {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    return e.registeredCallouts.count(key) != 0;
}

std::size_t filterCount() {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    return e.filters.size();
}

}  // namespace wfp

using namespace wfp;

DWORD FwpmEngineOpen0(const WCHAR*, std::uint32_t, void*, const FWPM_SESSION0* session, HANDLE* engineHandle) {
    if (!engineHandle) return ERROR_INVALID_PARAMETER;
    // Sessions without the dynamic flag are refused, since everything kept here ends with the
    // handle.
    if (!session || !(session->flags & FWPM_SESSION_FLAG_DYNAMIC)) return ERROR_NOT_SUPPORTED;
    tidyAppCgroupsOfEarlierRun();
    Engine& e = engine();
    // Declared outside the block because the lock is given up before the handle is made. An
    // `EngineHandle` destroyed under the lock would try to take it a second time.
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> guard(e.lock);
        id = e.nextSession++;
        // The process id keeps the tables of several processes apart: the third session of process
        // 812 gets jvwfp_812_3. An id is used up even when the open fails, so none is given out
        // twice.
        auto nft = NftSession::open("jvwfp_" + std::to_string(::getpid()) + "_" + std::to_string(id));
        if (!nft) return ERROR_GEN_FAILURE;
        e.sessions.emplace(id, std::move(nft));
    }
    *engineHandle = registerHandle(std::make_shared<EngineHandle>(id));
    return ERROR_SUCCESS;
}

namespace wfp {

DWORD guardSessionAgainstCrash(HANDLE engineHandle) {
    const auto session = sessionOf(engineHandle);
    if (!session) return ERROR_INVALID_HANDLE;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    // Takes the guard over from any session that had it. Inside a transaction the call succeeds at
    // once, and the guard table is made at the commit.
    e.guardedSession = session->session;
    return renderSession(e, session->session);
}

bool crashGuardPresent() {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    return crashGuardTablePresent();
}

void dropCrashGuard() {
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    // Without this the next render of the guarded session would make the guard again.
    e.guardedSession = 0;
    removeCrashGuard();
}

}  // namespace wfp

DWORD FwpmEngineClose0(HANDLE engineHandle) {
    // Checks the kind first, so a handle to some other object is not closed by mistake. The
    // reference is a temporary, gone before CloseHandle runs, and so does not hold the session
    // open.
    if (!sessionOf(engineHandle)) return ERROR_INVALID_HANDLE;
    return CloseHandle(engineHandle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

DWORD FwpmSubLayerAdd0(HANDLE engineHandle, const FWPM_SUBLAYER0* subLayer, void*) {
    const auto session = sessionOf(engineHandle);
    if (!session) return ERROR_INVALID_HANDLE;
    if (!subLayer) return ERROR_INVALID_PARAMETER;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    for (const auto& s : e.sublayers)
        if (s.key == subLayer->subLayerKey) return FWP_E_ALREADY_EXISTS;
    // No render is needed: a sublayer enters a table when a filter names it.
    e.sublayers.push_back({subLayer->subLayerKey, subLayer->weight, session->session});
    return ERROR_SUCCESS;
}

DWORD FwpmSubLayerDeleteByKey0(HANDLE engineHandle, const GUID* key) {
    if (!sessionOf(engineHandle)) return ERROR_INVALID_HANDLE;
    if (!key) return ERROR_INVALID_PARAMETER;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    // Filters of all sessions count here, and the sublayer need not belong to the caller's
    // session. As no filter uses it, its removal changes no table.
    for (const auto& f : e.filters)
        if (f.sublayer == *key) return FWP_E_IN_USE;
    const auto it = std::find_if(e.sublayers.begin(), e.sublayers.end(), [&](const auto& s) { return s.key == *key; });
    if (it == e.sublayers.end()) return FWP_E_SUBLAYER_NOT_FOUND;
    e.sublayers.erase(it);
    return ERROR_SUCCESS;
}

DWORD FwpmFilterAdd0(HANDLE engineHandle, const FWPM_FILTER0* filter, void*, std::uint64_t* id) {
    const auto session = sessionOf(engineHandle);
    if (!session) return ERROR_INVALID_HANDLE;
    if (!filter || (filter->numFilterConditions && !filter->filterCondition)) return ERROR_INVALID_PARAMETER;
    const GUID& layer = filter->layerKey;
    // The IPv6 listen layer belongs to none of the three groups and is therefore allowed by name.
    if (!isConnectLayer(layer) && !isAcceptLayer(layer) && !isRedirectLayer(layer) && layer != FWPM_LAYER_ALE_AUTH_LISTEN_V6)
        return FWP_E_LAYER_NOT_FOUND;
    // Redirect layers take callouts only; the others permit and block.
    if (isRedirectLayer(layer) != (filter->action.type == FWP_ACTION_CALLOUT_TERMINATING))
        return FWP_E_INVALID_ACTION_TYPE;
    if (!isRedirectLayer(layer) && filter->action.type != FWP_ACTION_PERMIT && filter->action.type != FWP_ACTION_BLOCK)
        return FWP_E_INVALID_ACTION_TYPE;
    StoredFilter stored;
    stored.key = filter->filterKey;
    stored.layer = filter->layerKey;
    stored.sublayer = filter->subLayerKey;
    stored.action = filter->action.type;
    stored.session = session->session;
    // For a callout action this field carries the key of the callout.
    if (stored.action == FWP_ACTION_CALLOUT_TERMINATING) stored.callout = filter->action.filterType;
    if (filter->flags & FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT) {
        stored.hasProviderContext = true;
        stored.providerContext = filter->providerContextKey;
    }
    switch (filter->weight.type) {
        case FWP_EMPTY: stored.weight = 0; break;
        case FWP_UINT8:
            // The 16 small weights fill the top four bits: 1 becomes 0x1000000000000000 and 15
            // becomes 0xF000000000000000. They share one scale with the 64-bit weights below, so
            // an explicit weight under 2^60 is lighter than a small weight of 1.
            if (filter->weight.uint8 > 15) return FWP_E_INVALID_WEIGHT;
            stored.weight = std::uint64_t(filter->weight.uint8) << 60;
            break;
        case FWP_UINT64:
            if (!filter->weight.uint64) return FWP_E_INVALID_WEIGHT;
            stored.weight = *filter->weight.uint64;
            break;
        default: return FWP_E_INVALID_WEIGHT;
    }
    for (std::uint32_t i = 0; i < filter->numFilterConditions; ++i) {
        StoredCondition c;
        // One condition that cannot be stored or rendered refuses the whole filter. Leaving it out
        // would make the filter match more than was asked for.
        if (!copyCondition(filter->filterCondition[i], &c) || !canRender(stored.layer, c))
            return FWP_E_CONDITION_NOT_FOUND;
        stored.conditions.push_back(std::move(c));
    }
    // The tests so far needed the caller's data alone; from here on the model is read, and it must
    // not change between these checks and the insertion.
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    if (std::none_of(e.sublayers.begin(), e.sublayers.end(), [&](const auto& s) { return s.key == stored.sublayer; }))
        return FWP_E_SUBLAYER_NOT_FOUND;
    for (const auto& f : e.filters)
        if (f.key == stored.key) return FWP_E_ALREADY_EXISTS;
    // The callout must have been added for this very layer. Whether a driver has registered it is
    // not asked: the filter may come first, and `registerCallout` renders its session later.
    if (stored.action == FWP_ACTION_CALLOUT_TERMINATING &&
        std::none_of(e.callouts.begin(), e.callouts.end(),
                     [&](const auto& c) { return c.key == stored.callout && c.layer == stored.layer; }))
        return FWP_E_CALLOUT_NOT_FOUND;
    if (stored.hasProviderContext && std::none_of(e.contexts.begin(), e.contexts.end(), [&](const auto& c) {
            return c.key == stored.providerContext;
        }))
        return FWP_E_PROVIDER_CONTEXT_NOT_FOUND;
    stored.id = e.nextFilterId++;
    // Added before the render because `renderSession` reads the model. The lock is held
    // throughout, so on failure the last element is still this filter and `pop_back` removes the
    // right one; the second render then builds the table without it. In a transaction the render
    // is put off, so nothing is undone here.
    e.filters.push_back(stored);
    const DWORD rendered = renderSession(e, session->session);
    if (rendered != ERROR_SUCCESS) {
        e.filters.pop_back();
        renderSession(e, session->session);
        return rendered;
    }
    if (id) *id = stored.id;
    return ERROR_SUCCESS;
}

DWORD FwpmFilterDeleteByKey0(HANDLE engineHandle, const GUID* key) {
    if (!sessionOf(engineHandle)) return ERROR_INVALID_HANDLE;
    if (!key) return ERROR_INVALID_PARAMETER;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    const auto it = std::find_if(e.filters.begin(), e.filters.end(), [&](const auto& f) { return f.key == *key; });
    if (it == e.filters.end()) return FWP_E_FILTER_NOT_FOUND;
    // The filter may belong to another session than the caller's, and it is the owner's table that
    // has to change. The id is read first because the erase invalidates the iterator.
    const std::uint64_t owner = it->session;
    e.filters.erase(it);
    renderSession(e, owner);
    return ERROR_SUCCESS;
}

DWORD FwpmTransactionBegin0(HANDLE engineHandle, std::uint32_t flags) {
    const auto session = sessionOf(engineHandle);
    if (!session) return ERROR_INVALID_HANDLE;
    if (flags != 0) return ERROR_INVALID_PARAMETER;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    if (e.transactions.count(session->session)) return FWP_E_TXN_IN_PROGRESS;
    // Changes made after this go straight into the model and other sessions see them; the copy
    // serves to go back. Transactions are kept per session, so two sessions can each have one
    // open.
    e.transactions.emplace(session->session, objectsOf(e, session->session));
    return ERROR_SUCCESS;
}

namespace wfp {
namespace {

// Ends the session's open transaction: a commit renders what it made (put back when the kernel
// refuses it), an abort puts back what the begin found.
DWORD endTransaction(HANDLE engineHandle, bool commit) {
    const auto session = sessionOf(engineHandle);
    if (!session) return ERROR_INVALID_HANDLE;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    const auto open = e.transactions.find(session->session);
    if (open == e.transactions.end()) return FWP_E_NO_TXN_IN_PROGRESS;
    // The copy is moved out and the entry erased before anything else, since `renderSession` does
    // nothing while the entry exists. The transaction is therefore over whatever the outcome, even
    // after a refused commit.
    const SessionObjects saved = std::move(open->second);
    e.transactions.erase(open);
    if (commit) {
        const DWORD rendered = renderSession(e, session->session);
        if (rendered == ERROR_SUCCESS) return rendered;
        // Puts the model back first and then renders it, so that table and model agree again. The
        // caller gets the error of the first render, not the result of the second.
        restoreObjects(e, session->session, saved);
        renderSession(e, session->session);
        return rendered;
    }
    // Renders although the transaction itself sent nothing to the kernel: renders that others
    // asked for in the meantime, as when a callout was registered, were held back as well.
    restoreObjects(e, session->session, saved);
    return renderSession(e, session->session);
}

}  // namespace
}  // namespace wfp

DWORD FwpmTransactionCommit0(HANDLE engineHandle) { return endTransaction(engineHandle, true); }

DWORD FwpmTransactionAbort0(HANDLE engineHandle) { return endTransaction(engineHandle, false); }

namespace {

template <typename List>
bool keyInUse(const List& list, const GUID& key) {
    return std::any_of(list.begin(), list.end(), [&](const auto& o) { return o.key == key; });
}

// Checks neither owner nor use, so callers must first refuse an object that others still refer to.
// Each kind of object has its own error for a missing key, hence `notFound`.
template <typename List>
DWORD eraseByKey(List& list, const GUID& key, DWORD notFound) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& o) { return o.key == key; });
    if (it == list.end()) return notFound;
    list.erase(it);
    return ERROR_SUCCESS;
}

}  // namespace

DWORD FwpmProviderAdd0(HANDLE engineHandle, const FWPM_PROVIDER0* provider, void*) {
    const auto session = sessionOf(engineHandle);
    if (!session) return ERROR_INVALID_HANDLE;
    if (!provider) return ERROR_INVALID_PARAMETER;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    if (keyInUse(e.providers, provider->providerKey)) return FWP_E_ALREADY_EXISTS;
    // Providers play no part in a table, so nothing is rendered.
    e.providers.push_back({provider->providerKey, session->session});
    return ERROR_SUCCESS;
}

DWORD FwpmProviderDeleteByKey0(HANDLE engineHandle, const GUID* key) {
    if (!sessionOf(engineHandle)) return ERROR_INVALID_HANDLE;
    if (!key) return ERROR_INVALID_PARAMETER;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    // Contexts and callouts are the stored objects that name a provider; those of any session keep
    // it in place.
    if (std::any_of(e.contexts.begin(), e.contexts.end(), [&](const auto& c) { return c.provider == *key; }) ||
        std::any_of(e.callouts.begin(), e.callouts.end(), [&](const auto& c) { return c.provider == *key; }))
        return FWP_E_IN_USE;
    return eraseByKey(e.providers, *key, FWP_E_PROVIDER_NOT_FOUND);
}

DWORD FwpmProviderContextAdd0(HANDLE engineHandle, const FWPM_PROVIDER_CONTEXT0* context, void*, std::uint64_t* id) {
    const auto session = sessionOf(engineHandle);
    if (!session) return ERROR_INVALID_HANDLE;
    // A blob of size 0 is accepted and stored, but `redirectOf` passes over it, as it does over
    // any context below 24 bytes.
    if (!context || context->type != FWPM_GENERAL_CONTEXT || !context->dataBuffer ||
        (context->dataBuffer->size && !context->dataBuffer->data))
        return ERROR_INVALID_PARAMETER;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    if (keyInUse(e.contexts, context->providerContextKey)) return FWP_E_ALREADY_EXISTS;
    StoredProviderContext stored;
    stored.key = context->providerContextKey;
    // The provider is optional, but one that is named must already have been added, by whichever
    // session.
    if (context->providerKey) {
        if (!keyInUse(e.providers, *context->providerKey)) return FWP_E_PROVIDER_NOT_FOUND;
        stored.provider = *context->providerKey;
    }
    // The bytes are copied, so the caller may free its buffer once the call returns.
    stored.data.assign(context->dataBuffer->data, context->dataBuffer->data + context->dataBuffer->size);
    stored.session = session->session;
    e.contexts.push_back(stored);
    if (id) *id = e.contexts.size();
    return ERROR_SUCCESS;
}

DWORD FwpmProviderContextDeleteByKey0(HANDLE engineHandle, const GUID* key) {
    if (!sessionOf(engineHandle)) return ERROR_INVALID_HANDLE;
    if (!key) return ERROR_INVALID_PARAMETER;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    // Keeps the bind addresses in place while a filter points to them. A context that passes this
    // check is used by no table, so its removal needs no render.
    if (std::any_of(e.filters.begin(), e.filters.end(),
                    [&](const auto& f) { return f.hasProviderContext && f.providerContext == *key; }))
        return FWP_E_IN_USE;
    return eraseByKey(e.contexts, *key, FWP_E_PROVIDER_CONTEXT_NOT_FOUND);
}

DWORD FwpmCalloutAdd0(HANDLE engineHandle, const FWPM_CALLOUT0* callout, void*, std::uint32_t* id) {
    const auto session = sessionOf(engineHandle);
    if (!session) return ERROR_INVALID_HANDLE;
    if (!callout) return ERROR_INVALID_PARAMETER;
    // Other layers are refused because `FwpmFilterAdd0` accepts callout actions on redirect layers
    // alone.
    if (!isRedirectLayer(callout->applicableLayer)) return FWP_E_LAYER_NOT_FOUND;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    if (keyInUse(e.callouts, callout->calloutKey)) return FWP_E_ALREADY_EXISTS;
    StoredCallout stored{callout->calloutKey, callout->applicableLayer, {}, session->session};
    if (callout->providerKey) {
        if (!keyInUse(e.providers, *callout->providerKey)) return FWP_E_PROVIDER_NOT_FOUND;
        stored.provider = *callout->providerKey;
    }
    // Has no effect on traffic yet: that takes a filter naming the callout and the same key
    // registered through `registerCallout`, in either order.
    e.callouts.push_back(stored);
    if (id) *id = static_cast<std::uint32_t>(e.callouts.size());
    return ERROR_SUCCESS;
}

DWORD FwpmCalloutDeleteByKey0(HANDLE engineHandle, const GUID* key) {
    if (!sessionOf(engineHandle)) return ERROR_INVALID_HANDLE;
    if (!key) return ERROR_INVALID_PARAMETER;
    Engine& e = engine();
    std::lock_guard<std::mutex> guard(e.lock);
    if (std::any_of(e.filters.begin(), e.filters.end(),
                    [&](const auto& f) { return f.action == FWP_ACTION_CALLOUT_TERMINATING && f.callout == *key; }))
        return FWP_E_IN_USE;
    // Takes the callout out of the model alone; a registration of the same key in
    // `registeredCallouts` stays until `unregisterCallout`.
    return eraseByKey(e.callouts, *key, FWP_E_CALLOUT_NOT_FOUND);
}

}  // namespace plat
