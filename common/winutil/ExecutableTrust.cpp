#include "common/winutil/ExecutableTrust.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace winutil {
namespace {

bool ownedByRootNotSharedWritable(const struct stat& info) {
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool isRootOnlyExecutable(const std::string& path, int descriptor) {
    struct stat opened {};
    if (descriptor < 0 || ::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !ownedByRootNotSharedWritable(opened))
        return false;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return false;
    struct stat named {};
    if (::stat(resolved, &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return false;
    std::string folder(resolved);
    while (folder.size() > 1) {
        folder.erase(std::max<std::size_t>(folder.find_last_of('/'), 1));
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !ownedByRootNotSharedWritable(info)) return false;
    }
    return true;
}

}  // namespace winutil
