// jvdiag_32: collects what support needs into one archive.
#include <unistd.h>

#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/app/Diagnostic.h"
#include "brx_diagnostics/jvdiag/app/JvOptionParser.h"
#include "brx_diagnostics/jvdiag/dialogs/WindowedGuiManager.h"
#include "brx_diagnostics/jvdiag/resources/Settings.h"
#include "brx_diagnostics/jvdiag/system/SystemChecks.h"
#include "common/logging/JvBrxLogger.h"

#ifndef JVDIAG_VERSION
#define JVDIAG_VERSION "0.0.0"
#endif

namespace {

constexpr unsigned kSettingsId = 102;
constexpr unsigned kStringsId = 101;

// readlink adds no terminating zero, so the text is built from the returned length; on failure or
// an empty result the fallback is used.
std::string ownPath(const char* fallback) {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string(fallback);
}

}  // namespace

// The exit code starts as failure and changes only when the resources load and the options parse;
// if either fails, no run is started. Each of these paths still reaches the log's closing lines.
int main(int argc, char** argv) {
    jvBrxLogOpen(nullptr, u"BRX", u"jvdiag", 4, 0);
    jvBrxLogPrintUntaggedA(4, "Binary version: %s, compilation time: %s", JVDIAG_VERSION, JVDIAG_BUILD_TIME);
    jvdiag::restrictDllSearch();
    int code = jvdiag::kExitFailure;
    if (const auto error = BrxResLib::Settings::Instance().LoadResources(nullptr, kSettingsId, kStringsId)) {
        jvBrxLogPrintA(1, "Prepare", "Failed to parse embedded resources: %lu", static_cast<unsigned long>(error));
    } else {
        // The command line as one text, the way the options are read on every platform.
        const std::vector<std::string> words(argv, argv + argc);
        // The program's path is passed separately, so the list starts at the second word; this
        // needs argc to be at least 1.
        jvdiag::setOwnArguments(ownPath(argv[0]), std::vector<std::string>(words.begin() + 1, words.end()));
        if (jvdiag::Diagnostic::ParseCommandLine(jvdiag::joinCommandLine(words))) {
            // The parser instance is asked only after parsing succeeded; "silent" starts the run
            // directly, without the windowed path.
            code = jvdiag::JvOptionParser::Instance().IsSet(u"silent") ? jvdiag::Run() : jvdiag::runWindowed(argc, argv);
        }
    }
    jvBrxLogPrintA(4, "wWinMain", "Exiting with code: %d", code);
    jvBrxLogClose();
    return code;
}
