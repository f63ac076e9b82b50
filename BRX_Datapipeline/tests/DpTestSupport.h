#pragma once
// Shared by the telemetry library's tests: the library's log file and its lines, UTF-16
// helpers, running a child entry point of the test program itself, and python3 checks.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BRX_Datapipeline/DpLog.h"
#include "platform/KnownFolders.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace dptest {

inline std::string libraryLogFolder() {
    return plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/Log/BRX";
}
inline std::string libraryLogPath() { return libraryLogFolder() + "/DataPipeline.log"; }

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// A UTF-16LE file read as UTF-8 through iconv.
inline std::string readUtf16File(const std::string& path) {
    return jvtest::runCommand("iconv -f UTF-16LE -t UTF-8 '" + path + "'").output;
}

// The library's log, open for one test.
class LibraryLog {
public:
    explicit LibraryLog(uint32_t flags = Datapipeline::kLibraryLogFlags, int32_t level = 5) {
        Datapipeline::openLibraryLog(flags, level);
    }
    ~LibraryLog() { Datapipeline::closeLibraryLog(); }
    LibraryLog(const LibraryLog&) = delete;
    LibraryLog& operator=(const LibraryLog&) = delete;
    // Everything written so far, as UTF-8.
    std::string text() const { return readUtf16File(libraryLogPath()); }
    bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }
};

// Runs a child entry of this program (a DISABLED_ test of a *Child suite) inside a new network
// namespace with loopback up; standard output and error together.
inline jvtest::CommandResult inNetworkNamespace(const std::string& entry) {
    return jvtest::runCommand(
        jvtest::childTestCommand(entry, "unshare -n sh -c 'ip link set lo up && exec \"$0\" \"$@\"'") + " 2>&1");
}

// A shell-quoted single-quoted literal.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

}  // namespace dptest
