/*
 * Builds paths below the state root, which an environment variable can move, and creates directory
 * chains.
 */
#include "platform/StateRoot.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace plat {

// Trailing slashes go, but a lone "/" stays.
std::string stateRoot() {
    const char* env = std::getenv(kStateRootVariable);
    std::string root = (env && *env) ? env : kDefaultStateRoot;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// Leading slashes are dropped, so "/run/sessions" and "run/sessions" give the same path.
std::string statePath(std::string_view relative) {
    std::string path = stateRoot();
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    if (!relative.empty()) {
        path += '/';
        path.append(relative);
    }
    return path;
}

// Works through the prefixes: "/a/b" makes "/a", then "/a/b".
bool makeDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
        struct stat st;
        // EEXIST is also reported for a plain file, so the type is checked.
        if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

}  // namespace plat
