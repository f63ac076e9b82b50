/*
 * Parses a status message in one forward pass and fills the record as it goes, without building a
 * tree. readPlainServiceStatus opens the outer object, readBody dispatches on each key, and
 * readStatistics and readSelectedSite handle the nested objects, all moving the same PlainScanner
 * forward. SeenOnce tracks which members have appeared, to turn down repeats and to check the
 * required ones. The first false runs up through every caller and ends the read. The record may
 * then be partly filled, so the caller has to discard it.
 */
#include "jvvpnsdk/sdk/JVVpnStatusReader.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace JVVpnSDK {
namespace {

// Deeper unknown values are left to the general reader.
constexpr int kMaxDepth = 32;
// 18 digits always fit an int64_t.
constexpr std::ptrdiff_t kMaxDigits = 18;

// A cursor over the text. Every read returns false on anything outside the plain form; the
// caller then gives up on the whole text.
class PlainScanner {
public:
    // Keeps pointers into the caller's buffer without copying it, so the buffer must outlive the
    // scanner and every string_view it hands out.
    PlainScanner(const unsigned char* data, std::size_t length) : p_(data), end_(data + length) {}

    bool atEnd() {
        skipBlanks();
        return p_ == end_;
    }

    // Skips blanks first and moves past the character only on a match. A failed take leaves the
    // next token in place, which lets object() and array() test for an empty body or a comma.
    bool take(char c) {
        skipBlanks();
        if (p_ == end_ || *p_ != static_cast<unsigned char>(c)) return false;
        ++p_;
        return true;
    }

    // The result is a view into the input, with no copy. That works because escapes are refused:
    // the bytes between the quotes are already the final text. Anything outside 0x20 to 0x7E is
    // refused as well, UTF-8 sequences included.
    bool text(std::string_view& out) {
        if (!take('"')) return false;
        const unsigned char* start = p_;
        while (p_ != end_ && *p_ != '"') {
            if (*p_ < 0x20 || *p_ > 0x7E || *p_ == '\\') return false;
            ++p_;
        }
        // The input ended before the closing quote.
        if (p_ == end_) return false;
        out = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }

    bool integer(std::int64_t& out) {
        skipBlanks();
        const bool negative = p_ != end_ && *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !isDigit(*p_)) return false;
        std::int64_t value = 0;
        if (*p_ == '0') {
            ++p_;
        } else {
            const unsigned char* start = p_;
            while (p_ != end_ && isDigit(*p_)) {
                // Checked before the digit is added: at the 19th digit p_ - start is 18 and the
                // read fails, so value never holds more than 18 digits and cannot overflow.
                if (p_ - start == kMaxDigits) return false;
                value = value * 10 + (*p_ - '0');
                ++p_;
            }
        }
        // A fraction, an exponent or a leading zero: not the plain form.
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || isDigit(*p_))) return false;
        out = negative ? -value : value;
        return true;
    }

    // Reads at full width and then checks the range, so 3000000000 is refused instead of wrapping
    // when int has 32 bits.
    bool int32(int& out) {
        std::int64_t value = 0;
        if (!integer(value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            return false;
        }
        out = static_cast<int>(value);
        return true;
    }

    bool boolean(bool& out) {
        skipBlanks();
        // What follows the word is not checked here. In "truex" the word matches, and the next
        // take() then fails on the x, where a comma or a closing bracket is due.
        if (word("true")) {
            out = true;
            return true;
        }
        if (word("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // `member(key)` reads the value after the colon.
    template <typename Member>
    bool object(Member&& member) {
        // After a comma another key must follow, so {"a":1,} fails in text(). The callback has to
        // consume exactly one value; otherwise the next take() meets the wrong character.
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            std::string_view key;
            if (!text(key) || !take(':') || !member(key)) return false;
        } while (take(','));
        return take('}');
    }

    template <typename Element>
    bool array(Element&& element) {
        // Same pattern as object(): [] is accepted without calling the callback, while [1,] fails
        // because the element reader meets the closing bracket.
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            if (!element()) return false;
        } while (take(','));
        return take(']');
    }

    // A value nobody reads, checked all the same.
    bool skipValue(int depth) {
        // Bounds the recursion, so deeply nested input cannot exhaust the stack. The callers pass
        // the level they are on, 1 from readBody and 2 from the objects inside it, and each nested
        // object or array adds one.
        if (depth > kMaxDepth) return false;
        skipBlanks();
        if (p_ == end_) return false;
        switch (*p_) {
            case '"': {
                std::string_view ignored;
                return text(ignored);
            }
            case '{':
                return object([this, depth](std::string_view) { return skipValue(depth + 1); });
            case '[':
                return array([this, depth] { return skipValue(depth + 1); });
            case 't':
            case 'f': {
                bool ignored = false;
                return boolean(ignored);
            }
            case 'n':
                return word("null");
            default: {
                std::int64_t ignored = 0;
                return integer(ignored);
            }
        }
    }

private:
    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    void skipBlanks() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool word(const char* w) {
        const std::size_t n = std::strlen(w);
        // The remaining length is compared first, which keeps memcmp from reading past the end of
        // the buffer.
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, w, n) != 0) return false;
        p_ += n;
        return true;
    }

    const unsigned char* p_;
    const unsigned char* end_;
};

