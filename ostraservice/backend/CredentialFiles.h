#pragma once
// File operations on the credentials folder's files. Paths come in the settings' form and
// are turned into native ones here. Any thread; callers serialise access to one file.
#include <string>

namespace CredentialFiles {

// Without following a link at the path.
bool exists(const std::string& path);
// True when the file is gone afterwards (also when it never was there).
bool remove(const std::string& path);
bool restrictToOwner(const std::string& path);
// A new file (never an existing one, never through a link) only its owner may read.
bool writeNewPrivateFile(const std::string& path, const std::string& bytes);
// A copy that only its owner may read.
bool copyPrivate(const std::string& from, const std::string& to);
// 0 on success, else the error number.
int rename(const std::string& from, const std::string& to);

}  // namespace CredentialFiles
