/*
 * Replaces the product's desktop and start menu shortcuts, which are written as Desktop Entry
 * files. UpdateShortcuts first removes what the registry's ProductName points to, then creates the
 * start menu folder and one entry for each shortcut that has a target. Folder and file names pass
 * through MakePath, and Create turns the fields into text that writeEntryFile puts in place by a
 * rename. ProductName must still hold the earlier name when the removal runs, and AppPath must
 * already be recorded, because it becomes the working folder of the new entries.
 */
#include "newInstaller/install-common/ShortcutCreator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/Folders.h"
#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "platform/KnownFolders.h"
#include "platform/RebootOps.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/WinTypes.h"

namespace {

constexpr int kCommonDesktopKind = 1;
// Holds both values used here: ProductName for the removal and AppPath for the creation.
constexpr const char16_t* kProductKey = u"SOFTWARE\\Corvalt\\Velmora";
// Names the link both when it is created and when it is removed, so after a change here links made
// under the former name are no longer found.
constexpr const char16_t* kSupportToolName = u"Support Tool";

// The pointer is good only as long as the string is. A temporary passed inside a log call lives
// until that call returns.
const char16_t* text(const std::u16string& s) { return s.c_str(); }

std::u16string ending() { return kShortcutExtension; }

// Both kinds count, so a name such as "Corvalt\Velmora" is seen as two levels.
bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The part after the last separator.
std::u16string lastLevel(const std::u16string& path) {
    const std::size_t cut = path.find_last_of(u"/\\");
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

// Splits at "/" only, unlike lastLevel: "/opt/v/app" gives "/opt/v", and a path without a slash
// gives an empty string.
std::u16string folderOf(const std::u16string& path) {
    const std::size_t cut = path.rfind(u'/');
    return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

// An entry is made of lines, so a line feed inside a value would start a new key of its own. Tabs
// are refused too.
bool hasControlCharacter(const std::u16string& value) {
    for (char16_t c : value)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A string value as the specification escapes it.
std::string escapedValue(const std::u16string& value) {
    // Only the backslash needs escaping here, as DesktopEntryText has already refused line feeds
    // and other control characters. Working on UTF-8 bytes is fine, because no byte of a
    // multi-byte character equals a backslash.
    std::string out;
    for (char c : plat::toUtf8(value)) {
        if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// One Exec argument: quoted, with the characters that stay special inside quotes escaped,
// then escaped again as a string value; a percent sign doubled (field codes).
std::string execArgument(const std::u16string& argument) {
    // Two passes: a$b becomes "a\$b" and then "a\\$b", while a\b becomes "a\\b" and then "a\\\\b".
    // A percent sign is only doubled, so 50% ends as "50%%".
    std::string quoted = "\"";
    for (char c : plat::toUtf8(argument)) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// Written beside the final file and renamed over it, so a reader never sees half an entry.
bool writeEntryFile(const std::u16string& path, const std::string& content) {
    const std::string native = plat::toUtf8(path);
    // The temporary name lies in the same folder, and so normally on the same file system, which
    // the rename below needs.
    const std::string temporary = native + ".new";
    // A leftover temporary file is emptied and used again, but a symbolic link under that name
    // makes the open fail instead of being followed.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        jvBrxLogPrintW(kError, "`anonymous-namespace'::SaveShortcut", u"Save failed: 0x%08x",
                       plat::HRESULT_FROM_WIN32(plat::win32ErrorFromErrno(errno)));
        return false;
    }
    std::size_t done = 0;
    // The mode given to open is cut by the umask and ignored for a file that already exists, so it
    // is set again to let every user read the entry.
    bool written = ::fchmod(fd, 0644) == 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`. Any error, an
    // interrupted call included, ends it as a failure.
    while (written && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) written = false;
        else done += static_cast<std::size_t>(n);
    }
    // fsync stands first so that it runs even after a failed write. The content has to reach the
    // disk before the rename makes it visible under the final name.
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), native.c_str()) != 0) {
        // Saved before unlink can overwrite it. On this path an earlier entry under the final name
        // stays as it was.
        const int error = errno;
        ::unlink(temporary.c_str());
        jvBrxLogPrintW(kError, "`anonymous-namespace'::SaveShortcut", u"Save failed: 0x%08x",
                       plat::HRESULT_FROM_WIN32(plat::win32ErrorFromErrno(error)));
        return false;
    }
    return true;
}

// One shortcut to create. `fileName` already carries the ending, an empty `target` skips the row,
// and an empty `modelId` leaves the window class out of the entry.
struct ShortcutRow {
    bool onDesktop;
    std::u16string fileName;
    std::u16string target;
    std::u16string modelId;
    bool noPinOnInstall;
};

}  // namespace

// A missing value and an empty one look the same to the caller: both come back as an empty string.
std::u16string ReadVelmoraRegistryValue(const std::u16string& name) {
    Win32Registry registry;
    std::u16string value;
    if (!registry.getString(std::u16string(kProductKey), name, value)) {
        jvBrxLogPrintW(kInfo, "ReadVelmoraRegistryValue", u"Cannot find registry value '%ls'", text(name));
        return std::u16string();
    }
    return value;
}

// An empty name stays empty, which lets Create recognize a missing name later. The comparison is
// case-sensitive, and a name that consists of the ending alone gets a second one.
std::u16string AddLnkExtension(const std::u16string& name) {
    if (name.empty()) return name;
    const std::u16string end = ending();
    if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) return name;
    return name + end;
}

// Takes off a single separator of either kind, so "A//" becomes "A/".
std::u16string RemoveTrailingBackslash(const std::u16string& name) {
    if (!name.empty() && isSeparator(name.back())) return name.substr(0, name.size() - 1);
    return name;
}

// Checks a relative folder name and rewrites it with "/" between levels: "Corvalt\Velmora" gives
// "Corvalt/Velmora". An empty name is valid and means the base folder itself, while no value at
// all means the name was refused. Callers have to keep these two apart.
std::optional<std::u16string> ShortcutFolderLevels(const std::u16string& name) {
    if (name.empty()) return std::u16string();
    // A leading separator or a colon would make the name absolute or drive-based instead of
    // relative.
    if (isSeparator(name.front()) || name.find(u':') != std::u16string::npos) return std::nullopt;
    std::u16string out;
    std::size_t start = 0;
    // Runs once more when `start` equals the size, so that the empty level after a trailing
    // separator is seen as well.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of(u"/\\", start);
        if (end == std::u16string::npos) end = name.size();
        const std::u16string level = name.substr(start, end - start);
        // One trailing separator is allowed: "A/" gives "A". "A//B" and "A//" are refused, since
        // their empty level does not end the name.
        const bool lastAndEmpty = level.empty() && end == name.size() && !out.empty();
        if (!lastAndEmpty) {
            // ".." would climb out of the base folder, and the refusal covers the whole name
            // rather than dropping the level.
            if (level.empty() || level == u"." || level == u"..") return std::nullopt;
            if (!out.empty()) out += u'/';
            out += level;
        }
        start = end + 1;
    }
    return out;
}

