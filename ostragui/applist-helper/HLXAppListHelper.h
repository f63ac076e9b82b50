#pragma once
// The store-app list library's entry point: the current user's installed store apps that a
// user can pick for VPN bypass, one app by its package full name, and an app's logo as
// pixels. Nothing is thrown out of any operation. Calls may come from any thread, several at
// once (the helper keeps no state); construction and destruction open and close the
// library's log ("Velmora", "applisthelper"): the first helper opens it, destroying any one
// closes it. Wide text is UTF-16 (std::u16string).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HLXAppListHelperAppItem.h"
#include "HLXAppListHelperExport.h"
#include "common/logging/HLXLogLine.h"

class HLXAppListHelperImpl;

class HLXAPPLISTHELPER_EXPORT HLXAppListHelper {
public:
    HLXAppListHelper();
    // Copies would share one implementation and free it twice.
    HLXAppListHelper(const HLXAppListHelper&) = delete;
    HLXAppListHelper& operator=(const HLXAppListHelper&) = delete;
    virtual ~HLXAppListHelper();

    // The installed store apps in the package catalog's order, without framework, resource
    // and nameless packages.
    std::vector<std::shared_ptr<HLXAppListHelperAppItem>> getStoreApps();
    // That app, or null when it is not installed or does not pass the same filters.
    std::shared_ptr<HLXAppListHelperAppItem> getAppDetailsWithPackageName(const std::u16string& packageFullName);
    // The app's logo: 4 bytes a pixel (Rgba8, straight alpha), rows top-down. True when the
    // outputs were filled; on false they are untouched. Only PNG logos of 21 to 199 pixels a
    // side are accepted.
    bool getStoreAppIconData(const std::u16string& packageFullName, std::vector<uint8_t>& pixels, int& width,
                             int& height);
    // Every line the library logs is handed to `handler` too; an empty one removes it.
    void setLogHandler(std::function<void(JV::LogLevel, const std::u16string&)> handler);

private:
    HLXAppListHelperImpl* impl_;
};
