/*
 * Lists the entries of one folder that match a wildcard, with the file data of each. The path
 * version opens the folder and passes its descriptor to the descriptor version, which does the
 * matching. Each closes just the descriptor it opened, so a caller's descriptor stays open.
 */
#include "brx_diagnostics/jvdiag/tasks/FolderSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "platform/Text.h"

namespace jvdiag {

std::vector<FoundEntry> searchFolder(const std::u16string& folder, const std::u16string& pattern) {
    const std::string native = plat::toUtf8(folder.empty() ? u"." : folder);
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<FoundEntry> found = searchFolderAt(fd, pattern);
    ::close(fd);
    return found;
}

std::vector<FoundEntry> searchFolderAt(int folder, const std::u16string& pattern) {
    std::vector<FoundEntry> found;
    // Read through a descriptor of its own: the reading position must not be shared.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return found;
    // After a successful fdopendir the stream owns fd and closedir closes it; the manual close
    // below is for failure only.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return found;
    }
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        FoundEntry entry;
        entry.name = plat::toUtf16(name);
        if (!wildcardMatch(entry.name, pattern, true)) continue;
        // An entry deleted since readdir returned it is skipped here.
        if (::fstatat(fd, name.c_str(), &entry.data, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entry.link = S_ISLNK(entry.data.st_mode);
        // A second look that follows the link; a dangling link fails it and counts as no folder.
        struct stat target {};
        entry.folder = entry.link ? ::fstatat(fd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode)
                                  : S_ISDIR(entry.data.st_mode);
        found.push_back(std::move(entry));
    }
    return found;
}

}  // namespace jvdiag
