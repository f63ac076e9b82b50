/*
 * Writes a CSV listing of the files and folders a pattern reaches. Process splits the pattern into
 * components_, opens the first as the base folder, and has listLevel match one further component
 * per folder level. Each match becomes a line through writeEntry, which calls the small text
 * helpers for its columns. The output is committed even when the base folder can't be opened, and
 * then holds just the heading.
 */
#include "brx_diagnostics/jvdiag/tasks/TaskList.h"

#include <fcntl.h>

#include <ctime>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/SafeOpen.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/tasks/FileSecurityText.h"
#include "brx_diagnostics/jvdiag/tasks/FolderSearch.h"
#include "brx_diagnostics/jvdiag/tasks/TaskOptions.h"
#include "platform/FileVersion.h"
#include "platform/KernelObjects.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

// Hidden is judged by a leading dot and read-only by the owner's missing write bit, so a folder
// ".cache" without that bit gives "D:HR".
std::string attributesText(const FoundEntry& entry) {
    std::string text = entry.folder ? "D:" : "F:";
    if (!entry.name.empty() && entry.name[0] == u'.') text += 'H';
    if ((entry.data.st_mode & S_IWUSR) == 0) text += 'R';
    return text;
}

std::string timeText(time_t seconds) {
    struct tm utc {};
    // gmtime_r returns null when the year doesn't fit its field, and the column then stays empty.
    if (!::gmtime_r(&seconds, &utc)) return {};
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so time 0 becomes 1970-01-01T00:00:00Z.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

bool carriesVersion(const std::u16string& path) {
    return endsWith(path, u".dll", true) || endsWith(path, u".exe", true) || endsWith(path, u".sys", true);
}

// Reads the fixed version block of a file. Each failing step gives an empty text, so a file
// without version data still gets its line.
std::string versionText(const std::u16string& path) {
    plat::DWORD handle = 0;
    const plat::DWORD size = plat::GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return {};
    std::vector<unsigned char> block(size);
    if (!plat::GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return {};
    void* fixed = nullptr;
    plat::UINT length = 0;
    // The query for "\" yields the fixed block, and its length is checked before the cast so that
    // no field is read past the end.
    if (!plat::VerQueryValueW(block.data(), u"\\", &fixed, &length) || length < sizeof(plat::VS_FIXEDFILEINFO))
        return {};
    const auto* info = static_cast<const plat::VS_FIXEDFILEINFO*>(fixed);
    if (info->dwSignature != plat::VS_FFI_SIGNATURE) return {};
    // A version of all zeros is shown as none.
    if (info->dwFileVersionMS == 0 && info->dwFileVersionLS == 0) return {};
    char text[32];
    // Each 32-bit half packs two numbers, high word first: 0x000A0002 and 0x00030004 print as
    // 10.2.3.4.
    std::snprintf(text, sizeof text, "%hu.%hu.%hu.%hu", static_cast<unsigned short>(info->dwFileVersionMS >> 16),
                  static_cast<unsigned short>(info->dwFileVersionMS & 0xFFFF),
                  static_cast<unsigned short>(info->dwFileVersionLS >> 16),
                  static_cast<unsigned short>(info->dwFileVersionLS & 0xFFFF));
    return text;
}

}  // namespace

bool TaskList::Configure(const std::vector<std::u16string>& arguments) {
    if (arguments.size() < 2) return false;
    bool recursive = false;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        // Members are set only after this loop, so an unknown option leaves the task as it was.
        if (parseTaskOption(arguments[i]).name != u"RECURSIVE") return false;
        recursive = true;
    }
    pattern_ = arguments[0];
    archiveName_ = arguments[1];
    recursive_ = recursive;
    setConfigured(true);
    return true;
}

bool TaskList::Process() {
    std::u16string pattern = pattern_;
    if (!pattern.empty() && pattern.back() == u'/') pattern.pop_back();
    components_ = splitString(pattern, u'/');
    // components_ must not be empty: its first element is read below, and size() - 1 in listLevel
    // would wrap around.
    if (components_.empty()) components_.push_back(pattern);
    WriteLine("Path,Attributes,Size (bytes),Last modified,Version,Security Attributes");
    // An absolute pattern starts at the root, which the empty first component stands for.
    const std::u16string base = components_[0].empty() && startsWith(pattern, u"/", false) ? u"/" : components_[0];
    // Folders are entered from their parents' descriptors: a folder a user swaps for a link
    // meanwhile is never entered.
    const UniqueFd folder(base == u"/" ? openFolderSafely("/")
                                       : ::open(plat::toUtf8(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) listLevel(1, folder.get(), base);
    CommitOutput(archiveName_);
    return true;
}

// level is the index of the component to match here, starting at 1 because component 0 is the
// base. For "/var/log" the components are "", "var" and "log": level 1 matches "var" and level 2
// "log". Past the last one, reached only by RECURSIVE or a pattern of one component, "*" takes
// every entry.
void TaskList::listLevel(std::size_t level, int folder, const std::u16string& base) {
    if (stopRequested()) return;
    const std::size_t last = components_.size() - 1;
    const std::u16string name = level <= last ? components_[level] : u"*";
    for (const FoundEntry& entry : searchFolderAt(folder, name)) {
        const std::u16string path = joinPath(base, entry.name);
        // The line is written before the link test, which is why links appear in the list although
        // they are not entered.
        writeEntry(path, entry);
        if (!entry.folder || entry.link || (level >= last && !recursive_)) continue;
        const UniqueFd inner(openChildFolder(folder, plat::toUtf8(entry.name)));
        if (inner.valid()) listLevel(level + 1, inner.get(), path);
    }
}

void TaskList::writeEntry(const std::u16string& path, const FoundEntry& entry) {
    // Only names ending in .dll, .exe or .sys are opened for a version, which spares reading every
    // other file.
    const std::string version = !entry.folder && carriesVersion(path) ? versionText(path) : std::string();
    // The path is quoted because it may hold commas, which would shift the columns. The order must
    // match the heading written in Process.
    WriteLine("\"%s\",%s,%llu,%s,%s,%s", plat::toUtf8(path).c_str(), attributesText(entry).c_str(),
              static_cast<unsigned long long>(entry.data.st_size), timeText(entry.data.st_mtime).c_str(),
              version.c_str(), securityText(entry.data).c_str());
}

}  // namespace jvdiag
