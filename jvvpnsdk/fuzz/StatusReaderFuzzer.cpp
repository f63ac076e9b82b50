// The SDK's fast status reader against the general notification reader on arbitrary bytes:
// whatever the fast reader accepts, the general one reads to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcMessageFactory.h"
#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/sdk/JVVpnStatusReader.h"
#include "jvvpnsdk/tests/NotificationFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HLXIpcMessageCurrentServiceStatus fast;
    if (!JVVpnSDK::readPlainServiceStatus(data, size, fast)) return 0;
    std::shared_ptr<HLXIpcMessageBase> general;
    try {
        general = createIpcMessageFromJson(std::vector<unsigned char>(data, data + size));
    } catch (const HLXJsonException&) {
        std::abort();  // the fast reader accepted what the general one refuses
    }
    const auto* status = dynamic_cast<const HLXIpcMessageCurrentServiceStatus*>(general.get());
    if (!status || jvtest::fields(*status) != jvtest::fields(fast)) std::abort();
    return 0;
}
