#pragma once
// Test helper: a user's move against an elevated walk of his folder, at a point that does not
// rest on timing. The first opening of `watched` (a folder inside `folder`) is held (a fanotify
// permission event, root only); meanwhile `folder` is renamed to `aside` and a link to
// `target`, owned by `owner` as the user would make it, is put in its place; then the opening
// goes on into the real folder. Every later path through `folder` lands in `target`. Only an
// opening by a process `opener` accepts counts (any, when none is given); the others go on at
// once. The watching thread never opens the watched folder itself. Built on one thread.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/testsupport/HoldFolderOpenings.h"

namespace jvtest {

// `folder` renamed to `aside` and a link to `target`, owned by `owner`, put in its place: the
// user's move, made by the swap below or before a walk starts.
inline bool swapFolderForLink(const std::string& folder, const std::string& aside, const std::string& target,
                              uid_t owner) {
    return ::rename(folder.c_str(), aside.c_str()) == 0 && ::symlink(target.c_str(), folder.c_str()) == 0 &&
           ::lchown(folder.c_str(), owner, owner) == 0;
}

class SwapFolderOnOpen {
public:
    SwapFolderOnOpen(const std::string& watched, std::string folder, std::string aside, std::string target,
                     uid_t owner, std::function<bool(pid_t)> opener = {})
        : folder_(std::move(folder)),
          aside_(std::move(aside)),
          target_(std::move(target)),
          owner_(owner),
          opener_(std::move(opener)),
          hold_(watched, [this](pid_t pid) {
              if (!swapped_ && (!opener_ || opener_(pid)) && swapFolderForLink(folder_, aside_, target_, owner_))
                  swapped_ = true;
              return true;
          }) {}

    // Empty when the watch is in place.
    const std::string& error() const { return hold_.error(); }
    // The folder was swapped (read once the opening it waited for has returned).
    bool swapped() const { return swapped_; }

private:
    const std::string folder_, aside_, target_;
    const uid_t owner_;
    const std::function<bool(pid_t)> opener_;
    std::atomic<bool> swapped_{false};
    HoldFolderOpenings hold_;  // last: its thread reads the above
};

// A user's product data folder `<base>/Corvalt/Velmora` (he owns Corvalt and everything in
// it) with files in etc/ and etc/sub/, and the folder `outside` holding the same names, owned
// by `other` with a read-only mode: where the user would like root's walk to land.
struct UserFolderInWalk {
    std::string corvalt, folder, aside, outside;
};

inline UserFolderInWalk makeUserFolderInWalk(const std::string& base, const std::string& outside, uid_t user,
                                             uid_t other) {
    namespace fs = std::filesystem;
    const UserFolderInWalk f{base + "/Corvalt", base + "/Corvalt/Velmora", base + "/Corvalt/aside", outside};
    for (const std::string& top : {f.folder, f.outside}) {
        fs::create_directories(top + "/etc/sub");
        for (int i = 1; i <= 20; ++i) std::ofstream(top + "/etc/precious" + std::to_string(i)) << "keep";
        std::ofstream(top + "/etc/sub/deep") << "keep";
    }
    for (const auto& entry : fs::recursive_directory_iterator(f.outside)) {
        (void)!::chown(entry.path().c_str(), other, other);
        (void)!::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0444);
    }
    (void)!::chown(f.corvalt.c_str(), user, user);
    for (const auto& entry : fs::recursive_directory_iterator(f.corvalt)) {
        (void)!::chown(entry.path().c_str(), user, user);
        if (!entry.is_directory()) (void)!::chmod(entry.path().c_str(), 0444);
    }
    return f;
}

// "path uid mode" for everything below `folder` (links not followed), one a line, sorted.
inline std::string ownersAndModes(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        char line[64];
        std::snprintf(line, sizeof line, " %u %o", static_cast<unsigned>(st.st_uid), st.st_mode & 07777u);
        lines.push_back(it->path().string().substr(folder.size()) + line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

}  // namespace jvtest
