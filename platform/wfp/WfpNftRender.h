#pragma once
// The nftables text of one session's table: a base chain per sublayer and hook (connect
// layers on output, accept layers on input, for new connections), its filters as rules by
// descending weight, permit = accept (ends that chain), block = drop (final). Pure text:
// any thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/wfp/WfpModel.h"
#include "platform/wfp/WfpRedirectRouting.h"

namespace plat::wfp {

// Where an application's processes are, as `socket cgroupv2` names it.
struct CgroupRef {
    std::string nftPath;  // relative to /sys/fs/cgroup
    unsigned level = 0;   // depth below the cgroup2 root
};
using CgroupResolver = std::function<std::optional<CgroupRef>(const std::vector<std::uint8_t>& appId)>;
// An interface name for a LUID, or empty when no such interface exists.
using InterfaceResolver = std::function<std::string(std::uint64_t luid)>;

// Sockets of these applications are redirected: marked for the redirect routing and their
// source rewritten to the target's address of the family.
struct RedirectRender {
    std::vector<std::vector<std::uint8_t>> apps;  // application ids
    RedirectTarget target;
};

struct RenderContext {
    CgroupResolver cgroupOf;
    InterfaceResolver interfaceOf;
    std::optional<RedirectRender> redirect;
};

// Empty with `error` set to the platform's code when a filter cannot be expressed.
std::string renderTable(const std::string& table, bool replaceExisting, const std::vector<StoredSublayer>& sublayers,
                        const std::vector<StoredFilter>& filters, const RenderContext& context, DWORD* error);

// Whether a condition can be expressed on that layer (checked before a filter is stored).
bool canRender(const GUID& layer, const StoredCondition& condition);

}  // namespace plat::wfp
