// Icon files and PE images from outside: any bytes through the icon reader, for a few indexes.
#include <cstddef>
#include <cstdint>

#include "platform/IconExtract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int index : {0, 1, -1}) {
        plat::IconBytes ico;
        plat::DWORD error = 0;
        if (plat::iconFromBytes(data, size, index, ico, error) && (ico.size() < 6 || ico[2] != 1)) __builtin_trap();
    }
    return 0;
}
