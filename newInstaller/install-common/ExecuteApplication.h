#pragma once
// The setup programs' process toolkit: run a utility (to its end or not) and end every
// process of a program by name. One thread.
#include <cstdint>
#include <string>

#include "platform/Process.h"

class ExecuteApplication {
public:
    // `"path" arguments`, the blank kept when there are no arguments: what is logged and what
    // the argument vector is split from (Windows command-line rules).
    static std::u16string commandLine(const std::u16string& path, const std::u16string& arguments);
    // Starts the utility with the caller's standard streams; the caller owns the process.
    // Throws std::runtime_error("can't create process").
    static plat::SpawnedProcess startUtility(const std::u16string& path, const std::u16string& arguments,
                                             const std::u16string& workingFolder);
    // Runs the utility to its end and returns its exit code (128 + the signal for a killed
    // one). Throws std::runtime_error("can't create process").
    static int executeUtility(const std::u16string& path, const std::u16string& arguments,
                              const std::u16string& workingFolder);
    // The quit request: SIGTERM, what closing a program's windows means here.
    static bool sendQuitCommandToProcess(int pidfd);
    // Same program name, ignoring case and a ".exe" on either side; with a folder, a program
    // inside that very folder (its path starts with the folder and "/").
    static bool processCanBeTerminated(const std::string& processName, const std::string& executablePath,
                                       const std::u16string& wantedName, const char16_t* folderFilter);
    static void enableDebugPrivilege();
    // Asks each matching process to quit and waits up to `waitMs` for it, then kills it;
    // `waitMs` 0 kills at once. Never throws.
    static void killProcessesByName(const std::u16string& name, std::uint32_t waitMs, const char16_t* folderFilter);
};
