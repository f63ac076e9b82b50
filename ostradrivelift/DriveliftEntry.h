#pragma once
// The driver tool's main flow: arguments (command, company, product, driver name, namespace),
// settings, the log, one command, the console line and the exit code. One thread.
#include <string>
#include <vector>

// `args[0]` is the program path; returns the exit code 0 to 7.
int runDrivelift(const std::vector<std::string>& args);
