/*
 * Keeps a path as UTF-8 text with backslashes and offers path editing and file operations on it.
 * The constructors convert incoming slashes, the editing methods split and join at backslashes,
 * and the file operations pass `forwardSlashPath()` to the system. Most editing is purely textual,
 * but `cdUp` also asks the disk. Failed file operations answer false, and the reason generally
 * goes to the log.
 */
#include "common/paths/HLXFilePath.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/paths/JVFileUtil.h"
#include "common/text/HLXStringUtils.h"
#include "jvlib/jvutf8fs.h"
#include "platform/Text.h"

namespace {

std::string withBackslashes(const std::string& text) { return HLXStringUtils::replaceAll(text, "/", "\\"); }

// The stat object of the UTF-8 family, released when it goes out of scope.
struct StatHolder {
    // May be null when creation fails, so users test it first. Copying is disabled because two
    // holders would destroy the same object.
    jvutf8stat* stat = jv_utf8stat_create();
    StatHolder() = default;
    StatHolder(const StatHolder&) = delete;
    StatHolder& operator=(const StatHolder&) = delete;
    ~StatHolder() {
        if (stat) jv_utf8stat_destroy(stat);
    }
};

bool isBackslash(char16_t c) { return c == u'\\'; }

}  // namespace

// Only a backslash counts as a separator: "a" becomes "a\" and "a\" stays as it is. Empty text
// stays empty, so that an empty path does not turn into a root.
std::string ensureTrailingSeparator(const std::string& text) {
    if (text.empty() || text.back() == '\\') return text;
    return text + "\\";
}

HLXFilePath::HLXFilePath(const std::string& utf8Path) : path_(withBackslashes(utf8Path)) {}

HLXFilePath::HLXFilePath(const std::u16string& widePath) : HLXFilePath(HLXStringUtils::wideToUtf8(widePath)) {}

HLXFilePath::~HLXFilePath() = default;

std::u16string HLXFilePath::pathW() const { return HLXStringUtils::utf8ToWide(path_); }

std::string HLXFilePath::forwardSlashPath() const { return HLXStringUtils::replaceAll(path_, "\\", "/"); }

// Appends without looking at the disk: "C:\a" with "b/c" gives "C:\a\b\c". An empty part changes
// nothing, and an empty path starts from `separator()`.
HLXFilePath& HLXFilePath::cd(const std::string& part) {
    if (part.empty()) return *this;
    path_ = ensureTrailingSeparator(path_);
    if (path_.empty()) path_ = separator();
    path_ += withBackslashes(part);
    return *this;
}

bool HLXFilePath::cdUp() {
    std::vector<std::string> parts = HLXStringUtils::split(path_, "\\");
    if (parts.empty()) {
        HLXLogLine(JV::LogLevel::Warning, "HLXFilePath::cdUp") << "No path parts";
        return false;
    }
    // A trailing backslash can leave an empty last part, which must go before the real one:
    // "C:\a\b\" loses "" and then "b", giving "C:\a\".
    if (parts.back().empty()) parts.pop_back();
    if (!parts.empty()) parts.pop_back();
    const HLXFilePath parent(ensureTrailingSeparator(HLXStringUtils::join("\\", parts)));
    // The path is replaced only once the parent proves to be a directory; on failure it keeps its
    // old value.
    if (!parent.isDirectory()) return false;
    path_ = parent.path_;
    return true;
}

// Works on the text alone: "C:\a\f.txt" gives "C:\a\", and a path that already ends in a backslash
// is returned unchanged. A bare "f.txt" gives an empty path.
HLXFilePath HLXFilePath::removeFileName() const {
    if (!path_.empty() && path_.back() == '\\') return *this;
    std::vector<std::string> parts = HLXStringUtils::split(path_, "\\");
    if (parts.empty()) {
        HLXLogLine(JV::LogLevel::Warning, "HLXFilePath::removeFileName") << "No path parts";
        return *this;
    }
    parts.pop_back();
    return HLXFilePath(ensureTrailingSeparator(HLXStringUtils::join("\\", parts)));
}

bool HLXFilePath::exists() const {
    if (isDirectory()) return true;
    const int answer = jv_utf8file_exists(forwardSlashPath().c_str());
    // -1 means the check itself failed, which is logged and then treated as absent.
    if (answer == -1) {
        HLXLogLine(JV::LogLevel::Warning, "HLXFilePath::exists") << "Failed to check if file exists:" << path_;
        return false;
    }
    return answer == 1;
}

