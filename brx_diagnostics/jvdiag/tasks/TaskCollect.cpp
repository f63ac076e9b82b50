/*
 * Resolves a pattern to files and puts a checked copy of each into the archive. Configure stores
 * the paths and filters, and Process either splits a wildcard pattern for walk or opens the parent
 * of a plain path. walk matches one pattern component per folder level, collectFolder takes whole
 * trees, and both end in TryCollectFile. That method filters on the open file, copies it, checks
 * the copy's content and hands it on. Open descriptors are passed down alongside the text paths,
 * which serve logs and names.
 */
#include "brx_diagnostics/jvdiag/tasks/TaskCollect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/engine/TaskManager.h"
#include "brx_diagnostics/jvdiag/system/PrivateKeyCheck.h"
#include "brx_diagnostics/jvdiag/system/SafeOpen.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/tasks/FolderSearch.h"
#include "brx_diagnostics/jvdiag/tasks/TaskOptions.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/KernelObjects.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

// These two are the largest values the options accept, not defaults: without an option its limit
// stays 0, which switches the filter off.
constexpr unsigned long kMaxAgeDays = 1000;
constexpr unsigned long kMaxSizeKib = 10000;
constexpr long long kSecondsPerDay = 86400;
// 0x20000 is 131072 bytes, or 128 KiB, per read.
constexpr std::size_t kCopyChunk = 0x20000;

}  // namespace

bool TaskCollect::Configure(const std::vector<std::u16string>& arguments) {
    if (arguments.size() < 2) return false;
    // Options are checked before the paths are stored, so a bad option leaves the old paths in
    // place.
    if (!configureOptions({arguments.begin() + 2, arguments.end()})) return false;
    setPaths(arguments[0], arguments[1]);
    setConfigured(true);
    return true;
}

