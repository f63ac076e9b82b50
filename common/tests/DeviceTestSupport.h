#pragma once
// Helpers of the device and settings-derivation tests: start-up scenarios run as child
// programs (the settings manager fixes its folders and identity once per process), each
// under a state root of its own, with the shell's stat and sha256sum as oracles.
#include <string>

#include "common/tests/CryptoTestSupport.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "platform/StateRoot.h"

namespace devicetest {

// Output of a shell command without its trailing line end.
inline std::string sh(const std::string& command) {
    std::string out = cryptotest::run(command).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// "<mode> <owner>" as `stat -c '%a %U'` gives it.
inline std::string modeAndOwner(const std::string& path) { return sh("stat -c '%a %U' '" + path + "' 2>&1"); }

// What `sha256sum` says of the bytes of `text`.
inline std::string sha256sum(const std::string& text) {
    return sh("printf '%s' '" + text + "' | sha256sum | cut -c1-64");
}

// The system's form of a platform path: every "/" turned into "\".
inline std::string backslashed(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// A fresh, empty state root for one child scenario (below this test's own root).
inline std::string freshRoot(const std::string& name) {
    const std::string root = plat::statePath("roots/" + name);
    sh("rm -rf '" + root + "'");
    plat::makeDirectories(root, 0755);
    return root;
}

// The machine GUID the platform seeds from /etc/machine-id (8-4-4-4-12, lower case);
// empty when there is no 32-digit machine id.
inline std::string machineIdGuid() {
    const std::string id = sh("tr -d '\\n' < /etc/machine-id | tr 'A-F' 'a-f'");
    if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos) return std::string();
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
           id.substr(20);
}

// Runs one child scenario (a disabled test of this program) under `root`.
struct ChildRun {
    int exitCode = -1;
    std::string output;
    std::map<std::string, std::string> values;  // the "@@ name=value" lines

    bool logged(const std::string& text) const { return output.find(text) != std::string::npos; }
};

inline ChildRun runChild(const programtest::ProgramFolder& program, const std::string& test, const std::string& root,
                         const std::string& environment = "") {
    const auto result = program.runTest(test, "JV_STATE_ROOT='" + root + "' " + environment);
    ChildRun run;
    run.exitCode = result.exitCode;
    run.output = result.output;
    run.values = programtest::markedValues(result.output);
    return run;
}

}  // namespace devicetest
