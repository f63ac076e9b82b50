#pragma once
// The service's own helpers around its start-up and around running an executable it does not
// own: the process set-up, and the signer check with a lock that keeps the checked file what
// the caller runs. What the GUI calls too (the program path, OEM audit mode, the OpenSSL
// configuration path) lives below both programs, in common/device/CommonHelpers.h.
// No state of their own: any thread, except that setupServiceProcess changes the process
// (locale) and runs once on the start-up thread before other threads start.
#include <functional>
#include <memory>
#include <string>

#include "common/device/CommonHelpers.h"

namespace CommonHelpers {

// Owns an open, read-only descriptor of a checked file; destroying or resetting it closes the
// descriptor. Empty when the file could not be opened.
using FileLock = std::unique_ptr<void, std::function<void(void*)>>;

// From Windows 10 build 17134 the C run-time locale becomes C.UTF-8; then OpenSSL is set up
// and the read-write settings are opened once. Always true.
bool setupServiceProcess();

// False when the file does not exist (no check made). Otherwise true, with isSigned true
// only when the maker signed it; another result is logged as "Signature check res:".
bool verifySignature(const std::u16string& filePath, bool& isSigned);

// Opens the file read-only first and checks the bytes read through that descriptor, so what
// the caller later runs from the lock (fileLockDescriptor, execveat with AT_EMPTY_PATH) is
// exactly what was checked, even if the path is replaced meanwhile. Linux has no share mode
// that keeps others from replacing the path; running from the descriptor takes its place.
// An empty lock (warning with the error code) and isSigned false when it cannot be opened.
FileLock verifySignatureTakeFileLock(const std::u16string& filePath, bool& isSigned);

// The descriptor a lock holds; -1 for an empty lock.
int fileLockDescriptor(const FileLock& lock);

}  // namespace CommonHelpers