// Values are gathered in locals and stored only after the last word passes, so a refused list
// changes no member. A repeated option takes its last value.
bool TaskCollect::configureOptions(const std::vector<std::u16string>& options) {
    bool recursive = false;
    unsigned long maxAge = 0;
    unsigned long maxSize = 0;
    for (const std::u16string& word : options) {
        const TaskOption option = parseTaskOption(word);
        if (option.name == u"RECURSIVE") {
            recursive = true;
        } else if (option.name == u"MAXAGE") {
            // The lower bound of 1 keeps 0 free to mean "no limit" in TryCollectFile.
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

// Trims pattern_ and archiveName_ in place before use. A true result means the search was carried
// out, not that a file was collected: filters and unreadable entries further down don't change it.
bool TaskCollect::Process() {
    // A recursive run can reach many files, and a single archive file name could not hold them
    // apart.
    if (recursive_ && !archiveNameIsFolder()) {
        jvBrxLogPrintA(1, "TaskCollect::Process", "Can't collect recursively to file '%s'", plat::toUtf8(archiveName_).c_str());
        return false;
    }
    // One trailing slash is dropped, but a pattern of just "/" is kept, since removing it would
    // lose the root.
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
        const UniqueFd folder(openFolderSafely(plat::toUtf8(base)));
        // If the base folder can't be opened, nothing is collected and the task still succeeds,
        // unlike the plain path below, which fails.
        if (folder.valid()) walk(0, folder.get(), base, u"");
        return true;
    }
    // Only whole paths: a relative one would depend on where the program was started.
    const std::size_t cut = pattern_.rfind(u'/');
    if (cut == std::u16string::npos || pattern_.front() != u'/') return false;
    // For "/etc" the cut is at 0, so the parent has to be spelled out as "/" instead of an empty
    // text.
    const std::u16string parent = cut == 0 ? u"/" : pattern_.substr(0, cut);
    const std::u16string name = pattern_.substr(cut + 1);
    const UniqueFd folder(openFolderSafely(plat::toUtf8(parent)));
    if (!folder.valid()) return false;
    // The name is empty for the pattern "/": the root has no entry in a parent to look up, so it
    // is collected directly.
    if (name.empty()) {
        collectFolder(folder.get(), pattern_, u"");
        return true;
    }
    struct stat data {};
    // Without AT_SYMLINK_NOFOLLOW the status would describe the link's target and the link test
    // below could never match.
    if (::fstatat(folder.get(), plat::toUtf8(name).c_str(), &data, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(data.st_mode)) {
        jvBrxLogPrintA(5, "TaskCollect::Process", "'%s': a link, not collected", plat::toUtf8(pattern_).c_str());
        return false;
    }
    if (S_ISDIR(data.st_mode)) {
        const UniqueFd inner(openChildFolder(folder.get(), plat::toUtf8(name)));
        if (inner.valid()) collectFolder(inner.get(), pattern_, u"");
        return true;
    }
    // The bare name serves as the relative name, so in an archive folder the file keeps its own
    // name.
    TryCollectFile(folder.get(), plat::toUtf8(name), pattern_, name);
    return true;
}

// depth is the index in components_ matched against this folder's entries, and must be below its
// size. With "*" and "a*.txt", depth 0 enters each subfolder and ignores files, and depth 1
// collects the files that match. relativeName grows from the base folder, so equal names from
// different subfolders stay apart.
void TaskCollect::walk(std::size_t depth, int folder, const std::u16string& path, const std::u16string& relativeName) {
    if (stopRequested()) return;
    const std::size_t last = components_.size() - 1;
    for (const FoundEntry& entry : searchFolderAt(folder, components_[depth])) {
        if (entry.link) continue;
        const std::u16string source = joinPath(path, entry.name);
        const std::string native = plat::toUtf8(entry.name);
        if (entry.folder) {
            // Opened without following: a folder swapped for a link since the search is left out.
            const UniqueFd inner(openChildFolder(folder, native));
            if (!inner.valid()) continue;
            // A folder matching the last component is collected as a tree, which does nothing
            // unless the task is recursive.
            if (depth == last) collectFolder(inner.get(), source, joinPath(relativeName, entry.name));
            else walk(depth + 1, inner.get(), source, joinPath(relativeName, entry.name));
        } else if (depth == last) {
            TryCollectFile(folder, native, source, joinPath(relativeName, entry.name));
        }
    }
}

void TaskCollect::collectFolder(int folder, const std::u16string& path, const std::u16string& relativeName) {
    // The recursion test sits here, so callers may pass any folder without checking recursive_
    // themselves.
    if (stopRequested() || !recursive_) return;
    for (const FoundEntry& entry : searchFolderAt(folder, u"*")) {
        if (entry.link) continue;
        const std::u16string source = joinPath(path, entry.name);
        const std::u16string name = joinPath(relativeName, entry.name);
        const std::string native = plat::toUtf8(entry.name);
        if (entry.folder) {
            const UniqueFd inner(openChildFolder(folder, native));
            if (inner.valid()) collectFolder(inner.get(), source, name);
        } else if (endsWith(entry.name, u".lock", true)) {
            // The logging library's cross-process lock records: binary, nothing for a reader.
            jvBrxLogPrintA(5, "TaskCollect::collectFolder", "'%s': a lock file, not collected",
                           plat::toUtf8(source).c_str());
        } else {
            TryCollectFile(folder, native, source, name);
        }
    }
}

// The cheap tests on size and age come first, then the copy, then the content checks. The
// descriptor used for fstat is the one copied from, so a name changed in between can't bring in
// another file.
void TaskCollect::TryCollectFile(int folder, const std::string& name, const std::u16string& source,
                                 const std::u16string& relativeName) {
    if (stopRequested()) return;
    const std::string path = plat::toUtf8(source);
    const UniqueFd file(openChildFile(folder, name));
    struct stat data {};
    if (!file.valid() || ::fstat(file.get(), &data) != 0) return;
    if (maxSizeKib_ != 0) {
        // The division rounds down, so MAXSIZE=10 still takes 11263 bytes (10 KiB) and refuses
        // 11264 (11 KiB).
        const unsigned long long kib = static_cast<unsigned long long>(data.st_size) / 1024;
        if (kib > maxSizeKib_) {
            jvBrxLogPrintA(5, "TaskCollect::TryCollectFile", "'%s': too large: %llukB", path.c_str(), kib);
            return;
        }
    }
    if (maxAgeDays_ != 0) {
        const long long seconds = static_cast<long long>(::time(nullptr)) - data.st_mtime;
        // Age counts whole days: with MAXAGE=1, 172799 seconds give 1 and pass, 172800 give 2 and
        // fail. A modification time in the future counts as 0 days.
        const unsigned long long days = seconds > 0 ? static_cast<unsigned long long>(seconds / kSecondsPerDay) : 0;
        if (days > maxAgeDays_) {
            jvBrxLogPrintA(5, "TaskCollect::TryCollectFile", "'%s': too old: %llud", path.c_str(), days);
            return;
        }
    }
    const std::u16string copy = copyToWorkingFolder(file.get(), path, data);
    if (copy.empty()) return;
    // The checks read the copy: what they pass is what the archive gets.
    bool keep = true;
    // contentCheck_ is null unless a derived task sets it, and then only the private key check
    // applies.
    if (contentCheck_ && !contentCheck_->Match(copy)) {
        jvBrxLogPrintA(5, "TaskCollect::TryCollectFile", "'%s': didn't match by special check", path.c_str());
        keep = false;
    } else if (holdsPrivateKey(copy)) {
        jvBrxLogPrintA(2, "TaskCollect::TryCollectFile", "'%s': holds a private key, withheld", path.c_str());
        keep = false;
    }
    // A rejected copy is deleted here, or it would stay behind in the working folder.
    if (!keep) {
        ::unlink(plat::toUtf8(copy).c_str());
        return;
    }
    // With the archive name "logs\" the backslash is cut and "logs" is joined with the relative
    // name. Any other archive name is used as it stands.
    CollectCopy(copy, source,
                archiveNameIsFolder() ? joinPath(archiveName_.substr(0, archiveName_.size() - 1), relativeName)
                                      : archiveName_);
}

// Returns the path of the copy, or an empty text on failure, after removing a partly written file.
// source is read from its current position, so the caller must not have read from it before.
std::u16string TaskCollect::copyToWorkingFolder(int source, const std::string& name, const struct stat& status) {
    char leaf[96];
    // The task's id and a counter raised on every call keep names apart: the first copy of task 3
    // is jvdiag_copy_3_1.tmp.
    std::snprintf(leaf, sizeof leaf, "jvdiag_copy_%zu_%u.tmp", id(), ++copies_);
    const std::u16string copy = joinPath(manager() ? manager()->GetWorkingDirectory() : std::u16string(), plat::toUtf16(leaf));
    const std::string target = plat::toUtf8(copy);
    // O_EXCL makes the open fail if the name already exists, even as a link, so no existing file
    // is overwritten. Mode 0600 limits the copy to its owner, whatever the original allowed.
    const UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) {
        jvBrxLogPrintA(2, "TaskCollect::copyToWorkingFolder", "Failed to open '%s': %d", target.c_str(), errno);
        return {};
    }
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        // A read interrupted by a signal has moved no data and is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            jvBrxLogPrintA(3, "TaskCollect::copyToWorkingFolder", "Failed to read '%s': %d", name.c_str(), errno);
            ::unlink(target.c_str());
            return {};
        }
        if (got == 0) break;
        // write may take fewer bytes than offered, so the rest is offered again from done onwards.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            // A result of 0 is treated as a failure, as retrying could loop forever. It sets no
            // errno, so ENOSPC is logged in its place.
            if (put <= 0) {
                jvBrxLogPrintA(2, "TaskCollect::copyToWorkingFolder", "Failed to copy '%s': %d", name.c_str(),
                               put < 0 ? errno : ENOSPC);
                ::unlink(target.c_str());
                return {};
            }
            done += put;
        }
    }
    // The archive entry carries the original's time.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(out.get(), times);
    return copy;
}

}  // namespace jvdiag
