// framework_event: the installer framework's half of the installer window's hand-over. As
// root it creates the event the window sets when the user starts the installation, with a
// descriptor that lets the session's user set it, optionally starts the window as that
// user, and waits a bounded time.
//
//   framework_event SECONDS [SESSION PROGRAM FOLDER ARGUMENT...]
//
// Prints "framework_event: ready" once the event exists and "framework_event: started PID"
// for the window; exits 0 when the event was set, 1 when the time ran out, 2 on an error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/Security.h"
#include "platform/Sessions.h"
#include "platform/Text.h"
#include "platform/UserProcess.h"

namespace {

constexpr const char16_t* kEventName = u"Global\\VelmoraUIInstallationCanProceedEvent";
// System, administrators and every authenticated user (the desktop's user among them).
constexpr const char16_t* kEventSddl = u"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;AU)";

int fail(const char* what) {
    std::fprintf(stderr, "framework_event: %s failed (error %u)\n", what, static_cast<unsigned>(plat::GetLastError()));
    return 2;
}

// The window as the session's user, in the application folder, with the caller's variables
// under the user's own (the display comes from the session).
bool startAsSessionUser(plat::DWORD session, const std::string& program, const std::string& folder,
                        const std::string& commandLine) {
    plat::HANDLE token = nullptr;
    if (!plat::WTSQueryUserToken(session, &token)) return false;
    plat::PROFILEINFOW profile{};
    profile.dwSize = sizeof profile;
    plat::LoadUserProfileW(token, &profile);
    void* environment = nullptr;
    if (!plat::CreateEnvironmentBlock(&environment, token, plat::TRUE)) environment = nullptr;
    const std::u16string application = plat::toUtf16(program);
    std::u16string command = plat::toUtf16(commandLine);
    const std::u16string directory = plat::toUtf16(folder);
    plat::STARTUPINFOW startup{sizeof(plat::STARTUPINFOW)};
    plat::PROCESS_INFORMATION process{};
    const bool started = plat::CreateProcessAsUserW(token, application.c_str(), command.data(), nullptr, nullptr,
                                                    plat::FALSE, plat::CREATE_UNICODE_ENVIRONMENT | plat::DETACHED_PROCESS,
                                                    environment, directory.c_str(), &startup, &process);
    if (started) std::printf("framework_event: started %u\n", static_cast<unsigned>(process.dwProcessId));
    if (environment) plat::DestroyEnvironmentBlock(environment);
    if (profile.hProfile) plat::UnloadUserProfile(token, profile.hProfile);
    plat::CloseHandle(token);
    return started;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc < 5) {
        std::fprintf(stderr, "usage: framework_event SECONDS [SESSION PROGRAM FOLDER ARGUMENT...]\n");
        return 2;
    }
    const long seconds = std::strtol(argv[1], nullptr, 10);
    if (seconds <= 0 || seconds > 3600) {
        std::fprintf(stderr, "framework_event: SECONDS must be 1 to 3600\n");
        return 2;
    }
    void* descriptor = nullptr;
    if (!plat::ConvertStringSecurityDescriptorToSecurityDescriptorW(kEventSddl, plat::SDDL_REVISION_1, &descriptor,
                                                                    nullptr))
        return fail("the descriptor");
    plat::SECURITY_ATTRIBUTES security{sizeof(plat::SECURITY_ATTRIBUTES), descriptor, plat::FALSE};
    const plat::HANDLE event = plat::CreateEventW(&security, plat::TRUE, plat::FALSE, kEventName);
    plat::LocalFree(descriptor);
    if (event == nullptr) return fail("CreateEventW");
    std::printf("framework_event: ready\n");
    std::fflush(stdout);

    if (argc >= 5) {
        std::string commandLine = "\"" + std::string(argv[3]) + "\"";
        for (int i = 5; i < argc; ++i) commandLine += std::string(" ") + argv[i];
        if (!startAsSessionUser(static_cast<plat::DWORD>(std::strtoul(argv[2], nullptr, 10)), argv[3], argv[4],
                                commandLine))
            return fail("starting the window as the session's user");
        std::fflush(stdout);
    }
    const plat::DWORD waited = plat::WaitForSingleObject(event, static_cast<plat::DWORD>(seconds * 1000));
    plat::CloseHandle(event);
    if (waited == plat::WAIT_OBJECT_0) {
        std::printf("framework_event: set\n");
        return 0;
    }
    std::printf("framework_event: not set within %ld s\n", seconds);
    return 1;
}
