/*
 * Keeps a table of GUIDs and network interface names in a text file under the state root, one
 * "{guid} name" line per pair, with lookups in both directions. GUIDs are brought to one spelling,
 * lower case in braces, so plain string comparison is enough. A change reads the table, edits it
 * and replaces the file under an exclusive lock, so two processes cannot overwrite each other's
 * entries. Lookups take a shared lock when the lock file exists.
 */
#include "platform/InterfaceMap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"
#include "platform/src/FileReplace.h"

namespace plat {
namespace {

using Pairs = std::map<std::string, std::string>;  // guid -> name

std::string mapFolder() { return statePath("Network"); }
std::string mapFile() { return statePath("Network/interfaces"); }

// The lock file beside the map; flock on it spans read-modify-write in every process.
UniqueFd lockMap(int operation) {
    // Only writers create the lock file and its folder; a lookup leaves no trace on disk and gets
    // an empty descriptor when the file is absent.
    const int flags = operation == LOCK_EX ? (O_RDWR | O_CREAT) : O_RDONLY;
    if (operation == LOCK_EX && !makeDirectories(mapFolder())) return UniqueFd();
    // The lock lasts as long as the returned descriptor, so callers keep it in a local until they
    // are done. O_CLOEXEC stops an executed child from holding it on.
    UniqueFd fd(::open(statePath("Network/interfaces.lock").c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd && ::flock(fd.get(), operation) != 0) fd.reset();
    return fd;
}

Pairs readPairs() {
    Pairs pairs;
    UniqueFd fd(::open(mapFile().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return pairs;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string guid, name;
        // Lines that are malformed or not in the normal spelling are skipped, and the next write
        // drops them from the file. For a repeated GUID the last line wins.
        if (fields >> guid >> name && normalizeGuidText(guid) == guid && isValidInterfaceName(name))
            pairs[guid] = name;
    }
    return pairs;
}

bool writePairs(const Pairs& pairs) {
    std::string text;
    // A valid name contains no white space, which is what lets a space separate the fields.
    for (const auto& [guid, name] : pairs) text += guid + " " + name + "\n";
    return replaceFileWhole(mapFile(), text, 0644, ".new", StaleTemporary::Remove) == ERROR_SUCCESS;
}

}  // namespace

// Accepts the text with or without braces and in either case: "ABCDEF01-..." comes back as
// "{abcdef01-...}". An empty result means it was no GUID.
std::string normalizeGuidText(const std::string& guid) {
    std::string text = guid;
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return std::string();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return std::string();
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    return "{" + text + "}";
}

bool isValidInterfaceName(const std::string& name) {
    // "." and ".." consist of permitted characters, so they need a test of their own.
    if (name.empty() || name.size() > kMaxInterfaceNameBytes || name == "." || name == "..") return false;
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

std::string defaultInterfaceName(const std::string& guid) {
    const std::string normal = normalizeGuidText(guid);
    // Skips the brace and takes the first eight digits: {1a2b3c4d-...} gives jvtun1a2b3c4d. GUIDs
    // that share those digits get the same name, and registerInterface refuses it to the second
    // while the first holds it.
    return normal.empty() ? std::string() : "jvtun" + normal.substr(1, 8);
}

bool registerInterface(const std::string& guid, const std::string& name) {
    const std::string normal = normalizeGuidText(guid);
    if (normal.empty() || !isValidInterfaceName(name)) return false;
    UniqueFd lock = lockMap(LOCK_EX);
    if (!lock) return false;
    Pairs pairs = readPairs();
    for (const auto& [otherGuid, otherName] : pairs) {
        // A name belongs to one GUID at a time, so guidForInterfaceName has a single answer.
        if (otherName == name && otherGuid != normal) return false;
    }
    // For a new GUID, operator[] adds an empty name, which can't equal a valid one; an unchanged
    // pair skips the write.
    if (pairs[normal] == name) return true;
    pairs[normal] = name;
    return writePairs(pairs);
}

bool unregisterInterface(const std::string& guid) {
    const std::string normal = normalizeGuidText(guid);
    if (normal.empty()) return false;
    UniqueFd lock = lockMap(LOCK_EX);
    if (!lock) return false;
    Pairs pairs = readPairs();
    // An unknown GUID reports false and leaves the file alone.
    if (pairs.erase(normal) == 0) return false;
    return writePairs(pairs);
}

std::string interfaceNameForGuid(const std::string& guid) {
    const std::string normal = normalizeGuidText(guid);
    if (normal.empty()) return std::string();
    UniqueFd lock = lockMap(LOCK_SH);  // absent before the first registration: read unlocked
    const Pairs pairs = readPairs();
    const auto found = pairs.find(normal);
    return found == pairs.end() ? std::string() : found->second;
}

std::string guidForInterfaceName(const std::string& name) {
    UniqueFd lock = lockMap(LOCK_SH);
    for (const auto& [guid, registered] : readPairs()) {
        if (registered == name) return guid;
    }
    return std::string();
}

std::vector<std::pair<std::string, std::string>> registeredInterfaces() {
    UniqueFd lock = lockMap(LOCK_SH);
    const Pairs pairs = readPairs();
    return {pairs.begin(), pairs.end()};
}

}  // namespace plat
