/*
 * Turns host names into readable text. Each label that starts with "xn--" is widened to 16-bit
 * units, has its Punycode tail decoded and is written back as UTF-8 before the labels are joined
 * with dots again. If one label fails a step, the work on the others is dropped too. A separate
 * function picks the main label and registrable domain from labels already split.
 */
#include "ostragui/trackers/HLXPunycode.h"

#include <cstdlib>
#include <memory>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/trackers/HLXPunycodeUtf.h"

namespace {

constexpr const char* kHLXPunycodeTag = "HLXPunycode";
constexpr const char* kPrefix = "xn--";
constexpr size_t kPrefixLength = 4;

// The conversion helpers allocate with calloc, so their buffers must go back through free, not
// delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Units = std::unique_ptr<uint16_t, FreeDeleter>;
using Text = std::unique_ptr<char, FreeDeleter>;

bool isInternationalLabel(const std::string& label) {
    return label.size() > kPrefixLength && label.compare(0, kPrefixLength, kPrefix) == 0;
}

// The label's UTF-8 display text, or the failing step's log line and false.
bool decodeLabel(const std::string& label, std::string& decoded) {
    uint16_t* rawUnits = nullptr;
    size_t unitCount = 0;
    int status = HLXPunycodeUtf::utf8ToUtf16Alloc(&rawUnits, &unitCount, label.c_str());
    // Taken over before the status is checked, so the early returns release the buffer as well.
    Units units(rawUnits);
    if (status != HLXPunycodeUtf::StatusOk) {
        JV3DLogError(kHLXPunycodeTag, "Failed to convert to wchar. Error 0x%x", status);
        return false;
    }
    uint16_t* rawCodePoints = nullptr;
    size_t codePointCount = 0;
    // The prefix is four ASCII characters and so exactly four units, which keeps the offset and
    // the subtraction in range.
    status = HLXPunycodeUtf::punycodeDecodeAlloc(units.get() + kPrefixLength, unitCount - kPrefixLength,
                                                 &rawCodePoints, &codePointCount);
    Units codePoints(rawCodePoints);
    if (status != HLXPunycodeUtf::StatusOk) {
        JV3DLogError(kHLXPunycodeTag, "Failed to decode punycode to unicode. Error 0x%x", status);
        return false;
    }
    char* rawText = nullptr;
    // An empty result comes without a buffer; the count is then 0 and the text an empty string.
    status = HLXPunycodeUtf::utf16ToUtf8Alloc(&rawText, codePoints.get(), codePoints ? codePointCount : 0);
    Text text(rawText);
    if (status != HLXPunycodeUtf::StatusOk) {
        JV3DLogError(kHLXPunycodeTag, "Failed to encode unicode to utf-8. Error 0x%x", status);
        return false;
    }
    decoded = text.get();
    return true;
}

}  // namespace

bool HLXPunycode::decodeDomain(std::string host, std::string& output) {
    std::vector<std::string> labels = JV3DUtils::splitString(host, ".");
    bool decodedAny = false;
    for (std::string& label : labels) {
        if (!isInternationalLabel(label)) continue;
        std::string decoded;
        if (!decodeLabel(label, decoded)) {
            output = std::move(host);
            return false;
        }
        label = std::move(decoded);
        decodedAny = true;
    }
    output = JV3DUtils::join(labels, ".");
    return decodedAny;
}

std::string splitRegistrableDomain(const std::vector<std::string>& labels, std::string& domain) {
    domain.clear();
    std::vector<std::string> parts = labels;
    if (parts.size() < 2) {
        // Two placeholders make the indexes n - 2 and n - 1 valid even for an empty list.
        parts.emplace_back("?");
        parts.emplace_back("?");
    }
    const size_t n = parts.size();
    std::string mainLabel = parts[n - 2];
    // Three labels are needed for n - 3: www, example, co, uk gives "example" and "example.co.uk",
    // while co, uk alone gives "co" and "co.uk".
    if (n > 2) {
        const std::string suffix = JV3DUtils::toLower(parts[n - 2] + "." + parts[n - 1]);
        if (suffix == "co.uk" || suffix == "com.my" || suffix == "com.sg") {
            mainLabel = parts[n - 3];
            domain = parts[n - 3] + "." + suffix;
        }
    }
    if (domain.empty()) domain = mainLabel + "." + parts[n - 1];
    return mainLabel;
}
