#include "HLXAppListHelper.h"

#include <atomic>
#include <exception>

#include "HLXAppListHelperImpl.h"
#include "common/logging/HLXLog.h"

namespace {

// Whether this library's log is open. Atomic: helpers on different threads may come and go.
std::atomic<bool> g_logOpen{false};

const char kTag[] = "HLXAppListHelper";

}  // namespace

HLXAppListHelper::HLXAppListHelper() : impl_(nullptr) {
    if (!g_logOpen.exchange(true)) HLXLog::openLog(u"Velmora", u"applisthelper", 0, u"hlx");
    impl_ = new HLXAppListHelperImpl;
}

HLXAppListHelper::~HLXAppListHelper() {
    delete impl_;
    if (g_logOpen.exchange(false)) HLXLog::closeLog();
}

// Nothing leaves an export as an exception: anything the layers did not turn into a result
// (allocation failure, a standard library error) is logged and ends the call as a failure.
std::vector<std::shared_ptr<HLXAppListHelperAppItem>> HLXAppListHelper::getStoreApps() {
    try {
        return impl_->getStoreApps();
    } catch (const std::exception& e) {
        HLXLogLine(JV::LogLevel::Error, kTag) << "getStoreApps failed:" << e.what();
    }
    return {};
}

std::shared_ptr<HLXAppListHelperAppItem> HLXAppListHelper::getAppDetailsWithPackageName(
    const std::u16string& packageFullName) {
    try {
        return impl_->getAppDetailsWithPackageName(packageFullName);
    } catch (const std::exception& e) {
        HLXLogLine(JV::LogLevel::Error, kTag) << "getAppDetailsWithPackageName failed:" << e.what();
    }
    return nullptr;
}

bool HLXAppListHelper::getStoreAppIconData(const std::u16string& packageFullName, std::vector<uint8_t>& pixels,
                                           int& width, int& height) {
    try {
        return impl_->getStoreAppIconData(packageFullName, pixels, width, height);
    } catch (const std::exception& e) {
        HLXLogLine(JV::LogLevel::Error, kTag) << "getStoreAppIconData failed:" << e.what();
    }
    return false;
}

void HLXAppListHelper::setLogHandler(std::function<void(JV::LogLevel, const std::u16string&)> handler) {
    jv::logging::setLineHandler(std::move(handler));
}
