/*
 * Releases an owned kernel handle on destruction, skipping the two values that stand for none.
 */
#include "jvtl/AutomaticHandle.h"

#include "platform/KernelObjects.h"

namespace jv {

bool notNullAndValidHandle(plat::HANDLE handle) { return handle != nullptr && handle != plat::INVALID_HANDLE_VALUE; }

AutomaticHandle::~AutomaticHandle() {
    if (notNullAndValidHandle(handle_)) plat::CloseHandle(handle_);
}

}  // namespace jv
