#pragma once
// The lists the SDK hands to the GUI: each owns its own elements (no element is shared with
// another list), in the SDK's order. Only the SDK creates them; they cannot be copied. A list
// belongs to one thread at a time.
#include <cstdint>

#include "jvvpnsdk/JVVpnSdkExport.h"
#include "jvvpnsdk/JVVpnSdkValues.h"

namespace JVVpnSDK {

class SiteListPrivate;
class SiteGroupListPrivate;
class NetworkInfoListPrivate;
class VpnBypassAppsListPrivate;

class JVVPNSDK_EXPORT SiteList {
public:
    ~SiteList();
    SiteList(const SiteList&) = delete;
    SiteList& operator=(const SiteList&) = delete;

    std::uint32_t numSites() const;
    // Null from the count on.
    const Site* getSiteAt(std::uint32_t index) const;
    // The first site whose id has the same bytes; null for none or a null id.
    const Site* getSite(const char* id) const;

private:
    friend class JVVpnValueFactory;
    SiteList();
    SiteListPrivate* d;
};

class JVVPNSDK_EXPORT SiteGroupList {
public:
    ~SiteGroupList();
    SiteGroupList(const SiteGroupList&) = delete;
    SiteGroupList& operator=(const SiteGroupList&) = delete;

    std::uint32_t numGroups() const;
    const SiteGroup* getGroupAt(std::uint32_t index) const;
    const SiteGroup* getSiteGroup(const char* id) const;

private:
    friend class JVVpnValueFactory;
    SiteGroupList();
    SiteGroupListPrivate* d;
};

class JVVPNSDK_EXPORT NetworkInfoList {
public:
    ~NetworkInfoList();
    NetworkInfoList(const NetworkInfoList&) = delete;
    NetworkInfoList& operator=(const NetworkInfoList&) = delete;

    std::uint32_t numNetworks() const;
    const NetworkInfo* getNetworkAt(std::uint32_t index) const;
    const NetworkInfo* getNetwork(const char* id) const;

private:
    friend class JVVpnValueFactory;
    NetworkInfoList();
    NetworkInfoListPrivate* d;
};

// Editable: the edits change only this list until applyBypassAppChanges sends it.
class JVVPNSDK_EXPORT VpnBypassAppsList {
public:
    ~VpnBypassAppsList();
    VpnBypassAppsList(const VpnBypassAppsList&) = delete;
    VpnBypassAppsList& operator=(const VpnBypassAppsList&) = delete;

    std::uint32_t numBypassApps() const;
    const VpnBypassAppInfo* getBypassAppAt(std::uint32_t index) const;

    // False for null or a path (identifier) already in the list.
    bool addVpnBypassAppWithPath(const char* path);
    bool addVpnBypassAppWithContainerAppId(const char* id);
    // Removes that very element of this list; false for null or an element of another list.
    bool removeVpnBypassApp(const VpnBypassAppInfo* app);
    // Removes the first element with an equal path (identifier); false when none.
    bool removeVpnBypassAppWithPath(const char* path);
    bool removeVpnBypassAppWithContainerAppId(const char* id);
    // Sends the whole list to the service; true when it accepted it.
    bool applyBypassAppChanges();

private:
    friend class JVVpnValueFactory;
    VpnBypassAppsList();
    VpnBypassAppsListPrivate* d;
};

}  // namespace JVVpnSDK
