// The lists' read operations and the bypass list's edits.
#include <cstring>

#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"
#include "jvvpnsdk/sdk/JVVpnValuesPrivate.h"

namespace JVVpnSDK {
namespace {

constexpr const char* kJVVpnListsTag = "VpnBypassAppsList";

// An index past the end gives null: with three elements, 2 is the last valid index. The pointer is
// borrowed, and the list keeps its ownership.
template <typename Element>
const Element* elementAt(const std::vector<std::shared_ptr<Element>>& elements, std::uint32_t index) {
    return index < elements.size() ? elements[index].get() : nullptr;
}

// The first element whose id has the same length and bytes.
template <typename Element>
const Element* elementWithId(const std::vector<std::shared_ptr<Element>>& elements, const char* id) {
    if (!id) return nullptr;
    const std::size_t length = std::strlen(id);
    for (const auto& element : elements) {
        const char* own = element->getId();
        // Comparing lengths first keeps "us" from matching "us-east" and stops memcmp from reading
        // past the shorter text. The match is exact, including case.
        if (std::strlen(own) == length && std::memcmp(own, id, length) == 0) return element.get();
    }
    return nullptr;
}

}  // namespace

SiteList::SiteList() : d(new SiteListPrivate) {}
// Deleting the list releases its references; an element lives on only while another shared_ptr
// holds it. Pointers obtained from the getters do not keep it alive.
SiteList::~SiteList() { delete d; }
std::uint32_t SiteList::numSites() const { return static_cast<std::uint32_t>(d->elements.size()); }
const Site* SiteList::getSiteAt(std::uint32_t index) const { return elementAt(d->elements, index); }
const Site* SiteList::getSite(const char* id) const { return elementWithId(d->elements, id); }

SiteGroupList::SiteGroupList() : d(new SiteGroupListPrivate) {}
SiteGroupList::~SiteGroupList() { delete d; }
std::uint32_t SiteGroupList::numGroups() const { return static_cast<std::uint32_t>(d->elements.size()); }
const SiteGroup* SiteGroupList::getGroupAt(std::uint32_t index) const { return elementAt(d->elements, index); }
const SiteGroup* SiteGroupList::getSiteGroup(const char* id) const { return elementWithId(d->elements, id); }

NetworkInfoList::NetworkInfoList() : d(new NetworkInfoListPrivate) {}
NetworkInfoList::~NetworkInfoList() { delete d; }
std::uint32_t NetworkInfoList::numNetworks() const { return static_cast<std::uint32_t>(d->elements.size()); }
const NetworkInfo* NetworkInfoList::getNetworkAt(std::uint32_t index) const { return elementAt(d->elements, index); }
const NetworkInfo* NetworkInfoList::getNetwork(const char* id) const { return elementWithId(d->elements, id); }

VpnBypassAppsList::VpnBypassAppsList() : d(new VpnBypassAppsListPrivate) {}
VpnBypassAppsList::~VpnBypassAppsList() { delete d; }
std::uint32_t VpnBypassAppsList::numBypassApps() const { return static_cast<std::uint32_t>(d->elements.size()); }
// Positions shift after a removal: once index 0 is removed, the former index 1 is at 0. A loop
// that removes by index must not advance after a hit.
const VpnBypassAppInfo* VpnBypassAppsList::getBypassAppAt(std::uint32_t index) const {
    return elementAt(d->elements, index);
}

namespace {

// Appends an element with that path or container identifier unless one exists.
bool addBypassApp(VpnBypassAppsListPrivate& list, const char* text, bool container) {
    if (!text) return false;
    JVVpnLog::logInfo(kJVVpnListsTag, container ? "add vpn bypass app with id:%s" : "add vpn bypass app with path:%s", text);
    for (const auto& app : list.elements) {
        // Building a std::string compares contents rather than pointers, and the reference keeps
        // that temporary alive for the loop body. Paths are not normalised here, so "/a/App" and
        // "/a/App/" count as two entries.
        const std::string& own = container ? app->getAppId() : app->getAppPath();
        if (own == text) {
            JVVpnLog::logInfo(kJVVpnListsTag, "app already exists in the list");
            return false;
        }
    }
    // Just one of the two fields is set, depending on container; the other keeps its default.
    BypassAppFields fields;
    (container ? fields.containerAppId : fields.path) = text;
    // The shared_ptr takes ownership of the object that the factory returns.
    list.elements.push_back(std::shared_ptr<VpnBypassAppInfo>(JVVpnValueFactory::bypassApp(fields)));
    return true;
}

// Erases the first element whose path or identifier equals the text; false means a null text or no
// match, with the list unchanged.
bool removeBypassAppWithText(VpnBypassAppsListPrivate& list, const char* text, bool container) {
    if (!text) return false;
    JVVpnLog::logInfo(kJVVpnListsTag, container ? "remove vpn bypass app with id:%s" : "remove vpn bypass app with path:%s",
                      text);
    for (auto it = list.elements.begin(); it != list.elements.end(); ++it) {
        const std::string own = container ? (*it)->getAppId() : (*it)->getAppPath();
        if (own == text) {
            // erase invalidates the iterator, so the loop must end here. One hit is enough for
            // entries made by addBypassApp, which refuses duplicates.
            list.elements.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

bool VpnBypassAppsList::addVpnBypassAppWithPath(const char* path) { return addBypassApp(*d, path, false); }

bool VpnBypassAppsList::addVpnBypassAppWithContainerAppId(const char* id) { return addBypassApp(*d, id, true); }

// Matches by address, not by content: an app object from another list is not found, even with an
// equal path, and the result is false. Use the text variants for that case.
bool VpnBypassAppsList::removeVpnBypassApp(const VpnBypassAppInfo* app) {
    if (!app) return false;
    // Logged before the search, because the erase below may destroy the object; app must not be
    // used after a return of true.
    if (app->isContainerApp()) {
        JVVpnLog::logInfo(kJVVpnListsTag, "removing vpn bypass app with id:%s", app->getAppId());
    } else {
        JVVpnLog::logInfo(kJVVpnListsTag, "removing vpn bypass app with path:%s", app->getAppPath());
    }
    for (auto it = d->elements.begin(); it != d->elements.end(); ++it) {
        if (it->get() == app) {
            JVVpnLog::logInfo(kJVVpnListsTag, "Found match, remove");
            d->elements.erase(it);
            return true;
        }
    }
    return false;
}

bool VpnBypassAppsList::removeVpnBypassAppWithPath(const char* path) {
    return removeBypassAppWithText(*d, path, false);
}

bool VpnBypassAppsList::removeVpnBypassAppWithContainerAppId(const char* id) {
    return removeBypassAppWithText(*d, id, true);
}

// The add and remove methods change just this list in memory; here its apps are handed to the
// registered handler. Without a handler nothing is applied and the result is false.
bool VpnBypassAppsList::applyBypassAppChanges() {
    const JVVpnValueFactory::BypassApplyHandler apply = JVVpnValueFactory::bypassApplyHandler();
    return apply ? apply(JVVpnValueFactory::bypassAppsOf(*this)) : false;
}

}  // namespace JVVpnSDK
