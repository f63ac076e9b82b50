// Shell links from outside: any bytes through the .lnk parser.
#include <cstddef>
#include <cstdint>

#include "platform/ShellLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::ShellLink link;
    if (link.LoadFromBytes(data, size) != plat::S_OK) return 0;
    char16_t buffer[plat::kMaxPathChars];
    int index = 0;
    if (link.GetPath(buffer, plat::kMaxPathChars) == plat::S_OK && buffer[0] == 0) __builtin_trap();
    link.GetIconLocation(buffer, plat::kMaxPathChars, &index);
    return 0;
}
