// createIpcMessageFromJson on arbitrary bytes: it may return null or a message or throw
// HLXJsonException, nothing else. A message it returns renders again, and the rendered text
// reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcMessageFactory.h"
#include "jvvpnsdk/messages/HLXJsonException.h"

namespace {

std::string render(HLXIpcMessageBase& message) {
    unsigned int size = 0;
    const unsigned char* data = message.getNotificationData(size);
    if (!data || size == 0) std::abort();
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::shared_ptr<HLXIpcMessageBase> message;
    try {
        message = createIpcMessageFromJson(std::vector<unsigned char>(data, data + size));
    } catch (const HLXJsonException&) {
        return 0;
    }
    // Any other exception escapes and ends the run as a crash.
    if (!message) return 0;
    const std::string first = render(*message);
    const auto again = createIpcMessageFromJson(std::vector<unsigned char>(first.begin(), first.end()));
    if (!again || again->messageType() != message->messageType()) std::abort();
    if (render(*again) != first) std::abort();
    return 0;
}
