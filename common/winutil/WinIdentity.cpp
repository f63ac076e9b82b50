/*
 * Converts SIDs between text and Windows' binary layout and answers who runs the current process.
 * The platform supplies the user's SID as text; sidFromString turns it into bytes, and SidBuffer
 * carries these together with an error code. Process and token queries first refuse foreign
 * handles, then share that one path. sidLength is the common check of a binary SID, used both when
 * copying one in and when printing it.
 */
#include "common/winutil/WinIdentity.h"

#include "common/text/HLXStringUtils.h"
#include "platform/Handles.h"
#include "platform/Security.h"

using namespace plat;

namespace winutil {

namespace {

constexpr uint8_t kSidRevision = 1;
constexpr uint8_t kMaxSubAuthorities = 15;
// One byte of revision, one byte with the count of sub-authorities and six bytes of authority.
constexpr std::size_t kSidHeaderSize = 8;
constexpr uint64_t kMaxAuthority = (uint64_t{1} << 48) - 1;

bool isCurrentProcess(HANDLE process) { return process == nullptr || process == GetCurrentProcess(); }

SidBuffer currentUserSidBuffer() {
    SidBuffer buffer;
    buffer.bytes = sidFromString(currentUserSid());
    // An unknown user and a malformed text both end here, as empty bytes with an error code.
    if (buffer.bytes.empty()) buffer.error = ERROR_INVALID_SID;
    return buffer;
}

// Reads one unsigned decimal number; false for anything else or an overflow past `limit`.
bool parseNumber(const std::string& text, uint64_t limit, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps value small enough that the next step cannot overflow 64
        // bits, as the largest limit used here has 48 bits. Leading zeros are accepted within the
        // 20 characters.
        if (value > limit) return false;
    }
    return true;
}

}  // namespace

SidBuffer::SidBuffer(const void* sid) {
    // Null leaves error at 0, so "no SID" can be told from "invalid SID", though both have empty
    // bytes.
    if (!sid) return;
    const std::size_t length = sidLength(sid);
    if (length == 0) {
        error = ERROR_INVALID_PARAMETER;
        return;
    }
    const auto* begin = static_cast<const uint8_t*>(sid);
    bytes.assign(begin, begin + length);
}

std::u16string SidBuffer::toString() const {
    // The size test comes first because sidLength reads two bytes without knowing how many there
    // are.
    if (bytes.size() < kSidHeaderSize || sidLength(bytes.data()) != bytes.size()) return std::u16string();
    uint64_t authority = 0;
    // The authority is stored high byte first, the sub-authorities low byte first. S-1-5-18 is 01
    // 01, then 00 00 00 00 00 05, then 12 00 00 00.
    for (std::size_t i = 2; i < kSidHeaderSize; ++i) authority = (authority << 8) | bytes[i];
    std::string text = "S-" + std::to_string(bytes[0]) + "-" + std::to_string(authority);
    for (std::size_t at = kSidHeaderSize; at + 4 <= bytes.size(); at += 4) {
        const uint32_t part = uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
                              (uint32_t{bytes[at + 3]} << 24);
        text += "-" + std::to_string(part);
    }
    return HLXStringUtils::utf8ToWide(text);
}

std::vector<uint8_t> sidFromString(const std::u16string& text) {
    const std::string narrow = HLXStringUtils::wideToUtf8(text);
    if (narrow.size() < 2 || (narrow[0] != 'S' && narrow[0] != 's') || narrow[1] != '-') return {};
    std::vector<std::string> parts = HLXStringUtils::split(narrow.substr(2), "-");
    // The first two parts are revision and authority, the rest sub-authorities. "S-1-5" with none
    // is accepted and gives 8 bytes.
    if (parts.size() < 2 || parts.size() - 2 > kMaxSubAuthorities) return {};
    uint64_t revision = 0;
    uint64_t authority = 0;
    if (!parseNumber(parts[0], 255, revision) || revision != kSidRevision) return {};
    if (!parseNumber(parts[1], kMaxAuthority, authority)) return {};
    std::vector<uint8_t> bytes{kSidRevision, static_cast<uint8_t>(parts.size() - 2)};
    for (int shift = 40; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(authority >> shift));
    for (std::size_t i = 2; i < parts.size(); ++i) {
        uint64_t part = 0;
        if (!parseNumber(parts[i], 0xFFFFFFFFu, part)) return {};
        // Low byte first: 544, which is 0x220, becomes 20 02 00 00.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(part >> shift));
    }
    return bytes;
}

std::size_t sidLength(const void* sid) {
    if (!sid) return 0;
    const auto* bytes = static_cast<const uint8_t*>(sid);
    if (bytes[0] != kSidRevision || bytes[1] > kMaxSubAuthorities) return 0;
    // From 8 bytes without sub-authorities up to 68 with 15. Only the first two bytes are read, so
    // the caller must own as many bytes as the answer says.
    return kSidHeaderSize + 4u * bytes[1];
}

SidBuffer getProcessUserSid(HANDLE process) {
    if (!isCurrentProcess(process)) {
        SidBuffer refused;
        refused.error = ERROR_INVALID_HANDLE;
        return refused;
    }
    return currentUserSidBuffer();
}

SidBuffer getTokenUserSid(HANDLE token) {
    if (token != nullptr) {
        SidBuffer refused;
        refused.error = ERROR_INVALID_HANDLE;
        return refused;
    }
    return currentUserSidBuffer();
}

bool isTokenMemberOfBuiltinGroup(HANDLE token, DWORD rid) {
    // A refused token looks the same as "not a member"; no error code is given.
    if (token != nullptr) return false;
    return isMemberOfBuiltinGroup(rid);
}

bool isTokenAdministrator(HANDLE token) { return isTokenMemberOfBuiltinGroup(token, DOMAIN_ALIAS_RID_ADMINS); }

bool ProcessUserInfo::loadCurrent() {
    sid = getProcessUserSid(nullptr);
    if (sid.empty()) return false;
    DWORD session = 0;
    // A failed session query does not fail the load; sessionId then keeps its earlier value.
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) sessionId = session;
    return true;
}

}  // namespace winutil
