/*
 * Rewrites the system's list of file operations scheduled for the next boot without the entries
 * that touch one folder. The public function checks the folder's form, opens the key and hands it
 * to filterList, which reads the whole value, splits it with nextString into source and target
 * pairs and copies the pairs to keep into a new list. The value is written back only when at least
 * one pair was dropped, so a failed read leaves the list as it was.
 */
#include "newInstaller/installer/PendingFileOperations.h"

#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace {

constexpr const char* kPendingFileOperationsTag = "removePendingFileOperationsInFolder";
constexpr const char16_t* kSessionManager = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char16_t* kValue = u"PendingFileRenameOperations";

// The next string from `at`, stopping at the data's end when its NUL is missing.
std::u16string nextString(const std::vector<char16_t>& data, std::size_t& at) {
    const std::size_t start = at;
    while (at < data.size() && data[at] != u'\0') ++at;
    std::u16string text(data.begin() + static_cast<std::ptrdiff_t>(start), data.begin() + static_cast<std::ptrdiff_t>(at));
    // Stepping over the NUL puts the next call at the following string; two NULs in a row
    // therefore give an empty string.
    if (at < data.size()) ++at;
    return text;
}

void filterList(plat::HKEY key, const std::u16string& folder) {
    const std::u16string native = u"\\??\\" + folder.substr(0, folder.size() - 1);
    plat::DWORD type = 0;
    plat::DWORD size = 0;
    // With no buffer the call reports only the type and the size in bytes.
    if (plat::RegQueryValueExW(key, kValue, nullptr, &type, nullptr, &size) != plat::ERROR_SUCCESS) {
        jvBrxLogPrintW(kDebug, kPendingFileOperationsTag, u"Couldn't read %ls value", kValue);
        return;
    }
    if (type != plat::REG_MULTI_SZ) {
        jvBrxLogPrintW(kError, kPendingFileOperationsTag, u"wrong type");
        return;
    }
    if (size == 0) {
        jvBrxLogPrintW(kDebug, kPendingFileOperationsTag, u"data was empty");
        return;
    }
    std::vector<char16_t> data(size / sizeof(char16_t));
    plat::DWORD read = static_cast<plat::DWORD>(data.size() * sizeof(char16_t));
    const plat::LONG result =
        plat::RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<plat::BYTE*>(data.data()), &read);
    // A value that grew after the size query no longer fits the buffer and ends here, with the
    // list untouched.
    if (result != plat::ERROR_SUCCESS) {
        jvBrxLogPrintW(kError, kPendingFileOperationsTag, u"RegQueryValueEx failed %d", static_cast<int>(result));
        return;
    }
    data.resize(read / sizeof(char16_t));
    // The list ends with an empty string; a list without its final NUL ends at the data's end.
    std::vector<char16_t> kept;
    bool matched = false;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::u16string source = nextString(data, at);
        // Only an empty source ends the list. An empty target is ordinary: it means the source is
        // to be deleted, not renamed.
        if (source.empty()) break;
        const std::u16string target = nextString(data, at);
        const bool match = source.find(folder) != std::u16string::npos ||
                           target.find(folder) != std::u16string::npos || source == native || target == native;
        if (match) {
            matched = true;
            jvBrxLogPrintW(kDebug, kPendingFileOperationsTag, u"found match, skipping lines: [%ls,%ls]", source.c_str(), target.c_str());
            continue;
        }
        jvBrxLogPrintW(kDebug, kPendingFileOperationsTag, u"didn't match, copy to buffer [%ls,%ls]", source.c_str(), target.c_str());
        kept.insert(kept.end(), source.begin(), source.end());
        kept.push_back(u'\0');
        kept.insert(kept.end(), target.begin(), target.end());
        kept.push_back(u'\0');
    }
    if (!matched) return;
    // The closing empty string of the list. A kept source "a" with an empty target gives "a" and
    // three NULs, 8 bytes; if every pair was dropped, a single NUL is written.
    kept.push_back(u'\0');
    const plat::LONG written =
        plat::RegSetValueExW(key, kValue, 0, plat::REG_MULTI_SZ, reinterpret_cast<const plat::BYTE*>(kept.data()),
                             static_cast<plat::DWORD>(kept.size() * sizeof(char16_t)));
    if (written != plat::ERROR_SUCCESS)
        jvBrxLogPrintW(kError, kPendingFileOperationsTag, u"RegSetValueEx failed %ls, err:%d", kValue, static_cast<int>(written));
}

}  // namespace

void removePendingFileOperationsInFolder(const std::u16string& folder) {
    // filterList cuts the last character unchecked and relies on the slash to tell the folder from
    // longer names beginning alike.
    if (folder.empty() || folder.back() != u'/') {
        jvBrxLogPrintW(kError, kPendingFileOperationsTag, u"empty path or invalid format");
        return;
    }
    jvBrxLogPrintW(kDebug, kPendingFileOperationsTag, u"%ls", folder.c_str());
    plat::HKEY key = nullptr;
    const plat::LONG opened =
        plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kSessionManager, 0, plat::KEY_ALL_ACCESS, &key);
    // A root where nothing was ever scheduled has no such key: nothing pending, no error.
    if (opened == plat::ERROR_FILE_NOT_FOUND) {
        jvBrxLogPrintW(kDebug, kPendingFileOperationsTag, u"No pending operations ([%ls] absent)", kSessionManager);
        return;
    }
    if (opened != plat::ERROR_SUCCESS) {
        jvBrxLogPrintW(kError, kPendingFileOperationsTag, u"RegOpenKeyEx failed to open [%ls], error code: [%d]", kSessionManager,
                       static_cast<int>(opened));
        return;
    }
    // filterList has several early returns, so the key is closed here, after any of them.
    filterList(key, folder);
    plat::RegCloseKey(key);
}
