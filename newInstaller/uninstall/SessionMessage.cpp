/*
 * Shows a message to the desktop user by starting a notification program under that user's token.
 * sendSessionMessage() picks the session, gets its token and environment, builds one command line
 * and starts the process without waiting for it. The result therefore tells that the sender was
 * started, not that the message was seen.
 */
#include "newInstaller/uninstall/SessionMessage.h"

#include <cstdlib>

#include "common/logging/JvBrxLogger.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "platform/Handles.h"
#include "platform/Sessions.h"
#include "platform/Text.h"
#include "platform/UserProcess.h"

namespace yp {
namespace {

constexpr const char* kMessageBoxTag = "ShowMessageBox";
// What WTSSendMessageW answers when it does not wait for the user.
constexpr int kAsyncResponse = 32001;

// Turns say "hi" into "say \"hi\"". Backslashes are doubled as well: a text ending in one would
// otherwise escape the closing quote and run into the next argument.
std::u16string quotedMessageArgument(const std::u16string& text) {
    // The command line is split by Windows rules: quotes group, a quote inside is \".
    std::u16string quoted = u"\"";
    for (const char16_t c : text) {
        if (c == u'"' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    return quoted + u"\"";
}

}  // namespace

bool sendSessionMessage(const std::u16string& title, const std::u16string& message) {
    plat::DWORD session = 0;
    // The first match wins. Session 0 is skipped, which lets 0 stand for "none found" below.
    for (const plat::SessionRecord& record : plat::currentSessions())
        if (record.id != 0 && record.state == plat::WTSActive && !record.user.empty()) {
            session = record.id;
            break;
        }
    if (session == 0) return false;
    plat::HANDLE token = nullptr;
    if (!plat::WTSQueryUserToken(session, &token)) return false;
    void* environment = nullptr;
    // Not fatal: the process is then started with a null environment, and nothing is destroyed at
    // the end.
    if (!plat::CreateEnvironmentBlock(&environment, token, plat::FALSE)) environment = nullptr;
    const char* override = std::getenv("JV_SESSION_MESSAGE_PROGRAM");
    const std::u16string program = plat::toUtf16(override && *override ? override : "/usr/bin/gdbus");
    // Notify(app name, replaces id, icon, summary, body, actions, hints, timeout: 0 = never expires).
    std::u16string command = quotedMessageArgument(program) +
                             u" call --session --dest org.freedesktop.Notifications"
                             u" --object-path /org/freedesktop/Notifications"
                             u" --method org.freedesktop.Notifications.Notify Velmora 0 \"\" " +
                             quotedMessageArgument(title) + u" " + quotedMessageArgument(message) + u" [] {} 0";
    // The root folder: a user's home may not exist (nobody's does not).
    plat::STARTUPINFOW startup{sizeof(plat::STARTUPINFOW)};
    plat::PROCESS_INFORMATION process{};
    // The call may write into the command line, hence the modifiable buffer from data().
    const bool started = plat::CreateProcessAsUserW(token, program.c_str(), command.data(), nullptr, nullptr,
                                                    plat::FALSE, plat::CREATE_UNICODE_ENVIRONMENT | plat::DETACHED_PROCESS,
                                                    environment, u"/", &startup, &process);
    // Read at once, before logging or the clean-up calls can replace it.
    const plat::DWORD error = plat::GetLastError();
    jvBrxLogPrintW(kInfo, kMessageBoxTag, u"Result: %d. Response: %d", started ? 1 : 0, started ? kAsyncResponse : 0);
    if (!started) jvBrxLogPrintW(kWarning, kMessageBoxTag, u"The session's user could not be told, error %u", error);
    if (environment) plat::DestroyEnvironmentBlock(environment);
    plat::CloseHandle(token);
    return started;
}

}  // namespace yp
