/*
 * Wraps a named system mutex whose name is derived from the path of the file it guards, so whoever
 * opens the same path meets the same mutex. Initialize has to succeed before TryLock can; each
 * successful TryLock needs one Unlock on the same thread.
 */
#include "BRX_Datapipeline/CacheMutex.h"

#include "BRX_Datapipeline/DpLog.h"
#include "BRX_Datapipeline/JsonText.h"
#include "common/logging/JvBrxLogFile.h"
#include "platform/KernelObjects.h"

namespace Datapipeline {
namespace {

const char16_t kMutexSddl[] =
    u"D:(D;OICI;GA;;;AN)(A;OICI;GA;;;BA)(A;OICI;GA;;;LA)(A;OICI;GA;;;SY)(A;OICI;GRGWGX;;;AU)"
    u"(A;OICI;GRGWGX;;;BU)(A;OICI;GRGWGX;;;BG)";

}  // namespace

std::u16string cacheMutexName(const std::u16string& cachePath) {
    std::u16string name = u"Global\\JvBrxDatapipeline_";
    // A backslash separates the namespace prefix from the name and may not occur again: `C:\a/b`
    // ends the name as `C:_a_b`.
    for (char16_t c : cachePath) name.push_back(c == u'\\' || c == u'/' ? u'_' : c);
    return name;
}

CacheMutex::~CacheMutex() {
    if (handle_) {
        plat::ReleaseMutex(handle_);  // only succeeds when this thread still holds it
        plat::CloseHandle(handle_);
    }
}

bool CacheMutex::Initialize(const std::u16string& name) {
    const auto security = JvBrxLogging::SecurityAttributes::fromSddl(kMutexSddl);
    handle_ = plat::CreateMutexW(security ? security->get() : nullptr, plat::FALSE, name.c_str());
    // An existing mutex may refuse the full access that creating asks for; SYNCHRONIZE is enough
    // to wait on it.
    if (!handle_ && plat::GetLastError() == plat::ERROR_ACCESS_DENIED)
        handle_ = plat::OpenMutexW(plat::SYNCHRONIZE, plat::FALSE, name.c_str());
    if (!handle_) {
        log(2, "Datapipeline::JsonArrayCache::Mutex::Initialize", "Failed to open mutex '%s': Win32 error: %lu",
            toUtf8(name.c_str()).c_str(), static_cast<unsigned long>(plat::GetLastError()));
        return false;
    }
    return true;
}

bool CacheMutex::TryLock(plat::DWORD milliseconds) {
    if (!handle_) return false;
    const plat::DWORD result = plat::WaitForSingleObject(handle_, milliseconds);
    // An abandoned mutex is owned by this thread after the wait, so reporting failure would leave
    // it locked with nobody to unlock it.
    if (result == plat::WAIT_OBJECT_0 || result == plat::WAIT_ABANDONED) return true;
    log(2, "Datapipeline::JsonArrayCache::Mutex::TryLock", "Failed to acquire cache mutex");
    return false;
}

void CacheMutex::Unlock() {
    if (handle_) plat::ReleaseMutex(handle_);
}

}  // namespace Datapipeline
