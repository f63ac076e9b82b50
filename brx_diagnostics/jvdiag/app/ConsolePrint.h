#pragma once
// A line for whoever started the tool: written to standard output when that is a terminal
// or a pipe, else dropped (a start from a desktop has nobody to read it).
namespace jvdiag {

void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace jvdiag
