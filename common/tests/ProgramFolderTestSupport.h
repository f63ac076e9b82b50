#pragma once
// A program folder for tests of code that reads files beside the running program: a folder
// under the test's state root holding a hard link to (or a copy of) this test program. A test
// lays out the files there and runs one of the program's disabled tests as a child, which
// shares the parent's state root.
#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/tests/CryptoTestSupport.h"
#include "jvlib/jverror.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"

namespace programtest {

// Child output lines "<marker><name>=<value>" become a map.
inline constexpr const char* kMarker = "@@ ";

inline std::map<std::string, std::string> markedValues(const std::string& output) {
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    std::string line;
    const std::string marker = kMarker;
    while (std::getline(lines, line)) {
        if (line.compare(0, marker.size(), marker) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[line.substr(marker.size(), eq - marker.size())] = line.substr(eq + 1);
    }
    return values;
}

class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& name) : folder_(plat::statePath("programs/" + name)) {
        plat::makeDirectories(folder_);
        program_ = folder_ + "/program";
        std::error_code error;
        const std::filesystem::path self = plat::modulePath();
        std::filesystem::create_hard_link(self, program_, error);
        if (error) std::filesystem::copy_file(self, program_, error);
    }

    // Copies the C library the program loads into the folder, for a child that runs as
    // another user: the build tree it is found in by default may be closed to that user.
    // Returns the environment assignment that makes the child load the copy.
    std::string bringSharedLibrary() const {
        Dl_info info{};
        if (!::dladdr(reinterpret_cast<void*>(&jv_error_string), &info) || !info.dli_fname) return "";
        const std::filesystem::path library = std::filesystem::canonical(info.dli_fname);
        std::error_code error;
        std::filesystem::copy_file(library, folder_ + "/" + std::filesystem::path(info.dli_fname).filename().string(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        ::chmod((folder_ + "/" + std::filesystem::path(info.dli_fname).filename().string()).c_str(), 0755);
        return "LD_LIBRARY_PATH='" + folder_ + "'";
    }

    const std::string& folder() const { return folder_; }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // Runs one test of the program copy (disabled tests included) with extra environment
    // assignments ("NAME=value ..."); standard output and error together.
    cryptotest::CommandResult runTest(const std::string& test, const std::string& environment = "") const {
        return cryptotest::run(environment + " '" + program_ + "' --gtest_also_run_disabled_tests --gtest_filter=" +
                               test + " 2>&1");
    }

private:
    std::string folder_;
    std::string program_;
};

// Enciphers a file with the openssl command line: AES-128-CBC, PKCS#7 padding.
inline bool opensslEncrypt(const std::string& plainPath, const std::string& outPath, const std::string& keyHex,
                           const std::string& ivHex) {
    return cryptotest::run("openssl enc -aes-128-cbc -K " + keyHex + " -iv " + ivHex + " -in '" + plainPath +
                           "' -out '" + outPath + "'")
               .exitCode == 0;
}

// A key file of the settings' form, root-owned, with the given mode.
inline void writeKeyFile(const std::string& path, const std::string& keyHex, const std::string& ivHex,
                         mode_t mode = 0600) {
    plat::makeDirectories(std::filesystem::path(path).parent_path().string());
    cryptotest::writeFile(path, "# test key\nkey=" + keyHex + "\niv=" + ivHex + "\n");
    ::chmod(path.c_str(), mode);
}

}  // namespace programtest
