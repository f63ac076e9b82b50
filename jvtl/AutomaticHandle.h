#pragma once
// An owning wrapper over one kernel object handle (an event, a process): the destructor
// closes it. Held by a shared pointer where several owners need it. Any thread; one owner.
#include "platform/WinTypes.h"

namespace jv {

// True when the handle is neither null nor INVALID_HANDLE_VALUE.
bool notNullAndValidHandle(plat::HANDLE handle);

class AutomaticHandle {
public:
    explicit AutomaticHandle(plat::HANDLE handle = nullptr) : handle_(handle) {}
    // Closes the handle with CloseHandle unless it is null or INVALID_HANDLE_VALUE.
    ~AutomaticHandle();
    AutomaticHandle(const AutomaticHandle&) = delete;
    AutomaticHandle& operator=(const AutomaticHandle&) = delete;

    plat::HANDLE get() const { return handle_; }
    bool isValid() const { return notNullAndValidHandle(handle_); }

private:
    plat::HANDLE handle_;
};

}  // namespace jv
