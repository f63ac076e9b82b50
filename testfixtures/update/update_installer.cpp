// The downloaded update installer's stand-in (a test fixture, never shipped). The GUI starts
// it as "--elevated --silent --install-id ID"; like the product's real update it then brings
// the installation in $JV_UPDATE_PRODUCT_FOLDER to its own version (JV_UPDATE_VERSION, built
// in): the service stopped, the installed customization laid again with that `Version`, the
// version recorded under the product key as the installer framework keeps it, the service
// started again, and last the time and the result code stored under "inst_time_" + ID and
// "inst_res_" + ID in the product's settings, where the GUI's next start looks. It records
// how it ran first (InstallerRecord.h, when $JV_STUB_RECORD names a folder).
//
// Exit 0 when the update was made; 2 on bad arguments or a missing folder (nothing changed);
// 1 when a step failed (its result code, 1, stored when the settings can still be written).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ostragui/tests/services/InstallerRecord.h"

namespace {

const char* const kService = "Velmora Service";
const char* const kProductKey = "HKLM\\SOFTWARE\\Corvalt\\Velmora";
// The default customization key (a branded build's own key is not this fixture's business).
const char* const kCustomizationKey = "fb12ca0990c72e35094c27b701fe81b5";
const char* const kCustomizationIv = "5d8f0d3c4cd6828aa341165707e28175";

// Runs a program with its arguments (no shell), its standard output into `output` when given;
// true on exit 0.
bool run(const std::vector<std::string>& command, std::string* output = nullptr) {
    int pipeEnds[2];
    if (output && ::pipe(pipeEnds) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (output) {
            ::dup2(pipeEnds[1], 1);
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (output) {
        ::close(pipeEnds[1]);
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(got));
        ::close(pipeEnds[0]);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The installed customization with `Version` set to the new version (added when absent),
// enciphered again beside it and renamed over it.
bool layCustomization(const std::string& folder, const std::string& version) {
    const std::string file = folder + "/jvvpnsdkcustomization.dat";
    std::string text;
    if (!run({"/usr/bin/openssl", "enc", "-d", "-aes-128-cbc", "-K", kCustomizationKey, "-iv", kCustomizationIv, "-in",
              file},
             &text))
        return false;
    std::istringstream lines(text);
    std::string line, laid;
    bool found = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Version=", 0) == 0) {
            line = "Version=" + version;
            found = true;
        }
        laid += line + "\n";
    }
    if (!found) laid += "Version=" + version + "\n";
    const std::string plain = folder + "/jvvpnsdkcustomization.txt.new";
    const std::string sealed = file + ".new";
    std::ofstream(plain) << laid;
    const bool made = run({"/usr/bin/openssl", "enc", "-aes-128-cbc", "-K", kCustomizationKey, "-iv", kCustomizationIv,
                           "-in", plain, "-out", sealed});
    std::remove(plain.c_str());
    return made && std::rename(sealed.c_str(), file.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!installerrecord::recordHowItRan(argc, argv)) return 1;
    std::string id;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--install-id" && i + 1 < argc) id = argv[++i];
        else if (word != "--elevated" && word != "--silent") return 2;
    }
    const char* folderValue = std::getenv("JV_UPDATE_PRODUCT_FOLDER");
    if (id.empty() || !folderValue) return 2;
    const std::string folder = folderValue;
    const std::string svcctl = folder + "/svcctl", jvreg = folder + "/jvreg";
    if (!exists(svcctl) || !exists(jvreg) || !exists(folder + "/jvvpnsdkcustomization.dat")) return 2;

    const bool updated = run({svcctl, "sc", "stop", kService}) && layCustomization(folder, JV_UPDATE_VERSION) &&
                         run({jvreg, "--view", "32", "set", kProductKey, "Version", "sz", JV_UPDATE_VERSION}) &&
                         run({svcctl, "sc", "start", kService});
    const int code = updated ? 0 : 1;
    // The time first: a reader that finds the result finds its time with it.
    const bool stored = run({jvreg, "--view", "32", "set", kProductKey, "inst_time_" + id, "dword",
                             std::to_string(static_cast<long long>(std::time(nullptr)))}) &&
                        run({jvreg, "--view", "32", "set", kProductKey, "inst_res_" + id, "dword", std::to_string(code)});
    return updated && stored ? 0 : 1;
}
