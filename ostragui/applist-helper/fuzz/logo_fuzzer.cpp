// The logo path of the store-app list library: any bytes as a package logo, through the
// header check, the limits and the decoding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "HLXAppListHelperImpl.h"
#include "common/logging/HLXLogLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        jv::logging::setLogLevel(0);
        return true;
    }();
    (void)quiet;
    std::vector<uint8_t> pixels;
    int width = -1;
    int height = -1;
    try {
        if (HLXAppListHelperImpl::decodeLogo(std::vector<uint8_t>(data, data + size), pixels, width, height)) {
            if (width < 21 || width > 199 || height < 21 || height > 199 ||
                pixels.size() != static_cast<size_t>(width) * height * 4)
                __builtin_trap();
        } else if (width != -1 || height != -1 || !pixels.empty()) {
            __builtin_trap();
        }
    } catch (const plat::HResultError&) {
        if (width != -1 || height != -1 || !pixels.empty()) __builtin_trap();
    }
    return 0;
}
