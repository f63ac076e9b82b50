#pragma once
// For other layers of this library: events behind handles, held by reference; deadlines.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/Handles.h"

namespace plat::kobj {

// True when the object is an event.
bool isEvent(const std::shared_ptr<KernelObject>& object);
// Sets an event object (no-op for other objects).
void signal(const std::shared_ptr<KernelObject>& object);
// The monotonic clock's time ms from now: the deadline of a timed wait.
timespec deadlineAfter(DWORD ms);
// Makes a namespace folder (and run/kobj) as named objects need it.
DWORD prepareNamespaceFolder(const std::string& dir);
// Empties a file that is about to be mapped shared and gives it `size` bytes with its blocks
// reserved: a page of a full file system touched through a mapping raises SIGBUS, a refused
// reservation is an error here instead (ERROR_DISK_FULL; the file is left empty).
DWORD reserveMappedFile(int fd, std::uint64_t size);

}  // namespace plat::kobj