// Each known member once: a repeated one is left to the general reader (its last one wins).
class SeenOnce {
public:
    // Marks the bit and returns true on its first use, false on any repeat. Used as `seen.first(n)
    // && read`, a repeated key fails before its value can overwrite or extend what is already
    // stored.
    bool first(unsigned bit) {
        if (seen_ & (1u << bit)) return false;
        seen_ |= 1u << bit;
        return true;
    }
    bool has(unsigned bit) const { return (seen_ & (1u << bit)) != 0; }

private:
    unsigned seen_ = 0;
};

// Both counters are required: an object with only one of them makes the whole read fail. Unknown
// members are checked and skipped.
bool readStatistics(PlainScanner& in, HLXIpcMessageCurrentServiceStatus& out) {
    SeenOnce seen;
    const bool read = in.object([&](std::string_view key) {
        if (key == "harmful_sites") return seen.first(0) && in.integer(out.harmfulSites);
        if (key == "tracking_attempts") return seen.first(1) && in.integer(out.trackingAttempts);
        return in.skipValue(2);
    });
    return read && seen.has(0) && seen.has(1);
}

// The id may be missing, in which case selectedSiteId keeps its initial value. Here seen only
// guards against a second id.
bool readSelectedSite(PlainScanner& in, HLXIpcMessageCurrentServiceStatus& out) {
    SeenOnce seen;
    return in.object([&](std::string_view key) {
        if (key != "id") return in.skipValue(2);
        std::string_view id;
        if (!seen.first(0) || !in.text(id)) return false;
        out.selectedSiteId.assign(id.data(), id.size());
        return true;
    });
}

// The values are bit positions in SeenOnce, so each must stay below the number of bits in an
// unsigned. The last one, kReboot, is 16.
enum Member : unsigned {
    kTrackingEnabled,
    kBrowsingEnabled,
    kTrackingMode,
    kBrowsingMode,
    kBytes,
    kStatistics,
    kState,
    kSelectedSite,
    kProtocol,
    kProtocols,
    kKillswitch,
    kBypassSupported,
    kBypassApps,
    kLowered,
    kAutomatic,
    kConnectAtStartup,
    kReboot,
};

// The two small lambdas join the repeat check with the typed read, so each simple member fits on
// one line. A member of the wrong kind, such as a number where a flag is expected, returns false
// and ends the read.
bool readBody(PlainScanner& in, HLXIpcMessageCurrentServiceStatus& out) {
    SeenOnce seen;
    const bool read = in.object([&](std::string_view key) {
        const auto flag = [&](Member member, bool& value) { return seen.first(member) && in.boolean(value); };
        const auto number = [&](Member member, int& value) { return seen.first(member) && in.int32(value); };
        if (key == "tracking_protection_enabled") return flag(kTrackingEnabled, out.trackingProtectionEnabled);
        if (key == "browsing_protection_enabled") return flag(kBrowsingEnabled, out.browsingProtectionEnabled);
        if (key == "tracking_protection_https_mode") return number(kTrackingMode, out.trackingProtectionHttpsMode);
        if (key == "browsing_protection_https_mode") return number(kBrowsingMode, out.browsingProtectionHttpsMode);
        if (key == "bytes_transferred") return seen.first(kBytes) && in.integer(out.bytesTransferred);
        if (key == "protection_statistics") return seen.first(kStatistics) && readStatistics(in, out);
        if (key == "state") return number(kState, out.state);
        if (key == "selected_site") return seen.first(kSelectedSite) && readSelectedSite(in, out);
        if (key == "current_vpn_protocol") return number(kProtocol, out.currentVpnProtocol);
        if (key == "supported_vpn_protocols") {
            return seen.first(kProtocols) && in.array([&] {
                int protocol = 0;
                if (!in.int32(protocol)) return false;
                // Appends, so the list must be empty at the start. This is one reason why the
                // caller passes a freshly constructed record.
                out.supportedVpnProtocols.push_back(protocol);
                return true;
            });
        }
        if (key == "killswitch_enabled") return flag(kKillswitch, out.killswitchEnabled);
        if (key == "bypass_supported") return flag(kBypassSupported, out.bypassSupported);
        if (key == "bypass_apps") {
            return seen.first(kBypassApps) && in.array([&] {
                std::string_view app;
                if (!in.text(app)) return false;
                out.bypassApps.emplace_back(app);
                return true;
            });
        }
        if (key == "lowered_protection_enabled") return flag(kLowered, out.loweredProtectionEnabled);
        if (key == "automatic_site_selection_enabled") return flag(kAutomatic, out.automaticSiteSelectionEnabled);
        if (key == "connect_at_startup_enabled") return flag(kConnectAtStartup, out.connectAtStartupEnabled);
        if (key == "reboot_required") return flag(kReboot, out.rebootRequired);
        return in.skipValue(1);
    });
    // The general reader requires these four.
    return read && seen.has(kLowered) && seen.has(kAutomatic) && seen.has(kConnectAtStartup) && seen.has(kReboot);
}

}  // namespace

bool readPlainServiceStatus(const unsigned char* data, std::size_t length, HLXIpcMessageCurrentServiceStatus& out) {
    if (!data || length == 0) return false;
    PlainScanner in(data, length);
    SeenOnce seen;
    const bool read = in.object([&](std::string_view key) {
        // Another top-level key could decide the message kind: the general reader's choice.
        return key == "current_service_status" && seen.first(0) && readBody(in, out);
    });
    // The three checks cover different inputs: broken syntax, an empty {} that reads well but
    // holds no status, and text left over after the closing brace.
    return read && seen.has(0) && in.atEnd();
}

}  // namespace JVVpnSDK
