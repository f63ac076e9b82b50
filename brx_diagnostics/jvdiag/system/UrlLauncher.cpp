/*
 * Starts xdg-open as the user of the active session to show a page or a folder. launchUrl() and
 * openFolder() check their own kind of target and then share one start routine. It finds the
 * session, the program and the user's token in that order, builds the environment from the token,
 * and returns false when a step fails. True tells that the process was started, not that something
 * was shown.
 */
#include "brx_diagnostics/jvdiag/system/UrlLauncher.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/system/SessionUsers.h"
#include "platform/Handles.h"
#include "platform/Sessions.h"
#include "platform/Text.h"
#include "platform/UserProcess.h"

namespace jvdiag {
namespace {

// Declared ahead because the public functions call it and its body stands below them.
bool launchForSessionUser(const std::u16string& address);

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The test is <= so that a trailing colon still counts: an empty entry means the current
    // folder, and "/a:" tries "/a" and then ".".
    while (start <= folders.size()) {
        const std::size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// One argument as the C run-time splits a command line: quoted, backslashes before a quote
// doubled, quotes escaped.
std::u16string quoted(const std::u16string& argument) {
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    return out + u"\"";
}

// The user's environment block with the caller's $BROWSER added.
std::u16string environmentFor(plat::HANDLE token) {
    void* block = nullptr;
    if (!plat::CreateEnvironmentBlock(&block, token, 0)) return {};
    std::u16string environment;
    // The block is a run of zero-ended strings closed by an empty one; each step goes past one
    // string and its zero.
    for (const char16_t* entry = static_cast<const char16_t*>(block); *entry; entry += plat::length16(entry) + 1) {
        environment.append(entry, plat::length16(entry) + 1);
    }
    plat::DestroyEnvironmentBlock(block);
    if (const char* browser = std::getenv("BROWSER"); browser && *browser) {
        environment += u"BROWSER=" + plat::toUtf16(browser);
        environment += u'\0';
    }
    // With this closing zero a finished block is never empty, so an empty result tells the caller
    // of a failure.
    environment += u'\0';
    return environment;
}

}  // namespace

bool isLaunchableUrl(const std::u16string& address) {
    if (startsWith(address, u"https://", false) || startsWith(address, u"http://", false)) return true;
    return startsWith(address, u"file:///", false) &&
           (endsWith(address, u".html", false) || endsWith(address, u".htm", false));
}

bool launchUrl(const std::u16string& address) {
    if (!isLaunchableUrl(address)) return false;
    return launchForSessionUser(address);
}

bool openFolder(const std::u16string& folder) {
    struct stat status {};
    // A path starting with "/" cannot be taken for an option by xdg-open. stat follows links, so a
    // link to a folder passes.
    if (folder.empty() || folder[0] != u'/' || ::stat(plat::toUtf8(folder).c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode))
        return false;
    return launchForSessionUser(folder);
}

namespace {

bool launchForSessionUser(const std::u16string& address) {
    const long session = activeSessionId();
    if (session < 0) return false;
    const std::string program = findProgram("xdg-open");
    if (program.empty()) return false;
    plat::HANDLE token = nullptr;
    if (!plat::WTSQueryUserToken(static_cast<plat::ULONG>(session), &token)) return false;
    std::u16string environment = environmentFor(token);
    std::u16string commandLine = u"xdg-open " + quoted(address);
    // From "/": a service account's home may not exist.
    const std::u16string application = plat::toUtf16(program);
    plat::STARTUPINFOW startup{sizeof(plat::STARTUPINFOW)};
    plat::PROCESS_INFORMATION started{};
    // An empty environment prevents the start here rather than by an early return, so that the
    // token is still closed.
    const bool ok = !environment.empty() &&
                    plat::CreateProcessAsUserW(token, application.c_str(), commandLine.data(), nullptr, nullptr, 0,
                                               plat::DETACHED_PROCESS | plat::CREATE_UNICODE_ENVIRONMENT,
                                               environment.data(), u"/", &startup, &started);
    plat::CloseHandle(token);
    return ok;
}

}  // namespace

}  // namespace jvdiag
