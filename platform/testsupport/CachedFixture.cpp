// The fixture cache: entries are made in a private folder and renamed into place, so a reader
// only ever sees a whole entry; several first users race, one rename wins, the others throw
// their copy away and use the winner's.
#include "platform/testsupport/CachedFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace jvtest {
namespace {

std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::string();
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string cacheRoot() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    return base + "/jvtest-fixtures-" + std::to_string(::geteuid());
}

// The cache root is the user's alone: in a shared /tmp another account could otherwise lay
// its own keys there first. Made 0700; refused when it is a link, someone else's or open.
bool ownCacheRoot(const std::string& root) {
    if (root.find('\'') != std::string::npos) return false;  // it goes into a shell command quoted
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::lstat(root.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool readWhole(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool writeWhole(const std::string& path, const std::string& bytes, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == bytes.size() && ::fchmod(fd, mode & 07777) == 0;
    return ::close(fd) == 0 && ok;
}

// One file of an open entry; false when it is gone (the entry was retired meanwhile).
bool readEntryFile(int entryFd, const char* name, std::string& bytes, mode_t& mode) {
    const int fd = ::openat(entryFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readWhole(fd, bytes);
    mode = st.st_mode;
    ::close(fd);
    return ok;
}

// The entry's files read through its open folder, so a retired entry is read whole or not at
// all, never mixed with the one replacing it. False when a file vanished on the way.
bool readEntry(int entryFd, std::vector<std::pair<std::string, std::pair<std::string, mode_t>>>& files,
               std::string& output) {
    const int listFd = ::dup(entryFd);
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    bool ok = true;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        std::string bytes;
        mode_t mode = 0;
        struct stat st;
        if (::fstatat(entryFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) continue;
        if (!readEntryFile(entryFd, name.c_str(), bytes, mode)) {
            ok = false;
            break;
        }
        if (name == kFixtureOutputName)
            output = std::move(bytes);
        else
            files.emplace_back(name, std::make_pair(std::move(bytes), mode));
    }
    ::closedir(dir);
    return ok;
}

bool isFresh(int entryFd) {
    struct stat st;
    if (::fstatat(entryFd, kFixtureOutputName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::time_t now = std::time(nullptr);
    const auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(kFixtureLifetime).count();
    return st.st_mtime <= now + 60 && now - st.st_mtime < lifetime;
}

// Moves an old entry aside (one rename, so readers see it whole or not at all) and removes it.
void retire(const std::string& entry) {
    std::string aside = entry + ".old.XXXXXX";
    if (!::mkdtemp(aside.data())) return;
    const std::string target = aside + "/entry";
    std::error_code ec;
    if (::rename(entry.c_str(), target.c_str()) != 0) {
        std::filesystem::remove(aside, ec);
        return;
    }
    std::filesystem::remove_all(aside, ec);
}

CommandResult runIn(const std::string& folder, const std::string& recipe) {
    return runCommand("cd '" + folder + "' && {\n" + recipe + "\n}");
}

}  // namespace

std::string cachedFixtureEntry(const std::string& recipe) { return cacheRoot() + "/" + sha256Hex(recipe); }

CommandResult cachedFixture(const std::string& recipe, const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string root = cacheRoot();
    const std::string hash = sha256Hex(recipe);
    // Without a cache of our own the recipe runs in the test's folder, as it would uncached.
    if (hash.empty() || folder.find('\'') != std::string::npos || !ownCacheRoot(root)) return runIn(folder, recipe);
    const std::string entry = root + "/" + hash;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int entryFd = ::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (entryFd >= 0) {
            std::vector<std::pair<std::string, std::pair<std::string, mode_t>>> files;
            CommandResult made;
            const bool usable = isFresh(entryFd) && readEntry(entryFd, files, made.output);
            ::close(entryFd);
            if (usable) {
                bool copied = true;
                for (const auto& [name, content] : files)
                    copied = writeWhole(folder + "/" + name, content.first, content.second) && copied;
                made.exitCode = copied ? 0 : 1;
                return made;
            }
            retire(entry);
        }
        std::string scratch = root + "/make.XXXXXX";
        if (!::mkdtemp(scratch.data())) break;
        const CommandResult result = runIn(scratch, recipe);
        if (result.exitCode != 0 || !writeWhole(scratch + "/" + kFixtureOutputName, result.output, 0600)) {
            std::filesystem::remove_all(scratch, ec);
            return result;  // nothing kept: the next caller runs it again
        }
        // Another first user's entry may already stand: its files are used, ours thrown away.
        if (::rename(scratch.c_str(), entry.c_str()) != 0) std::filesystem::remove_all(scratch, ec);
    }
    return runIn(folder, recipe);
}

}  // namespace jvtest
