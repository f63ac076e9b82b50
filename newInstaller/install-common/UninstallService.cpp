/*
 * Queries, stops and deletes Windows services by name through the service control manager. Each
 * method opens the service anew with just the access rights it needs, so an object keeps only the
 * name reference and the clock between calls. isRunning and stop turn a standard exception into
 * false, while isDriver and uninstall let errors out to the caller. The two list functions build
 * one object per name and catch inside the loop, so a service that fails is logged and the next
 * name still gets its turn.
 */
#include "newInstaller/install-common/UninstallService.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "jvtl/Exception.h"
#include "jvtl/service/Service.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "platform/service/DriverServices.h"

namespace yp {

namespace {

constexpr plat::DWORD kFileSystemDriver = 0x2;

// Must directly follow the failed call, since another API call in between could replace the code
// that GetLastError returns.
[[noreturn]] void throwLastError(const char16_t* reason, const char16_t* function, int line) {
    throw jv::Win32ErrorCodeException(plat::GetLastError(), reason, function, JV_WIDE_FILE, line);
}

}  // namespace

bool UninstallService::isDriver() const {
    const auto manager = jv::details::openServiceManager();
    const auto service = jv::details::openService(manager.get(), name_, plat::SERVICE_QUERY_CONFIG);
    plat::DWORD needed = 0;
    // Called without a buffer, the query is expected to fail with ERROR_INSUFFICIENT_BUFFER and
    // leave the byte count in needed; a different error is a real failure.
    if (!plat::QueryServiceConfigW(service.get(), nullptr, 0, &needed) &&
        plat::GetLastError() != plat::ERROR_INSUFFICIENT_BUFFER)
        throwLastError(u"", u"yp::UninstallService::isDriver", __LINE__);
    // Elements of 64 bits align the block for the pointers in the structure, and the + 1 covers
    // the remainder of the division: 300 bytes give 300 / 8 + 1 = 38 elements, or 304 bytes.
    std::vector<std::uint64_t> block(needed / sizeof(std::uint64_t) + 1);
    auto* config = reinterpret_cast<plat::QUERY_SERVICE_CONFIGW*>(block.data());
    if (!plat::QueryServiceConfigW(service.get(), config, needed, &needed))
        throwLastError(u"", u"yp::UninstallService::isDriver", __LINE__);
    return config->dwServiceType == plat::SERVICE_KERNEL_DRIVER || config->dwServiceType == kFileSystemDriver;
}

bool UninstallService::isRunning() const {
    try {
        return jv::Service(name_, plat::SERVICE_QUERY_STATUS, clock_).isRunning();
    } catch (const std::exception&) {
        return false;
    }
}

bool UninstallService::stop() const {
    try {
        jv::Service service(name_, plat::SERVICE_QUERY_STATUS | plat::SERVICE_STOP, clock_);
        if (!service.isRunning()) return true;
        return service.beginStop(true).wait(kStopTimeoutSeconds);
    } catch (const std::exception& e) {
        jvBrxLogPrintW(kWarning, "yp::UninstallService::stop", u"Exception: %hs", e.what());
        return false;
    }
}

bool UninstallService::uninstall() const {
    const auto manager = jv::details::openServiceManager();
    const auto service = jv::details::openService(manager.get(), name_, plat::DELETE);
    if (plat::DeleteService(service.get())) return false;
    // An earlier request already marked the service, and it goes away only once it has stopped and
    // its open handles are closed, so this is reported as a result and not thrown.
    if (plat::GetLastError() == plat::ERROR_SERVICE_MARKED_FOR_DELETE) return true;
    throwLastError(u"Can't uninstall service", u"yp::UninstallService::uninstall", __LINE__);
}

void stopServices(const std::vector<std::u16string>& names, const jv::sync::WaitClock& clock) {
    for (const std::u16string& name : names) {
        try {
            const UninstallService service(name, clock);
            // A service that cannot be opened also reads as not running, so such a name is passed
            // over here without a log line.
            if (!service.isRunning()) continue;
            if (service.stop())
                jvBrxLogPrintW(kInfo, "stopServices", u"Stopped %ls", name.c_str());
            else
                jvBrxLogPrintW(kInfo, "stopServices", u"Can't stop %ls", name.c_str());
        } catch (const std::exception& e) {
            jvBrxLogPrintW(kError, "stopServices", u"stopping service '%ls' returned exception: %hs", name.c_str(),
                           e.what());
        }
    }
}

void uninstallServices(const std::vector<std::u16string>& names, bool& rebootRequired) {
    for (const std::u16string& name : names) {
        try {
            const bool marked = UninstallService(name).uninstall();
            jvBrxLogPrintW(kInfo, "uninstallServices", u"Deleted %ls, res:%d, need reboot:%d", name.c_str(),
                           static_cast<int>(marked), static_cast<int>(marked));
            rebootRequired = rebootRequired || marked;
        } catch (const std::exception& e) {
            jvBrxLogPrintW(kError, "uninstallServices", u"uninstalling service '%ls' returned exception: %hs",
                           name.c_str(), e.what());
        }
    }
}

}  // namespace yp
