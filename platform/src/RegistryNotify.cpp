#include "platform/Registry.h"
#include "platform/src/RegistryInternal.h"

namespace plat {
namespace reg {
void notifyHandleClosed(std::uintptr_t) {}
void notifyLocalWrite(const std::shared_ptr<Hive>&) {}
}  // namespace reg

LSTATUS RegNotifyChangeKeyValue(HKEY, BOOL, DWORD, HANDLE, BOOL) { return ERROR_CALL_NOT_IMPLEMENTED; }
}  // namespace plat
