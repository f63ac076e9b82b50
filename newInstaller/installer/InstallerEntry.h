#pragma once
// The installer program's run: the log, the framework's variables (yp_reg_root, yp_module,
// yp_title, yp_version, yp_silent_installation), the main logic, and on success the
// framework's update entries and the module's path. Exit codes 0, 100, 1, 9 and 7 (an
// exception). Main thread.
#include <string>

// A failure (any other code than 0 and 100) is also told on standard error.
int installerMain();
// What a failing exit code means, for the line on standard error.
std::string failureText(int result);

// The variable's value; empty when unset or unreadable.
std::u16string getEnvironmentVariable(const std::u16string& name);
// The framework's registry root as a key path below HKLM: what follows its first "\".
std::u16string trimmedRegistryRoot(const std::u16string& root);
