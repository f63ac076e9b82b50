/*
 * Turns GUIDs into text: createUuid draws a new one from the system and hands it to formatGuid,
 * while convertGuidToString leaves the formatting to the system call and returns UTF-16. A failed
 * system call is logged and gives an empty string.
 */
#include "common/streams/HLXUuid.h"

#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"

namespace HLXUuid {

std::string createUuid() {
    plat::GUID guid{};
    const plat::HRESULT result = plat::CoCreateGuid(&guid);
    if (result != plat::S_OK) {
        HLXLogLine(3, "HLXUuid::createUuid") << "Could not create uuid, err:" << static_cast<int32_t>(result);
        return std::string();
    }
    return formatGuid(guid);
}

std::string formatGuid(const plat::GUID& guid) {
    // The first two bytes of Data4 form the fourth group, the other six the last.
    return HLXStringUtils::format("{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                                  guid.Data4[6], guid.Data4[7]);
}

std::u16string convertGuidToString(const plat::GUID& guid) {
    plat::RPC_WSTR text = nullptr;
    const plat::RPC_STATUS status = plat::UuidToStringW(&guid, &text);
    if (status != plat::RPC_S_OK) {
        HLXLogLine(3, "HLXUuid::convertGuidToString") << "Failed to convert GUID to string, err:" << static_cast<int32_t>(status);
        return std::u16string();
    }
    // The system allocated this text, so it is copied before being released.
    std::u16string copy(reinterpret_cast<const char16_t*>(text));
    plat::RpcStringFreeW(&text);
    return copy;
}

}  // namespace HLXUuid
