#pragma once
// One level of a wildcard search: the entries of a folder whose names match a pattern
// ("*", "?", ignoring case, as the system's file search matches them), in the order the
// folder gives them. Links are reported as links and never followed for their data.
#include <sys/stat.h>

#include <string>
#include <vector>

namespace jvdiag {

struct FoundEntry {
    std::u16string name;
    struct stat data {};  // of the entry itself (a link: the link)
    bool folder = false;  // a folder, or a link that points at one
    bool link = false;
};

// Matches of `pattern` in `folder`, without "." and ".."; empty when it cannot be read.
std::vector<FoundEntry> searchFolder(const std::u16string& folder, const std::u16string& pattern);
// The same in the folder open as `folder` (not taken over).
std::vector<FoundEntry> searchFolderAt(int folder, const std::u16string& pattern);

}  // namespace jvdiag