bool HLXFilePath::isDirectory() const {
    constexpr const char* tag = "HLXFilePath::isDirectory";
    StatHolder holder;
    if (!holder.stat) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to create stat context";
        return false;
    }
    const int ret = jv_utf8stat_lstat(holder.stat, forwardSlashPath().c_str());
    if (ret != 0) {
        // Logged at Verbose only, because `exists` also comes through here for paths that are not
        // there.
        HLXLogLine(JV::LogLevel::Verbose, tag) << "Failed to stat, ret:" << ret;
        return false;
    }
    const int answer = jv_utf8stat_is_directory(holder.stat);
    if (answer == -1) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to check if is directory:" << path_;
        return false;
    }
    return answer == 1;
}

// Compares in upper case, so "C:\Data" is a prefix of "c:\data\x". It is not one of "C:\DataOld",
// where the character after the match is "O".
bool HLXFilePath::isPrefixOf(const HLXFilePath& other) const {
    const std::u16string mine = plat::upcase16(pathW());
    const std::u16string theirs = plat::upcase16(other.pathW());
    if (theirs.size() < mine.size() || theirs.compare(0, mine.size(), mine) != 0) return false;
    // Whole parts only: the match must end at a separator or at the end of the other path.
    if (theirs.size() == mine.size()) return true;
    // A prefix ending in a backslash has already matched a whole part; the next character belongs
    // to the following name.
    if (!mine.empty() && isBackslash(mine.back())) return true;
    // The index is in range, since the other path is longer at this point. An empty prefix gets
    // here too and matches only a path that starts with a backslash.
    return isBackslash(theirs[mine.size()]);
}

// An existing directory counts as success without a create call; an empty path is refused.
bool HLXFilePath::mkpath() const {
    if (path_.empty()) return false;
    if (exists() && isDirectory()) return true;
    const jv_error answer = jv_utf8mkdir_recursive(forwardSlashPath().c_str());
    if (answer == 0) return true;
    HLXLogLine(JV::LogLevel::Warning, "HLXFilePath::mkpath")
        << "Failed to create dir:" << path_ << ", err:" << static_cast<int>(answer);
    return false;
}

bool HLXFilePath::deleteFile() const {
    if (path_.empty()) return false;
    const int answer = jv_utf8deletefile(forwardSlashPath().c_str());
    if (answer == 0) return true;
    HLXLogLine(JV::LogLevel::Warning, "HLXFilePath::deleteFile")
        << "Failed to delete file:" << path_ << ", err:" << answer;
    return false;
}

// `copyContent` supplies `reason` for the log entry when it fails.
bool HLXFilePath::copyFile(const HLXFilePath& target) const {
    if (path_.empty() || target.path_.empty()) return false;
    std::string reason;
    if (JVFileUtil::copyContent(forwardSlashPath(), target.forwardSlashPath(), reason)) return true;
    HLXLogLine(JV::LogLevel::Warning, "HLXFilePath::copyFile")
        << "Failed to copy file:" << path_ << ", to:" << target.path_ << ", ex:" << reason;
    return false;
}

bool HLXFilePath::setPermission(bool readable, bool writable) const {
    constexpr const char* tag = "HLXFilePath::setPermission";
    if (path_.empty()) return false;
    if (!exists()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "File does not exist, cannot set permission";
        return false;
    }
    // A request for neither right is refused and leaves the mode alone.
    if (!readable && !writable) return false;
    const std::string native = forwardSlashPath();
    struct stat info {};
    int result = ::stat(native.c_str(), &info);
    if (result == 0) {
        // The mask drops the file type bits and keeps the permission bits. Read permission is only
        // ever added: `readable` false removes nothing. With both flags set 0444 becomes 0644;
        // readable but not writable turns 0664 into 0444.
        mode_t mode = info.st_mode & 07777;
        if (readable) mode |= S_IRUSR;
        // Windows' read-only attribute: without it the owner may write; with it nobody may.
        mode = writable ? (mode | S_IWUSR) : (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
        result = ::chmod(native.c_str(), mode);
    }
    // Reports a failed `stat` as well as a failed `chmod`, since the second is skipped when the
    // first fails.
    if (result != 0) {
        HLXLogLine(JV::LogLevel::Warning, tag)
            << "Failed to change permissions for file:" << path_ << ", err:" << errno;
        return false;
    }
    return true;
}
