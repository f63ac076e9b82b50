#pragma once
// Folders of the machine and of a user for the diagnostics tool and the setup programs:
// the service foundation's shell-folder lookup (common/winutil/WinFolders.h) under the names
// these programs use. Paths are Linux paths. Stateless: any thread.
//
// Elevated callers that hand a folder of another user (by SID) to file operations must guard
// it themselves: that user can replace what lies below his profile at any time.
#include <string>

namespace jvdiag {

// The folder of a kind 0..20 (winutil::ShellFolder), for the user of `userSid` when given
// (that user's hive and profile, no fallback), else for this process; empty when unknown.
std::u16string knownFolderPath(int kind, const std::u16string& userSid);
// "%USERPROFILE%" in `path` replaced by the profile folder of the user; empty when the user
// has no profile entry.
void profilePathOfSid(std::u16string& path, const std::u16string& userSid);
std::u16string systemFolder();
std::u16string windowsFolder();
// With its trailing separator.
std::u16string tempFolder();
std::u16string sysnativeFolder();
// %NAME% references replaced by this process's variables; unknown ones stay.
void expandEnvironment(std::u16string& text);

}  // namespace jvdiag
