// jvreg: sets, reads, deletes and dumps registry keys from the command line. The dump is
// stable (subkeys in name order, values sorted by name) and diffable.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ErrorText.h"
#include "platform/OsVersion.h"
#include "platform/Registry.h"
#include "platform/Text.h"

using namespace plat;

namespace {

const char* const kUsage =
    "usage: jvreg [--view 32|64] <command> ...\n"
    "  get <key> [<name>]              print one value ('' or no name: the default value)\n"
    "  set <key> <name> <type> [data]  type: sz, expand_sz, multi_sz (one argument per string),\n"
    "                                  dword, qword (decimal or 0x hex), binary, none (hex bytes)\n"
    "  add <key>                       create a key\n"
    "  delete <key> [<name>]           delete a value, or the key with everything below it\n"
    "  dump [<key>]                    print a key and everything below it (default: all roots)\n"
    "keys: HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU), HKEY_USERS (HKU),\n"
    "      HKEY_CLASSES_ROOT (HKCR), HKEY_CURRENT_CONFIG (HKCC), then \\path. The view is the\n"
    "      64-bit one unless --view 32 is given.\n";

// The registry view, ORed into the access mask of each key open and create below. main sets it
// before the first registry call and nothing changes it later. An open that left it out could land
// in the other view and touch a different key than the rest of the command.
REGSAM g_view = KEY_WOW64_64KEY;

// Hands back exit code 1 so that callers can write `return fail(err)`. The text goes to stderr,
// which leaves stdout to values and dumps. usage() returns 2, so a script can tell a failed
// registry call from a malformed command line.
int fail(DWORD code) {
    std::fprintf(stderr, "jvreg: %s (%u)\n", errorMessage(code).c_str(), code);
    return 1;
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// A key argument after parsing. root is one of the predefined handles and is never closed here.
// path is relative to it and has no trailing backslash; an empty path means the root itself, which
// headerOf and the delete command both test for.
struct KeyName {
    HKEY root = nullptr;
    std::string rootName;
    std::u16string path;
};

// Splits at the first backslash and looks the first part up without regard to case, by long or
// short name. `hklm\Software\` gives the HKEY_LOCAL_MACHINE handle, that long name and the path
// `Software`. Returns false for an unknown root and then leaves *out untouched.
bool parseKey(const std::string& text, KeyName* out) {
    const std::size_t cut = text.find('\\');
    std::string root = text.substr(0, cut);
    // toupper is undefined for negative values, so each char passes through unsigned char first.
    for (auto& c : root) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Root {
        const char* longName;
        const char* shortName;
        HKEY key;
    };
    const Root roots[] = {
        {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE}, {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
        {"HKEY_USERS", "HKU", HKEY_USERS},                  {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
    };
    for (const Root& r : roots) {
        if (root == r.longName || root == r.shortName) {
            out->root = r.key;
            // The long name is stored whichever form was typed, so a dump of HKLM and one of
            // HKEY_LOCAL_MACHINE have the same headers.
            out->rootName = r.longName;
            // Without a backslash the path is empty. Trailing backslashes are then stripped,
            // because delete takes the text after the last one as the key to remove and must not
            // get an empty name.
            std::string rest = cut == std::string::npos ? std::string() : text.substr(cut + 1);
            while (!rest.empty() && rest.back() == '\\') rest.pop_back();
            out->path = toUtf16(rest);
            return true;
        }
    }
    return false;
}

std::string quote(const std::u16string& text) {
    std::string out = "\"";
    // The loop runs over UTF-8 bytes as unsigned char. With a signed char the bytes from 0x80 up
    // would be negative, pass the `< 0x20` test and be escaped; as it is, they are copied through
    // unchanged.
    for (unsigned char c : toUtf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            // Control characters become two hex digits, so a newline prints as `\x0a` and each
            // value stays on one line of the dump.
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Comma-separated pairs: the bytes 1 and 255 give `01,ff`, and no data gives an empty string. The
// four-char buffer just holds a comma, two digits and the terminator.
std::string hexBytes(const std::vector<BYTE>& data) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", data[i]);
        out += buf;
    }
    return out;
}

// Joins byte pairs, low byte first: 41 00 becomes `A`. An odd last byte is dropped by the
// division, so formatValue checks for an even size itself before it relies on the result.
std::u16string units(const std::vector<BYTE>& data) {
    std::u16string out(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return out;
}

// The value in its dump form; data that does not have its type's exact layout is shown as
// hex(<type>) so nothing is lost.
std::string formatValue(DWORD type, const std::vector<BYTE>& data) {
    char buf[64];
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const std::u16string u = units(data);
        // The text form needs an even size and exactly one NUL, at the end. A REG_SZ of 61 00
        // without a terminator fails this and falls through to the last lines, which print
        // `hex(1):61,00`.
        if (data.size() % 2 == 0 && !u.empty() && u.back() == 0 && u.find(u'\0') == u.size() - 1)
            return std::string(type == REG_SZ ? "sz:" : "expand_sz:") + quote(u.substr(0, u.size() - 1));
    } else if (type == REG_MULTI_SZ) {
        const std::u16string u = units(data);
        // A list needs the NUL that ends its last string and the NUL that ends the list. Both are
        // cut off to get body, so `a`, `b` leaves a, NUL, b to be split.
        if (data.size() % 2 == 0 && u.size() >= 2 && u[u.size() - 1] == 0 && u[u.size() - 2] == 0) {
            std::vector<std::u16string> parts;
            const std::u16string body = u.substr(0, u.size() - 2);
            bool ok = true;
            if (!body.empty() || u.size() == 2) {
                std::size_t start = 0;
                // start may equal body.size(): a NUL at the end of body means one more, empty
                // part, and that part must be seen so that the value is refused as a list.
                while (ok && start <= body.size()) {
                    const std::size_t nul = body.find(u'\0', start);
                    const std::u16string part = body.substr(start, nul == std::u16string::npos ? std::u16string::npos : nul - start);
                    // An empty part would look like the end of the list to a reader of the value,
                    // so such data goes to the hex form instead.
                    if (part.empty() && u.size() != 2) ok = false;
                    parts.push_back(part);
                    if (nul == std::u16string::npos) break;
                    start = nul + 1;
                }
            }
            // Two units, both NUL, are not printed as a list either; they come out as
            // `hex(7):00,00,00,00`.
            if (ok && u.size() != 2) {
                std::string out = "multi_sz:";
                for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + quote(parts[i]);
                return out;
            }
        }
    } else if (type == REG_DWORD && data.size() == 4) {
        // Bytes are stored low first, so 01 00 00 80 prints as `dword:80000001`. The top byte is
        // widened to unsigned before the shift because a set high bit would not fit in an int.
        const std::uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        return buf;
    } else if (type == REG_QWORD && data.size() == 8) {
        std::uint64_t v = 0;
        // Starts at the highest byte and shifts it up, which leaves byte 0 in the lowest place.
        for (int i = 7; i >= 0; --i) v = (v << 8) | data[static_cast<std::size_t>(i)];
        std::snprintf(buf, sizeof buf, "qword:%016" PRIx64, v);
        return buf;
    } else if (type == REG_BINARY) {
        return "hex:" + hexBytes(data);
    } else if (type == REG_NONE) {
        return "none:" + hexBytes(data);
    }
    // Reached by types without a form of their own and by known types whose data failed the checks
    // above, such as a REG_DWORD that is not four bytes long.
    std::snprintf(buf, sizeof buf, "hex(%x):", type);
    return buf + hexBytes(data);
}

// Drops commas, spaces and colons, then reads the remaining digits in pairs: `01,ff 0a` gives
// three bytes. An odd digit count fails before anything is appended. A bad digit can leave earlier
// bytes in *out, but main then ends in usage() without using them.
bool parseHex(const std::string& text, std::vector<BYTE>* out) {
    std::string digits;
    for (char c : text)
        if (c != ',' && c != ' ' && c != ':') digits += c;
    if (digits.size() % 2) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string byte = digits.substr(i, 2);
        const unsigned long v = std::strtoul(byte.c_str(), &end, 16);
        if (*end) return false;
        out->push_back(static_cast<BYTE>(v));
    }
    return true;
}

bool parseNumber(const std::string& text, std::uint64_t max, std::uint64_t* out) {
    // strtoull would accept both of these: an empty string as 0, and `-1` wrapped round to the
    // largest value.
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for this one.
    errno = 0;
    // Base 0 lets the prefix choose the radix: `16` and `0x10` both give 16.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end || v > max) return false;
    *out = v;
    return true;
}

// Appends UTF-16 with the low byte first and a two-byte terminator: `A` becomes 41 00 00 00. The
// terminator is part of the stored data, and formatValue expects to find it there.
void appendText(std::vector<BYTE>* out, const std::u16string& text) {
    for (char16_t c : text) {
        out->push_back(static_cast<BYTE>(c & 0xFF));
        out->push_back(static_cast<BYTE>(c >> 8));
    }
    out->push_back(0);
    out->push_back(0);
}

// Asks for the size first and then reads. If the value grows between the two calls, the second
// reports ERROR_MORE_DATA with the new size and the loop tries again with a larger buffer. On
// failure the code is in *err and *data is not to be used.
bool readValue(HKEY key, const std::u16string& name, DWORD* type, std::vector<BYTE>* data, DWORD* err) {
    DWORD size = 0;
    *err = static_cast<DWORD>(RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size));
    while (*err == ERROR_SUCCESS) {
        data->resize(size);
        *err = static_cast<DWORD>(RegQueryValueExW(key, name.c_str(), nullptr, type, data->data(), &size));
        if (*err == ERROR_MORE_DATA) {
            *err = ERROR_SUCCESS;
            continue;
        }
        // The value may also have shrunk since the size was asked for, so the buffer is cut to
        // what was read.
        data->resize(size);
        break;
    }
    return *err == ERROR_SUCCESS;
}

// Prints the key's values and then recurses into its subkeys, extending the header by one name per
// level. The caller keeps ownership of key. The first error other than a denied subkey ends the
// whole dump, and what was printed before it stays printed.
DWORD dumpKey(HKEY key, const std::string& header) {
    std::printf("[%s]\n", header.c_str());
    struct Item {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Item> values;
    for (DWORD i = 0;; ++i) {
        // Value names have at most 16383 characters; the extra element is for the terminator.
        std::vector<char16_t> name(16384);
        // Capacity on the way in, name length on the way out, so it has to be set afresh for each
        // index.
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD type = 0, size = 0;
        DWORD err = static_cast<DWORD>(RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, nullptr, &size));
        if (err == ERROR_NO_MORE_ITEMS) break;
        if (err != ERROR_SUCCESS) return err;
        Item item{std::u16string(name.data(), nameLen), type, {}};
        if (!readValue(key, item.name, &item.type, &item.data, &err)) return err;
        values.push_back(std::move(item));
    }
    // Compares upcased names, so `alpha` sorts before `Beta`; by raw code units the capital would
    // come first. Enumeration order could differ between two registries with the same content.
    std::sort(values.begin(), values.end(),
              [](const Item& a, const Item& b) { return upcase16(a.name) < upcase16(b.name); });
    // The default value has an empty name and prints as a bare `@`. A value really named @ prints
    // in quotes, so the two stay distinct.
    for (const Item& v : values)
        std::printf("%s=%s\n", v.name.empty() ? "@" : quote(v.name).c_str(), formatValue(v.type, v.data).c_str());
    std::printf("\n");
    std::vector<std::u16string> children;
    for (DWORD i = 0;; ++i) {
        // Key names have at most 255 characters, plus the terminator.
        char16_t name[256];
        DWORD nameLen = 256;
        const DWORD err = static_cast<DWORD>(RegEnumKeyExW(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr));
        if (err == ERROR_NO_MORE_ITEMS) break;
        if (err != ERROR_SUCCESS) return err;
        children.emplace_back(name, nameLen);
    }
    for (const auto& child : children) {
        HKEY sub = nullptr;
        // The view flag is given again for each child, so the walk stays in the view it began in.
        DWORD err = static_cast<DWORD>(RegOpenKeyExW(key, child.c_str(), 0, KEY_READ | g_view, &sub));
        if (err == ERROR_ACCESS_DENIED) continue;  // another user's hive
        if (err != ERROR_SUCCESS) return err;
        err = dumpKey(sub, header + "\\" + toUtf8(child));
        // Closed before the result is looked at, so an error deep in the tree leaves no handle
        // open on the way up.
        RegCloseKey(sub);
        if (err != ERROR_SUCCESS) return err;
    }
    return ERROR_SUCCESS;
}

DWORD openKey(const KeyName& k, REGSAM access, HKEY* out) {
    return static_cast<DWORD>(RegOpenKeyExW(k.root, k.path.c_str(), 0, access | g_view, out));
}

std::string headerOf(const KeyName& k) { return k.path.empty() ? k.rootName : k.rootName + "\\" + toUtf8(k.path); }

}  // namespace

int main(int argc, char** argv) {
    setProcessIs64Bit(true);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--view") {
        if (args[1] == "32") g_view = KEY_WOW64_32KEY;
        else if (args[1] != "64") return usage();
        // Once the option is removed, the command is args[0] with or without --view.
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    const std::string cmd = args[0];
    KeyName key;
    // A bare dump is the one form that needs no key. Everything else must name a key that parses,
    // and this is settled before any registry call.
    if (cmd != "dump" || args.size() > 1) {
        if (args.size() < 2 || !parseKey(args[1], &key)) return usage();
    }

    if (cmd == "get" && (args.size() == 2 || args.size() == 3)) {
        HKEY h = nullptr;
        DWORD err = openKey(key, KEY_QUERY_VALUE, &h);
        if (err != ERROR_SUCCESS) return fail(err);
        DWORD type = 0;
        std::vector<BYTE> data;
        // Without a name argument the empty name is used, which reads the default value.
        const bool ok = readValue(h, toUtf16(args.size() == 3 ? args[2] : ""), &type, &data, &err);
        RegCloseKey(h);
        if (!ok) return fail(err);
        std::printf("%s\n", formatValue(type, data).c_str());
        return 0;
    }
    if (cmd == "set" && args.size() >= 4) {
        std::string type = args[3];
        for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::vector<std::string> data(args.begin() + 4, args.end());
        std::vector<BYTE> bytes;
        DWORD regType = 0;
        std::uint64_t number = 0;
        // Each branch tests the argument count and parses the data in its condition. Bad data
        // therefore ends in usage() before the key is created or a value written.
        if ((type == "sz" || type == "expand_sz") && data.size() == 1) {
            regType = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
            appendText(&bytes, toUtf16(data[0]));
        } else if (type == "multi_sz") {
            regType = REG_MULTI_SZ;
            for (const auto& s : data) appendText(&bytes, toUtf16(s));
            // Each string already brought its own terminator; this one ends the list. `a` and `b`
            // give a, NUL, b, NUL, NUL.
            bytes.push_back(0);
            bytes.push_back(0);
        } else if (type == "dword" && data.size() == 1 && parseNumber(data[0], 0xFFFFFFFFull, &number)) {
            regType = REG_DWORD;
            // Low byte first, the order formatValue reads back: 0x1234 is stored as 34 12 00 00.
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(number >> (8 * i)));
        } else if (type == "qword" && data.size() == 1 && parseNumber(data[0], ~0ull, &number)) {
            regType = REG_QWORD;
            for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<BYTE>(number >> (8 * i)));
        } else if ((type == "binary" || type == "none") && data.size() <= 1 &&
                   (data.empty() || parseHex(data[0], &bytes))) {
            regType = type == "binary" ? REG_BINARY : REG_NONE;
        } else {
            return usage();
        }
        HKEY h = nullptr;
        // Opens the key, or creates it along with missing parents. If writing the value then
        // fails, a key created here remains.
        DWORD err = static_cast<DWORD>(
            RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | g_view, nullptr, &h, nullptr));
        if (err != ERROR_SUCCESS) return fail(err);
        err = static_cast<DWORD>(RegSetValueExW(h, toUtf16(args[2]).c_str(), 0, regType, bytes.data(),
                                                static_cast<DWORD>(bytes.size())));
        RegCloseKey(h);
        return err == ERROR_SUCCESS ? 0 : fail(err);
    }
    if (cmd == "add" && args.size() == 2) {
        HKEY h = nullptr;
        // The call does not ask whether the key was new, so adding an existing key also succeeds.
        const DWORD err = static_cast<DWORD>(
            RegCreateKeyExW(key.root, key.path.c_str(), 0, nullptr, 0, KEY_READ | g_view, nullptr, &h, nullptr));
        if (err != ERROR_SUCCESS) return fail(err);
        RegCloseKey(h);
        return 0;
    }
    if (cmd == "delete" && (args.size() == 2 || args.size() == 3)) {
        DWORD err;
        if (args.size() == 3) {
            HKEY h = nullptr;
            err = openKey(key, KEY_SET_VALUE, &h);
            if (err != ERROR_SUCCESS) return fail(err);
            err = static_cast<DWORD>(RegDeleteValueW(h, toUtf16(args[2]).c_str()));
            RegCloseKey(h);
        } else {
            if (key.path.empty()) return usage();
            // RegDeleteTreeW takes an open parent and the name of the child to remove.
            // `Software\A\B` is split into `Software\A` and `B`; plain `Software` has an empty
            // parent, which opens the root itself.
            const std::size_t cut = key.path.rfind(u'\\');
            const std::u16string parent = cut == std::u16string::npos ? u"" : key.path.substr(0, cut);
            const std::u16string leaf = cut == std::u16string::npos ? key.path : key.path.substr(cut + 1);
            HKEY h = nullptr;
            err = static_cast<DWORD>(RegOpenKeyExW(key.root, parent.c_str(), 0, KEY_READ | DELETE | g_view, &h));
            if (err != ERROR_SUCCESS) return fail(err);
            err = static_cast<DWORD>(RegDeleteTreeW(h, leaf.c_str()));
            RegCloseKey(h);
        }
        return err == ERROR_SUCCESS ? 0 : fail(err);
    }
    if (cmd == "dump" && args.size() <= 2) {
        std::vector<KeyName> keys;
        if (args.size() == 2) {
            keys.push_back(key);
        } else {
            // On Windows the other three roots are views onto parts of these two, so adding them
            // would print the same keys twice.
            for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_USERS"}) {
                KeyName k;
                parseKey(root, &k);
                keys.push_back(k);
            }
        }
        for (const KeyName& k : keys) {
            HKEY h = nullptr;
            DWORD err = openKey(k, KEY_READ, &h);
            if (err != ERROR_SUCCESS) return fail(err);
            err = dumpKey(h, headerOf(k));
            RegCloseKey(h);
            if (err != ERROR_SUCCESS) return fail(err);
        }
        return 0;
    }
    return usage();
}
