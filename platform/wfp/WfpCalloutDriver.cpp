/*
 * Supplies the start and stop routines of a driver image run for a service. `start` checks the
 * system, reads the callout keys from the service's registry key and registers them; it also
 * remembers them under the service's name, so `stop` can unregister the same keys without reading
 * the registry again.
 */
#include "platform/wfp/WfpCalloutDriver.h"

#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/service/DriverServices.h"
#include "platform/wfp/WfpCallouts.h"
#include "platform/wfp/WfpNftSession.h"
#include "platform/wfp/WfpRedirectRouting.h"

namespace plat::wfp {
namespace {

constexpr const char16_t* kKeyValues[] = {u"CalloutBindV4", u"CalloutConnectV4", u"CalloutBindV6",
                                          u"CalloutConnectV6"};

bool hasCgroup2() {
    std::ifstream in("/proc/self/mountinfo");
    // The file system type follows the " - " separator, so a mount path that contains the word
    // does not count.
    for (std::string line; std::getline(in, line);)
        if (line.find(" - cgroup2 ") != std::string::npos) return true;
    return false;
}

bool hasNftables() {
    // A command is run too, so a session that opens but cannot run one counts as no nftables.
    auto session = NftSession::open("jvwfp_probe");
    return session && session->apply("list tables", nullptr);
}

bool readKey(const std::string& service, const char16_t* value, GUID& key) {
    const std::u16string subKey = std::u16string(kServicesKey) + u"\\" + toUtf16(service) + u"\\Parameters";
    char16_t text[64] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, subKey.c_str(), value, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text,
                     &size) != ERROR_SUCCESS)
        return false;
    return CLSIDFromString(text, &key) == S_OK;
}

std::mutex& registeredLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::map<std::string, std::vector<GUID>>& registered() {
    static auto* byService = new std::map<std::string, std::vector<GUID>>;
    return *byService;
}

DWORD start(const std::string& service) {
    if (!hasCgroup2() || !hasNftables() || !policyRoutingAvailable()) return ERROR_NOT_SUPPORTED;
    std::vector<GUID> keys;
    // All keys are read before the first is registered, so a missing or malformed value leaves
    // nothing half done.
    for (const char16_t* value : kKeyValues) {
        GUID key{};
        if (!readKey(service, value, key)) return ERROR_INVALID_DATA;
        keys.push_back(key);
    }
    clearStaleRedirectRouting();
    // Lock order: this lock first, then the engine's, which `registerCallout` takes inside.
    std::lock_guard<std::mutex> guard(registeredLock());
    for (const GUID& key : keys) registerCallout(key);
    registered()[service] = keys;
    return ERROR_SUCCESS;
}

void stop(const std::string& service) {
    std::lock_guard<std::mutex> guard(registeredLock());
    // For a service that never started this makes an empty list, which the erase removes again.
    for (const GUID& key : registered()[service]) unregisterCallout(key);
    registered().erase(service);
}

}  // namespace

void registerCalloutDriverImage() { registerDriverImage(kCalloutDriverImage, start, stop); }

}  // namespace plat::wfp
