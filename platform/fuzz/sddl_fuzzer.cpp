// SDDL texts: parsing never crashes, and what a descriptor grants stays within mode bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Security.h"
#include "platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string sddl = plat::toUtf16(std::string(reinterpret_cast<const char*>(data), size));
    plat::PSECURITY_DESCRIPTOR sd = nullptr;
    if (!plat::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), plat::SDDL_REVISION_1, &sd, nullptr))
        return 0;
    for (bool folder : {false, true}) {
        const plat::PosixProtection p = plat::protectionFor(sd, folder);
        if ((p.mode & ~0777u) || (p.owner != -1 && p.owner != 0)) std::abort();
        if (!folder && (p.mode & 0111)) std::abort();
    }
    plat::BOOL present = 0, defaulted = 0;
    plat::PACL dacl = nullptr;
    if (!plat::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || (present != 0) != (dacl != nullptr))
        std::abort();
    plat::LocalFree(sd);
    return 0;
}