// Joins the parts so that `subfolder` cannot lead out of `folder`. With an empty `name` the result
// keeps its trailing slash: "/m" and "A\B" give "/m/A/B/", to which a file name can be appended
// directly.
std::optional<std::u16string> MakePath(const std::u16string& folder, const std::u16string& subfolder,
                                       const std::u16string& name) {
    const std::optional<std::u16string> levels = ShortcutFolderLevels(subfolder);
    if (!levels || name.find_first_of(u"/\\") != std::u16string::npos) {
        jvBrxLogPrintW(kError, "MakePath", u"Refusing shortcut folder '%ls' or name '%ls'", text(subfolder),
                       text(name));
        return std::nullopt;
    }
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'/') path += u'/';
    if (!levels->empty()) path += *levels + u'/';
    path += name;
    // Counted in UTF-16 units over the whole path, not in the UTF-8 bytes used on disk.
    if (path.size() > kMaxShortcutPathUnits) {
        jvBrxLogPrintW(kError, "MakePath", u"Path longer than %d characters refused: %ls",
                       static_cast<int>(kMaxShortcutPathUnits), text(path));
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> DesktopEntryText(const std::u16string& name, const std::u16string& target,
                                            const std::u16string& iconLocation, const std::u16string& workingFolder,
                                            const std::u16string& arguments, bool noPinOnInstall,
                                            const std::u16string& modelId) {
    // One control character in any field refuses the whole entry, even in a field that would not
    // be written.
    for (const std::u16string* value : {&name, &target, &iconLocation, &workingFolder, &arguments, &modelId})
        if (hasControlCharacter(*value)) return std::nullopt;
    // Version is that of the Desktop Entry Specification the file follows, not the product's.
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.4\nName=" + escapedValue(name) + "\n";
    // Without a target the arguments are dropped too, as they have no line of their own.
    if (!target.empty()) {
        entry += "Exec=" + execArgument(target);
        // Arguments are passed as they stand, already in command-line form.
        if (!arguments.empty()) entry += " " + escapedValue(arguments);
        entry += "\n";
    }
    // Path is the working folder the program is started in, not where the program lies.
    if (!workingFolder.empty()) entry += "Path=" + escapedValue(workingFolder) + "\n";
    if (!iconLocation.empty()) entry += "Icon=" + escapedValue(iconLocation) + "\n";
    // Lets the desktop match the program's windows to this entry by their window class.
    if (!modelId.empty()) entry += "StartupWMClass=" + escapedValue(modelId) + "\n";
    if (noPinOnInstall) entry += "X-Velmora-NoPinOnInstall=true\n";
    return entry;
}

std::u16string ShortcutCreator::GetDesktopFolderPath() {
    const std::u16string path = jvdiag::knownFolderPath(kCommonDesktopKind, std::u16string());
    if (path.empty())
        jvBrxLogPrintW(kFatal, "ShortcutCreator::GetDesktopFolderPath",
                       u"Getting desktop folder path failed. Last error = %d", static_cast<int>(plat::GetLastError()));
    return path;
}

std::u16string ShortcutCreator::GetStartMenuFolderPath() {
    char16_t buffer[plat::MAX_PATH] = {};
    const plat::HRESULT result =
        plat::SHGetFolderPathW(nullptr, plat::CSIDL_COMMON_PROGRAMS, nullptr, plat::SHGFP_TYPE_CURRENT, buffer);
    if (result != plat::S_OK) {
        jvBrxLogPrintW(kFatal, "ShortcutCreator::GetStartMenuFolderPath",
                       u"Getting start menu folder path failed, last error = %d", static_cast<int>(result));
        return std::u16string();
    }
    return buffer;
}

// unlink removes the entry itself, and a missing file counts as a failure. RemoveOldShortcuts
// ignores the result, so a shortcut the user has already deleted does not stop the rest of the
// removal.
bool ShortcutCreator::DeleteOldShortcut(const std::u16string& path) {
    jvBrxLogPrintW(kInfo, "ShortcutCreator::DeleteOldShortcut", u"Deleting old shortcut:%ls", text(path));
    if (::unlink(plat::toUtf8(path).c_str()) != 0) {
        jvBrxLogPrintW(kInfo, "ShortcutCreator::DeleteOldShortcut", u"Cannot delete old shortcut: %d",
                       static_cast<int>(plat::win32ErrorFromErrno(errno)));
        return false;
    }
    return true;
}

// Existing files are not replaced, because no replace flag is passed. When `to` is already there
// the result is true, yet `from` has not been moved and its content is not in `to`.
bool ShortcutCreator::Rename(const std::u16string& from, const std::u16string& to) {
    if (plat::MoveFileExW(from.c_str(), to.c_str(), plat::MOVEFILE_WRITE_THROUGH)) return true;
    // Read before anything is logged, since a later call could change the last error.
    const plat::DWORD error = plat::GetLastError();
    jvBrxLogPrintW(kInfo, "ShortcutCreator::Rename", u"MoveFileEx('%ls', '%ls') failed with %d", text(from), text(to),
                   static_cast<int>(error));
    if (error == plat::ERROR_ALREADY_EXISTS) {
        jvBrxLogPrintW(kInfo, "ShortcutCreator::Rename", u"Destination already exists. Returning true.");
        return true;
    }
    return false;
}

// Null times set the desktop folder's access and modification time to now, so a program watching
// the folder can notice. Failure is ignored.
void ShortcutCreator::NotifyDesktopChanged() {
    const std::u16string desktop = GetDesktopFolderPath();
    if (!desktop.empty()) ::utimensat(AT_FDCWD, plat::toUtf8(desktop).c_str(), nullptr, 0);
}

bool ShortcutCreator::UpdateShortcuts(const std::u16string& applicationName, const std::u16string& modelId,
                                      const std::u16string& programPath, const std::u16string& supportToolPath) {
    jvBrxLogPrintW(kDebug, "ShortcutCreator::UpdateShortcuts", u"Updating shortcuts: '%ls', '%ls', '%ls'",
                   text(applicationName), text(programPath), text(supportToolPath));
    // Must come before the creation: when the old and new product names are equal, removing
    // afterwards would delete the new shortcuts. If the creation then fails, the old ones are
    // already gone.
    RemoveOldShortcuts();
    if (!CreateShortcuts(applicationName, modelId, programPath, supportToolPath)) {
        jvBrxLogPrintW(kError, "ShortcutCreator::UpdateShortcuts", u"Creating shortcuts failed");
        return false;
    }
    return true;
}

// False means the start menu folder could not be made or AppPath is missing. A row that is skipped
// or fails is logged and the next one is tried, so true does not promise that every shortcut
// exists.
bool ShortcutCreator::CreateShortcuts(const std::u16string& applicationName, const std::u16string& modelId,
                                      const std::u16string& programPath, const std::u16string& supportToolPath) {
    if (!CreateStartMenuFolder(applicationName)) return false;
    const ShortcutRow rows[] = {
        {true, AddLnkExtension(applicationName), programPath, modelId, false},
        {false, AddLnkExtension(applicationName), programPath, modelId, false},
        {false, AddLnkExtension(kSupportToolName), supportToolPath, std::u16string(), true},
    };
    for (const ShortcutRow& row : rows) {
        jvBrxLogPrintW(kDebug, "ShortcutCreator::CreateShortcuts", u"Link name: %ls", text(row.fileName));
        if (row.target.empty()) {
            jvBrxLogPrintW(kWarning, "ShortcutCreator::CreateShortcuts", u"Failed to get target path for %ls",
                           text(applicationName));
            continue;
        }
        const std::u16string folder = row.onDesktop ? GetDesktopFolderPath() : GetStartMenuFolderPath();
        // Serves as the working folder of the entry. It is read after the target check, so a row
        // without a target does not need it.
        const std::u16string appPath = ReadVelmoraRegistryValue(u"AppPath");
        if (appPath.empty()) {
            jvBrxLogPrintW(kFatal, "ShortcutCreator::CreateShortcuts", u"Failed to get installation path");
            return false;
        }
        // An empty name leaves the folder alone, which Create refuses once the ending is added.
        const std::optional<std::u16string> path =
            MakePath(folder, row.onDesktop ? std::u16string() : applicationName, row.fileName);
        // The icon is expected beside the program the shortcut starts.
        const std::u16string icon = jvdiag::joinPath(folderOf(row.target), kProductIconName);
        if (path && Create(*path, row.target, icon, appPath, std::u16string(), row.noPinOnInstall, row.modelId))
            jvBrxLogPrintW(kInfo, "ShortcutCreator::CreateShortcuts", u"Successfully created shortcut: %ls %ls",
                           text(row.target), u"");
        else
            jvBrxLogPrintW(kFatal, "ShortcutCreator::CreateShortcuts", u"Failed to create shortcut: %ls %ls",
                           text(row.target), u"");
    }
    NotifyDesktopChanged();
    return true;
}

bool ShortcutCreator::CreateStartMenuFolder(const std::u16string& name) {
    // The empty file name makes MakePath return the folder with a trailing slash, which is taken
    // off again before the folder is made.
    const std::optional<std::u16string> path = MakePath(GetStartMenuFolderPath(), name, std::u16string());
    if (!path) {
        jvBrxLogPrintW(kError, "ShortcutCreator::CreateStartMenuFolder", u"Creating start menu folder failed: %d",
                       static_cast<int>(plat::ERROR_INVALID_NAME));
        return false;
    }
    jvBrxLogPrintW(kDebug, "ShortcutCreator::CreateStartMenuFolder", u"Creating start menu folder %ls", text(*path));
    if (!plat::makeDirectories(plat::toUtf8(RemoveTrailingBackslash(*path)), 0755)) {
        jvBrxLogPrintW(kError, "ShortcutCreator::CreateStartMenuFolder", u"Creating start menu folder failed: %d",
                       static_cast<int>(plat::win32ErrorFromErrno(errno)));
        return false;
    }
    return true;
}

bool ShortcutCreator::Create(const std::u16string& shortcutPath, const std::u16string& target,
                             const std::u16string& iconLocation, const std::u16string& workingFolder,
                             const std::u16string& arguments, bool noPinOnInstall, const std::u16string& modelId) {
    const std::u16string path = AddLnkExtension(shortcutPath);
    const std::u16string fileName = lastLevel(path);
    // Nothing but the ending is left when the shortcut name was empty: "/desktop/" only gains the
    // ending, and its last level is then the ending itself.
    if (fileName == ending()) {
        jvBrxLogPrintW(kError, "ShortcutCreator::Create", u"Customization missing for shortcut name");
        return false;
    }
    jvBrxLogPrintW(kInfo, "ShortcutCreator::Create", u"Create shortcut: '%ls' to run '%ls'", text(path), text(target));
    // The name shown to the user is the file name without its ending.
    const std::u16string name = fileName.substr(0, fileName.size() - ending().size());
    const std::optional<std::string> entry =
        DesktopEntryText(name, target, iconLocation, workingFolder, arguments, noPinOnInstall, modelId);
    // No text comes back when one of the fields holds a control character.
    if (!entry) {
        jvBrxLogPrintW(kError, "ShortcutCreator::Create", u"Failed to set path: 0x%x",
                       static_cast<unsigned>(plat::E_INVALIDARG));
        return false;
    }
    if (!modelId.empty())
        jvBrxLogPrintW(kInfo, "`anonymous-namespace'::SetAppModelId", u"Setting AppModelId:%ls", text(modelId));
    jvBrxLogPrintW(kInfo, "`anonymous-namespace'::SaveShortcut", u"Saving %ls", text(path));
    // The model id was already put into the entry text, so this one write stores everything.
    return writeEntryFile(path, *entry);
}

// Works from the recorded ProductName alone. Links go first and folders last, because rmdir takes
// only empty folders; anything else the user keeps there leaves the folder standing.
void ShortcutCreator::RemoveOldShortcuts() {
    const std::u16string desktop = GetDesktopFolderPath();
    const std::u16string oldName = ReadVelmoraRegistryValue(u"ProductName");
    if (oldName.empty()) {
        jvBrxLogPrintW(kInfo, "ShortcutCreator::RemoveOldShortcuts",
                       u"Previous installation not detected: ProductName is missing");
        return;
    }
    // Checked before the first deletion, so a name with ".." or an absolute one removes nothing at
    // all.
    const std::optional<std::u16string> levels = ShortcutFolderLevels(oldName);
    if (!levels) {
        jvBrxLogPrintW(kError, "ShortcutCreator::RemoveOldShortcuts",
                       u"Refusing old product name outside the start menu: '%ls'", text(oldName));
        return;
    }
    // A name with levels names no file in one folder (MakePath refuses it): only its folders go.
    const std::u16string linkName = AddLnkExtension(oldName);
    jvBrxLogPrintW(kInfo, "ShortcutCreator::RemoveOldShortcuts", u"Deleting desktop shortcut %ls", text(linkName));
    // For "Corvalt\Velmora" MakePath refuses the link name for its separator, so no desktop link
    // is deleted. The support tool link and the folders are still handled below.
    if (const auto path = MakePath(desktop, std::u16string(), linkName)) DeleteOldShortcut(*path);
    const std::u16string programs = GetStartMenuFolderPath();
    const std::optional<std::u16string> folder = MakePath(programs, oldName, std::u16string());
    if (!folder) return;
    jvBrxLogPrintW(kInfo, "ShortcutCreator::RemoveOldShortcuts", u"Deleting start menu shortcut %ls",
                   text(*folder + linkName));
    if (const auto path = MakePath(programs, oldName, linkName)) DeleteOldShortcut(*path);
    // `folder` ends in a slash, so the link name can follow it directly.
    const std::u16string supportLink = *folder + AddLnkExtension(kSupportToolName);
    jvBrxLogPrintW(kInfo, "ShortcutCreator::RemoveOldShortcuts", u"Deleting start menu jvdiag shortcut %ls",
                   text(supportLink));
    DeleteOldShortcut(supportLink);
    jvBrxLogPrintW(kInfo, "ShortcutCreator::RemoveOldShortcuts", u"Removing start menu folder %ls", text(*folder));
    DeleteFolder(*folder);
    // Has to follow DeleteFolder, since a parent cannot be empty while the product's own folder is
    // still in it.
    DeleteParentFolderIfEmpty(oldName);
    NotifyDesktopChanged();
}

// Removes one empty folder and nothing inside it. A folder with content, or one that is missing,
// is only logged.
void ShortcutCreator::DeleteFolder(const std::u16string& path) {
    if (path.empty() || path.size() > kMaxShortcutPathUnits + 1) {
        jvBrxLogPrintW(kError, "ShortcutCreator::DeleteFolder", u"Failed to delete folder. Invalid dirName");
        return;
    }
    if (::rmdir(plat::toUtf8(path).c_str()) != 0)
        jvBrxLogPrintW(kInfo, "ShortcutCreator::DeleteFolder", u"Cannot delete folder (%ls) or folder was not empty : %d",
                       text(path), static_cast<int>(plat::win32ErrorFromErrno(errno)));
}

// Tries the folders above `name`, innermost first: "A\B\C" tries "A\B" and then "A". The loop ends
// when no separator is left, so the start menu folder itself is not tried, and a name of one level
// does nothing.
void ShortcutCreator::DeleteParentFolderIfEmpty(const std::u16string& name) {
    // With the trailing separator left on, the first cut of "A\B\" would give "A\B", the product's
    // own folder, instead of its parent.
    std::u16string remaining = RemoveTrailingBackslash(name);
    if (!ShortcutFolderLevels(remaining)) return;
    const std::u16string programs = GetStartMenuFolderPath();
    for (std::size_t cut = remaining.find_last_of(u"/\\"); cut != std::u16string::npos;
         cut = remaining.find_last_of(u"/\\")) {
        remaining = remaining.substr(0, cut);
        jvBrxLogPrintW(kInfo, "ShortcutCreator::DeleteParentFolderIfEmpty", u"Removing start menu folder %ls if it's empty",
                       text(remaining));
        const std::optional<std::u16string> folder = MakePath(programs, remaining, std::u16string());
        // Relies on rmdir failing for a folder with content. The loop goes on after a failure, but
        // the levels above then still hold that folder and stay as well.
        if (!folder || ::rmdir(plat::toUtf8(*folder).c_str()) != 0)
            jvBrxLogPrintW(kInfo, "ShortcutCreator::DeleteParentFolderIfEmpty", u"Failed or folder was not empty: %d",
                           static_cast<int>(plat::win32ErrorFromErrno(errno)));
    }
}
