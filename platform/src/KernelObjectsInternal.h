#pragma once
// For other layers of this library: events behind handles, held by reference; deadlines.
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

}  // namespace plat::kobj
