#pragma once
// Names that the programs put into folder and file paths as one part (a namespace, company,
// product or driver name) and into registry keys: given from outside (a command line, a
// registry key, a folder name), they are checked before any path is built from them, so a
// name can never lead out of the folder it belongs in. Stateless: any thread.
#include <string>

namespace JVNamePart {

// Whether `name` can stand as one part of a path: no "/", "\", ".." and no control
// character (below U+0020, and U+007F). An empty name passes (the callers' default).
bool isValidNamePart(const std::u16string& name);
bool isValidNamePart(const std::string& utf8Name);

// The error text for a refused name: "Invalid <what> '<name>': a name may not hold '/',
// '\', '..' or control characters" (control characters shown as \xNN).
std::string invalidNamePartMessage(const std::string& what, const std::string& utf8Name);

}  // namespace JVNamePart
