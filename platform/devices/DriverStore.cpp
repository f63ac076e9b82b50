// Published driver packages under Windows/INF.
#include "platform/devices/DriverStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/BoundedFile.h"
#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"

namespace plat::devices {
namespace {

constexpr std::size_t kMaxInfBytes = 1 << 20;

// N of "oemN.inf", or -1.
long packageNumber(const std::string& name) {
    if (name.size() < 8 || name.compare(0, 3, "oem") != 0 || name.compare(name.size() - 4, 4, ".inf") != 0) return -1;
    const std::string digits = name.substr(3, name.size() - 7);
    if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return -1;
    return std::stol(digits);
}

bool readText(const std::string& path, std::string& text) {
    std::vector<unsigned char> bytes;
    if (readBoundedFile(path, kMaxInfBytes, bytes) != BoundedReadResult::Ok) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

std::string driverStoreFolder() { return statePath("Windows/INF"); }

std::vector<std::string> publishedPackages() {
    std::vector<std::pair<long, std::string>> found;
    if (DIR* dir = ::opendir(driverStoreFolder().c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (const long n = packageNumber(entry->d_name); n >= 0) found.emplace_back(n, entry->d_name);
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [n, name] : found) names.push_back(name);
    return names;
}

std::string findPublishedPackage(const std::string& infPath) {
    std::string wanted, text;
    if (!readText(infPath, wanted)) return {};
    for (const std::string& name : publishedPackages())
        if (readText(driverStoreFolder() + "/" + name, text) && text == wanted) return name;
    return {};
}

std::string publishPackage(const std::string& infPath, DWORD& error) {
    std::string text;
    if (!readText(infPath, text)) {
        error = ERROR_FILE_NOT_FOUND;
        return {};
    }
    if (!makeDirectories(driverStoreFolder(), 0755)) {
        error = ERROR_ACCESS_DENIED;
        return {};
    }
    // One publisher at a time picks the number.
    UniqueFd folder(::open(driverStoreFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || ::flock(folder.get(), LOCK_EX) != 0) {
        error = ERROR_ACCESS_DENIED;
        return {};
    }
    if (std::string existing = findPublishedPackage(infPath); !existing.empty()) return existing;
    long n = 0;
    for (const std::string& name : publishedPackages())
        if (packageNumber(name) == n) ++n;
    const std::string name = "oem" + std::to_string(n) + ".inf";
    const std::string path = driverStoreFolder() + "/" + name;
    {
        std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            error = ERROR_ACCESS_DENIED;
            return {};
        }
    }
    if (::rename((path + ".new").c_str(), path.c_str()) != 0) {
        error = ERROR_ACCESS_DENIED;
        return {};
    }
    error = ERROR_SUCCESS;
    return name;
}

bool removePublishedPackage(const std::string& publishedName) {
    if (packageNumber(publishedName) < 0) return false;
    return ::unlink((driverStoreFolder() + "/" + publishedName).c_str()) == 0;
}

}  // namespace plat::devices
