#include "brx_diagnostics/jvdiag/tasks/TaskCollect.h"

#include <ctime>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/PrivateKeyCheck.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/tasks/FolderSearch.h"
#include "brx_diagnostics/jvdiag/tasks/TaskOptions.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/KernelObjects.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

constexpr unsigned long kMaxAgeDays = 1000;
constexpr unsigned long kMaxSizeKib = 10000;
constexpr long long kSecondsPerDay = 86400;

}  // namespace

bool TaskCollect::Configure(const std::vector<std::u16string>& arguments) {
    if (arguments.size() < 2) return false;
    if (!configureOptions({arguments.begin() + 2, arguments.end()})) return false;
    setPaths(arguments[0], arguments[1]);
    setConfigured(true);
    return true;
}

bool TaskCollect::configureOptions(const std::vector<std::u16string>& options) {
    bool recursive = false;
    unsigned long maxAge = 0;
    unsigned long maxSize = 0;
    for (const std::u16string& word : options) {
        const TaskOption option = parseTaskOption(word);
        if (option.name == u"RECURSIVE") {
            recursive = true;
        } else if (option.name == u"MAXAGE") {
            if (!parseBoundedNumber(option.value, 1, kMaxAgeDays, maxAge)) return false;
        } else if (option.name == u"MAXSIZE") {
            if (!parseBoundedNumber(option.value, 1, kMaxSizeKib, maxSize)) return false;
        } else {
            return false;
        }
    }
    recursive_ = recursive;
    maxAgeDays_ = maxAge;
    maxSizeKib_ = maxSize;
    return true;
}

void TaskCollect::setPaths(std::u16string pattern, std::u16string archiveName) {
    pattern_ = std::move(pattern);
    archiveName_ = std::move(archiveName);
}

bool TaskCollect::archiveNameIsFolder() const { return !archiveName_.empty() && archiveName_.back() == u'\\'; }

bool TaskCollect::Process() {
    if (recursive_ && !archiveNameIsFolder()) {
        jvBrxLogPrintA(1, "TaskCollect::Process", "Can't collect recursively to file '%s'", plat::toUtf8(archiveName_).c_str());
        return false;
    }
    if (!pattern_.empty() && pattern_.back() == u'/' && pattern_.size() > 1) pattern_.pop_back();
    if (!archiveName_.empty() && archiveName_.front() == u'\\') archiveName_.erase(0, 1);

    const std::size_t star = pattern_.find(u'*');
    if (star != std::u16string::npos) {
        if (!archiveNameIsFolder()) {
            jvBrxLogPrintA(1, "TaskCollect::Process", "Can't collect with a wildcard to a file '%s'",
                           plat::toUtf8(archiveName_).c_str());
            return false;
        }
        const std::size_t slash = pattern_.rfind(u'/', star);
        if (slash == std::u16string::npos) {
            jvBrxLogPrintA(1, "TaskCollect::Process", "Failed to split pattern '%s'", plat::toUtf8(pattern_).c_str());
            return false;
        }
        // The root folder is the empty text before a leading slash.
        const std::u16string base = slash == 0 ? u"/" : pattern_.substr(0, slash);
        components_ = splitString(pattern_.substr(slash + 1), u'/');
        walk(0, base, u"");
        return true;
    }
    struct stat data {};
    if (::lstat(plat::toUtf8(pattern_).c_str(), &data) != 0) return false;
    if (S_ISLNK(data.st_mode)) {
        jvBrxLogPrintA(5, "TaskCollect::Process", "'%s': a link, not collected", plat::toUtf8(pattern_).c_str());
        return false;
    }
    collectEntry(pattern_, u"", data);
    return true;
}

void TaskCollect::walk(std::size_t depth, const std::u16string& folder, const std::u16string& relativeName) {
    if (stopRequested()) return;
    const std::size_t last = components_.size() - 1;
    for (const FoundEntry& entry : searchFolder(folder, components_[depth])) {
        if (entry.link) continue;
        const std::u16string source = joinPath(folder, entry.name);
        if (entry.folder) {
            if (depth == last) collectEntry(source, joinPath(relativeName, entry.name), entry.data);
            else walk(depth + 1, source, joinPath(relativeName, entry.name));
        } else if (depth == last) {
            collectEntry(source, relativeName, entry.data);
        }
    }
}

void TaskCollect::collectEntry(const std::u16string& source, const std::u16string& relativeName,
                               const struct stat& data) {
    if (stopRequested()) return;
    if (S_ISDIR(data.st_mode)) {
        if (!recursive_) return;
        for (const FoundEntry& entry : searchFolder(source, u"*")) {
            if (entry.link) continue;
            const std::u16string path = joinPath(source, entry.name);
            const std::u16string name = joinPath(relativeName, entry.name);
            if (entry.folder) collectEntry(path, name, entry.data);
            else TryCollectFile(path, name, entry.data);
        }
        return;
    }
    std::u16string folder, name;
    if (!splitPath(source, folder, name)) name = source;
    TryCollectFile(source, joinPath(relativeName, name), data);
}

void TaskCollect::TryCollectFile(const std::u16string& source, const std::u16string& relativeName,
                                 const struct stat& data) {
    if (!S_ISREG(data.st_mode)) return;
    const std::string path = plat::toUtf8(source);
    if (maxSizeKib_ != 0) {
        const unsigned long long kib = static_cast<unsigned long long>(data.st_size) / 1024;
        if (kib > maxSizeKib_) {
            jvBrxLogPrintA(5, "TaskCollect::TryCollectFile", "'%s': too large: %llukB", path.c_str(), kib);
            return;
        }
    }
    if (maxAgeDays_ != 0) {
        const long long seconds = static_cast<long long>(::time(nullptr)) - data.st_mtime;
        const unsigned long long days = seconds > 0 ? static_cast<unsigned long long>(seconds / kSecondsPerDay) : 0;
        if (days > maxAgeDays_) {
            jvBrxLogPrintA(5, "TaskCollect::TryCollectFile", "'%s': too old: %llud", path.c_str(), days);
            return;
        }
    }
    if (contentCheck_ && !contentCheck_->Match(source)) {
        jvBrxLogPrintA(5, "TaskCollect::TryCollectFile", "'%s': didn't match by special check", path.c_str());
        return;
    }
    if (holdsPrivateKey(source)) {
        jvBrxLogPrintA(2, "TaskCollect::TryCollectFile", "'%s': holds a private key, withheld", path.c_str());
        return;
    }
    const std::u16string archiveName =
        archiveNameIsFolder() ? joinPath(archiveName_.substr(0, archiveName_.size() - 1), relativeName) : archiveName_;
    CollectFile(source, archiveName);
}

}  // namespace jvdiag
