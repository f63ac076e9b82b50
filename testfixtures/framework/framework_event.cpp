// framework_event: the installer framework's half of the installer window's hand-over. As
// root it creates the event the window sets when the user starts the installation, with a
// descriptor that lets the session's user set it, optionally starts the window as that
// user, and waits a bounded time.
//
//   framework_event SECONDS [SESSION PROGRAM FOLDER ARGUMENT...]
//
// Prints "framework_event: ready" once the event exists and "framework_event: started PID"
// for the window; exits 0 when the event was set, 1 when the time ran out, 2 on an error, 3
// when the window ended without setting it (closed by its user: nothing left to wait for).
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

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
// Whether the process behind `pidfd` has ended (a pidfd polls readable then).
bool ended(int pidfd) {
    pollfd watch{pidfd, POLLIN, 0};
    return pidfd >= 0 && ::poll(&watch, 1, 0) == 1;
}

bool startAsSessionUser(plat::DWORD session, const std::string& program, const std::string& folder,
                        const std::string& commandLine, plat::DWORD& pid) {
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
    if (started) {
        pid = process.dwProcessId;
        std::printf("framework_event: started %u\n", static_cast<unsigned>(pid));
    }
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

    int window = -1;
    if (argc >= 5) {
        std::string commandLine = "\"" + std::string(argv[3]) + "\"";
        for (int i = 5; i < argc; ++i) commandLine += std::string(" ") + argv[i];
        plat::DWORD pid = 0;
        if (!startAsSessionUser(static_cast<plat::DWORD>(std::strtoul(argv[2], nullptr, 10)), argv[3], argv[4],
                                commandLine, pid))
            return fail("starting the window as the session's user");
        std::fflush(stdout);
        // The window is no child of ours (the launch detaches it): watched through a pidfd.
        window = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (window < 0) return fail("watching the window");
    }
    // In slices, so that a window its user closed ends the wait at once.
    constexpr plat::DWORD kSliceMs = 100;
    const plat::ULONGLONG deadline = plat::GetTickCount64() + static_cast<plat::ULONGLONG>(seconds) * 1000;
    plat::DWORD waited = plat::WAIT_TIMEOUT;
    bool windowEnded = false;
    while (waited == plat::WAIT_TIMEOUT && !windowEnded && plat::GetTickCount64() < deadline) {
        windowEnded = ended(window);  // before the look at the event: a set just before the end counts
        waited = plat::WaitForSingleObject(event, windowEnded ? 0 : kSliceMs);
    }
    plat::CloseHandle(event);
    if (window >= 0) ::close(window);
    if (waited == plat::WAIT_OBJECT_0) {
        std::printf("framework_event: set\n");
        return 0;
    }
    if (waited != plat::WAIT_TIMEOUT) return fail("waiting for the event");
    if (windowEnded) {
        std::printf("framework_event: the window ended without setting the event\n");
        return 3;
    }
    std::printf("framework_event: not set within %ld s\n", seconds);
    return 1;
}
