/*
 * Reads, writes, lists and deletes Windows registry keys and values below a configurable root, one
 * self-contained operation at a time. The narrow overloads convert their arguments and hand over
 * to the wide ones, which do the work: open a key with just the rights needed, make the Windows
 * calls, and let the OpenKey destructor close it on every return path. No opened key outlives a
 * call; only root_, accessFlags_ and lastError_ persist between calls. Outcomes pass through
 * report() or reportCode(), so lastError_ and the caller's error variable agree. Value writers
 * open existing keys only, so a new key needs createKey or createKeyPath first.
 */
#include "common/winutil/Win32Registry.h"

#include <cstring>

#include "common/text/HLXStringUtils.h"
#include "platform/Registry.h"

using namespace plat;

namespace {

// Rights for the parent in deleteTree: query, enumerate and delete.
constexpr REGSAM kDeleteTreeRights = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | DELETE;
// Buffer sizes in UTF-16 units, not bytes, used by listNames for key names and value names. Value
// names may be far longer than key names, hence the separate, larger constant.
constexpr DWORD kSubKeyNameChars = 256;
constexpr DWORD kValueNameChars = 32768;

std::u16string wide(const std::string& text) { return HLXStringUtils::utf8ToWide(text); }
std::string narrow(const std::u16string& text) { return HLXStringUtils::wideToUtf8(text); }

// Converts one by one and keeps order and count, so a count taken from the wide list also holds
// for the narrow one.
std::vector<std::string> narrowList(const std::vector<std::u16string>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& item : list) out.push_back(narrow(item));
    return out;
}

// Splits at the last backslash; false when there is none.
bool splitLast(const std::u16string& path, std::u16string& parent, std::u16string& child) {
    // For "A\B\C" the parent becomes "A\B" and the child "C". A trailing backslash gives an empty
    // child, which the callers' two-part overloads refuse. Without a backslash both outputs keep
    // their old content.
    const std::size_t at = path.rfind(u'\\');
    if (at == std::u16string::npos) return false;
    parent = path.substr(0, at);
    child = path.substr(at + 1);
    return true;
}

}  // namespace

// Owner of one opened key; closes it when it goes out of scope.
class Win32Registry::OpenKey {
public:
    // Starts without a key, so an object whose open failed is destroyed without a close call.
    // Copying is disabled because two owners would close the same handle twice.
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    // Slot for the Windows open and create calls to fill. Use it once per object: a second open
    // would overwrite the first handle, which would then never be closed.
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// There is nothing to release here: operations close the keys they open, and root_ stays open, so
// a handle given to setRootKey remains the caller's to close.
Win32Registry::~Win32Registry() = default;

// Single place where lastError_ changes. Success is stored as well, replacing an earlier failure,
// and listNarrow depends on that to tell an empty listing from a failed one. The result is true
// only for Success, so callers can return it directly.
bool Win32Registry::reportCode(int code, int* error) {
    lastError_ = code;
    if (error) *error = code;
    return code == Success;
}

// Use this for Windows results and reportCode for outcomes the class decides itself, such as
// WrongType. Codes without a case of their own become Failure; ERROR_MORE_DATA, for example,
// reaches the caller that way.
bool Win32Registry::report(LSTATUS status, int* error) {
    int code = Failure;
    switch (static_cast<DWORD>(status)) {
        case ERROR_SUCCESS: code = Success; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: code = NotFound; break;
        case ERROR_ACCESS_DENIED: code = AccessDenied; break;
        case ERROR_INVALID_PARAMETER: code = InvalidArgument; break;
        default: code = Failure; break;
    }
    return reportCode(code, error);
}

// Joins accessFlags_ to the rights asked for, so that a chosen registry view applies to every
// operation that opens a key here. It returns the raw Windows status and records nothing; the
// caller must pass the status to report().
LSTATUS Win32Registry::open(const std::u16string& subKey, REGSAM rights, OpenKey& key) {
    return RegOpenKeyExW(root_, subKey.c_str(), 0, rights | accessFlags_, key.out());
}

// Asks for type and size first, then for the data. A failure of the first query leaves `data` as
// it was, a failure of the second empties it. Errors are returned unreported, as in open().
LSTATUS Win32Registry::readRaw(HKEY key, const std::u16string& name, DWORD* type, std::vector<uint8_t>& data) {
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    data.resize(size);
    // A value without data is a success with an empty vector; there is nothing left to fetch.
    if (size == 0) return ERROR_SUCCESS;
    // The value may change between the two queries. If it grew, this call fails with
    // ERROR_MORE_DATA and the read is given up; if it shrank, `size` comes back smaller and the
    // resize below cuts off the unused end.
    status = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, data.data(), &size);
    if (status != ERROR_SUCCESS) {
        data.clear();
        return status;
    }
    data.resize(size);
    return ERROR_SUCCESS;
}

// ---- values

DWORD Win32Registry::valueExists(const std::string& subKey, const std::string& name, int* error) {
    return valueExists(wide(subKey), wide(name), error);
}

// Passes no data buffer, so only the type is fetched and the size of the value does not matter.
// Since 0 is also the type REG_NONE, a caller who must tell that from a missing value has to look
// at the error code.
DWORD Win32Registry::valueExists(const std::u16string& subKey, const std::u16string& name, int* error) {
    OpenKey key;
    LSTATUS status = open(subKey, KEY_READ, key);
    if (status != ERROR_SUCCESS) {
        report(status, error);
        return 0;
    }
    DWORD type = 0;
    status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, nullptr);
    if (!report(status, error)) return 0;
    return type;
}

bool Win32Registry::getString(const std::string& subKey, const std::string& name, std::string& value, int* error) {
    return getString(wide(subKey), wide(name), value, error);
}

bool Win32Registry::getString(const std::u16string& subKey, const std::u16string& name, std::string& value,
                              int* error) {
    // Reads into a local text that starts empty, so the narrow result is emptied after any
    // failure, including a key that cannot be opened.
    std::u16string text;
    const bool ok = getString(subKey, name, text, error);
    value = narrow(text);
    return ok;
}

bool Win32Registry::getString(const std::string& subKey, const std::string& name, std::u16string& value,
                              int* error) {
    return getString(wide(subKey), wide(name), value, error);
}

// Grows the caller's string until the value fits, and judges the type only after the read. The
// loop, rather than a fixed pair of calls, copes with a value that another process lengthens
// between two queries.
bool Win32Registry::getString(const std::u16string& subKey, const std::u16string& name, std::u16string& value,
                              int* error) {
    OpenKey key;
    LSTATUS status = open(subKey, KEY_READ, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    value.clear();
    DWORD type = 0;
    DWORD size = 0;
    for (;;) {
        // The size is in bytes and is both input and output, so it must be set again on each
        // round. The first round offers 0 bytes; a value with data answers ERROR_MORE_DATA and
        // gives the size needed.
        size = static_cast<DWORD>(value.size() * sizeof(char16_t));
        status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(value.data()), &size);
        if (status != static_cast<LSTATUS>(ERROR_MORE_DATA)) break;
        // Rounds up so that an odd byte count still fits: 7 bytes need 4 units. Rounding down
        // would offer 6 bytes again and again and the loop would not end.
        value.resize((size + 1) / 2);
    }
    if (status != ERROR_SUCCESS) {
        value.clear();
        return report(status, error);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        value.clear();
        return reportCode(WrongType, error);
    }
    // Cuts to the whole units really read, then removes the stored terminator if there is one.
    // "abc" stored with its NUL is 8 bytes, so 4 units, and 3 remain. Data written without a
    // terminator keeps its last character.
    value.resize(size / 2);
    if (!value.empty() && value.back() == u'\0') value.pop_back();
    return reportCode(Success, error);
}

bool Win32Registry::setString(const std::string& subKey, const std::string& name, const std::string& value,
                              int* error) {
    return setString(wide(subKey), wide(name), wide(value), error);
}

bool Win32Registry::setString(const std::u16string& subKey, const std::u16string& name, const std::string& value,
                              int* error) {
    return setString(subKey, name, wide(value), error);
}

bool Win32Registry::setString(const std::string& subKey, const std::string& name, const std::u16string& value,
                              int* error) {
    return setString(wide(subKey), wide(name), value, error);
}

// Opens the key without creating it, so a missing key reports NotFound. The value is stored as
// REG_SZ even if it was REG_EXPAND_SZ before.
bool Win32Registry::setString(const std::u16string& subKey, const std::u16string& name,
                              const std::u16string& value, int* error) {
    OpenKey key;
    LSTATUS status = open(subKey, KEY_SET_VALUE, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    // The size is in bytes and counts the terminator: "ab" is written as (2 + 1) * 2 = 6 bytes.
    status = RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    return report(status, error);
}

namespace {

// One read of a fixed-size integer value straight into the caller's variable. The type test
// comes first, so a value of another type reports WrongType even when it is too large.
template <typename Int>
int readInteger(HKEY key, const std::u16string& name, DWORD expectedType, Int* value, LSTATUS* status) {
    // Stays 0 when the query finds no value, which lets the type test below pass and leaves the
    // report to `status`.
    DWORD type = 0;
    // The buffer is exactly as large as the integer, so a longer value cannot write past it;
    // Windows answers ERROR_MORE_DATA instead.
    DWORD size = sizeof(Int);
    *status = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    if (type != expectedType && type != 0) return Win32Registry::WrongType;
    // Not a library code: -1 tells the caller to report `status`. Codes of 0 and above are passed
    // to reportCode as they are.
    return -1;
}

}  // namespace

bool Win32Registry::getDword(const std::string& subKey, const std::string& name, DWORD* value, int* error) {
    return getDword(wide(subKey), wide(name), value, error);
}

// A null `value` is refused before the key is opened. The variable counts only after a true
// result.
bool Win32Registry::getDword(const std::u16string& subKey, const std::u16string& name, DWORD* value, int* error) {
    if (!value) return reportCode(InvalidArgument, error);
    OpenKey key;
    LSTATUS status = open(subKey, KEY_READ, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    const int code = readInteger(key.get(), name, REG_DWORD, value, &status);
    if (code >= 0) return reportCode(code, error);
    return report(status, error);
}

bool Win32Registry::setDword(const std::string& subKey, const std::string& name, DWORD value, int* error) {
    return setDword(wide(subKey), wide(name), value, error);
}

// Needs an existing key, like setString. An existing value of the same name is replaced whatever
// its type was.
bool Win32Registry::setDword(const std::u16string& subKey, const std::u16string& name, DWORD value, int* error) {
    OpenKey key;
    LSTATUS status = open(subKey, KEY_SET_VALUE, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    status = RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value);
    return report(status, error);
}

bool Win32Registry::getQword(const std::string& subKey, const std::string& name, uint64_t* value, int* error) {
    return getQword(wide(subKey), wide(name), value, error);
}

// Same path as getDword with an 8-byte target. The type must match exactly: a REG_DWORD is not
// widened but reports WrongType.
bool Win32Registry::getQword(const std::u16string& subKey, const std::u16string& name, uint64_t* value,
                             int* error) {
    if (!value) return reportCode(InvalidArgument, error);
    OpenKey key;
    LSTATUS status = open(subKey, KEY_READ, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    const int code = readInteger(key.get(), name, REG_QWORD, value, &status);
    if (code >= 0) return reportCode(code, error);
    return report(status, error);
}

bool Win32Registry::setQword(const std::string& subKey, const std::string& name, uint64_t value, int* error) {
    return setQword(wide(subKey), wide(name), value, error);
}

bool Win32Registry::setQword(const std::u16string& subKey, const std::u16string& name, uint64_t value,
                             int* error) {
    OpenKey key;
    LSTATUS status = open(subKey, KEY_SET_VALUE, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    status = RegSetValueExW(key.get(), name.c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value);
    return report(status, error);
}

// The local list stays empty when the wide read fails or finds a value without data, and `values`
// is then replaced by that empty list.
bool Win32Registry::getMultiString(const std::string& subKey, const std::string& name,
                                   std::vector<std::string>& values, int* error) {
    std::vector<std::u16string> list;
    const bool ok = getMultiString(wide(subKey), wide(name), list, error);
    values = narrowList(list);
    return ok;
}

// Checks the type before fetching any data, then splits the block into a local list that replaces
// `values` only at the end. That is what keeps the caller's list intact on every failure path.
bool Win32Registry::getMultiString(const std::u16string& subKey, const std::u16string& name,
                                   std::vector<std::u16string>& values, int* error) {
    OpenKey key;
    LSTATUS status = open(subKey, KEY_READ, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    DWORD type = 0;
    DWORD size = 0;
    status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return report(status, error);
    if (type != REG_MULTI_SZ) return reportCode(WrongType, error);
    std::vector<uint8_t> data(size);
    if (size != 0) {
        status = RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, data.data(), &size);
        if (status != ERROR_SUCCESS) return report(status, error);
        // The second query reports the bytes really read; without this cut, zero bytes left over
        // from a value that shrank would be parsed too.
        data.resize(size);
    }
    if (data.empty()) return reportCode(Success, error);

    // Pieces end at each NUL; the first empty piece ends the list, a rest without NUL is dropped.
    std::vector<std::u16string> list;
    std::u16string piece;
    // Counts whole UTF-16 units, so an odd last byte is ignored.
    const std::size_t units = data.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit;
        // Copied bytewise because the buffer holds plain bytes; reading it through a char16_t
        // pointer would break the language's aliasing rules.
        std::memcpy(&unit, data.data() + 2 * i, sizeof unit);
        if (unit != u'\0') {
            piece.push_back(unit);
            continue;
        }
        // An empty piece is the closing NUL of the list. The units a NUL b c NUL NUL give "a" and
        // "bc" and stop at the sixth unit; a stored empty list stops at its first unit.
        if (piece.empty()) break;
        list.push_back(std::move(piece));
        // A moved-from string has unspecified content, so it is emptied explicitly before the next
        // piece is collected.
        piece.clear();
    }
    values = std::move(list);
    return reportCode(Success, error);
}

// Only converts; empty strings are caught by the wide overload, before the registry is touched.
bool Win32Registry::setMultiString(const std::string& subKey, const std::string& name,
                                   const std::vector<std::string>& values, int* error) {
    std::vector<std::u16string> list;
    list.reserve(values.size());
    for (const auto& value : values) list.push_back(wide(value));
    return setMultiString(wide(subKey), wide(name), list, error);
}

bool Win32Registry::setMultiString(const std::u16string& subKey, const std::u16string& name,
                                   const std::vector<std::u16string>& values, int* error) {
    // An empty string would end the list early on reading: refuse the whole write.
    for (const auto& value : values)
        if (value.empty()) return reportCode(InvalidArgument, error);
    // Each string gets its own NUL and the list one more at the end: {"a", "bc"} becomes 2 + 3 + 1
    // = 6 units, 12 bytes.
    std::u16string joined;
    for (const auto& value : values) {
        joined += value;
        joined.push_back(u'\0');
    }
    // With no strings the loop has added no NUL, so this one and the closing one below make up the
    // two of an empty list.
    if (values.empty()) joined.push_back(u'\0');
    joined.push_back(u'\0');

    OpenKey key;
    LSTATUS status = open(subKey, KEY_SET_VALUE, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    status = RegSetValueExW(key.get(), name.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                            static_cast<DWORD>(joined.size() * sizeof(char16_t)));
    return report(status, error);
}

bool Win32Registry::getBinary(const std::string& subKey, const std::string& name, std::vector<uint8_t>& value,
                              int* error) {
    return getBinary(wide(subKey), wide(name), value, error);
}

// Asks only for KEY_QUERY_VALUE, which is less than the KEY_READ of the other readers. `value` is
// untouched when the key cannot be opened, the value is missing or the type is wrong; use its
// content only after a true result.
bool Win32Registry::getBinary(const std::u16string& subKey, const std::u16string& name, std::vector<uint8_t>& value,
                              int* error) {
    OpenKey key;
    LSTATUS status = open(subKey, KEY_QUERY_VALUE, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    DWORD type = 0;
    DWORD size = 0;
    status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return report(status, error);
    if (type != REG_BINARY) return reportCode(WrongType, error);
    value.resize(size);
    if (size != 0) {
        status = RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, value.data(), &size);
        if (status != ERROR_SUCCESS) return report(status, error);
        value.resize(size);
    }
    return reportCode(Success, error);
}

bool Win32Registry::setBinary(const std::string& subKey, const std::string& name, const std::vector<uint8_t>& value,
                              int* error) {
    return setBinary(wide(subKey), wide(name), value, error);
}

// An empty vector is written as a value with zero bytes, which getBinary reads back as a success
// with an empty vector.
bool Win32Registry::setBinary(const std::u16string& subKey, const std::u16string& name,
                              const std::vector<uint8_t>& value, int* error) {
    OpenKey key;
    LSTATUS status = open(subKey, KEY_SET_VALUE, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    status = RegSetValueExW(key.get(), name.c_str(), 0, REG_BINARY, value.empty() ? nullptr : value.data(),
                            static_cast<DWORD>(value.size()));
    return report(status, error);
}

bool Win32Registry::getValue(const std::string& subKey, const std::string& name, std::vector<uint8_t>& data,
                             DWORD* type, int* error) {
    return getValue(wide(subKey), wide(name), data, type, error);
}

// Accepts any type and does not interpret the bytes, so strings keep their terminators. Data and
// type are collected in locals first, so both outputs change only on success. `type` may be null.
bool Win32Registry::getValue(const std::u16string& subKey, const std::u16string& name, std::vector<uint8_t>& data,
                             DWORD* type, int* error) {
    OpenKey key;
    LSTATUS status = open(subKey, KEY_READ, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    DWORD readType = 0;
    std::vector<uint8_t> bytes;
    status = readRaw(key.get(), name, &readType, bytes);
    if (status != ERROR_SUCCESS) return report(status, error);
    data = std::move(bytes);
    if (type) *type = readType;
    return reportCode(Success, error);
}

bool Win32Registry::deleteValue(const std::string& subKey, const std::string& name, int* error) {
    return deleteValue(wide(subKey), wide(name), error);
}

// Removing a value counts as changing its key, hence KEY_SET_VALUE. A value that is not there
// reports NotFound, so a caller for whom absence is fine must accept that code.
bool Win32Registry::deleteValue(const std::u16string& subKey, const std::u16string& name, int* error) {
    OpenKey key;
    LSTATUS status = open(subKey, KEY_SET_VALUE, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    return report(RegDeleteValueW(key.get(), name.c_str()), error);
}

// ---- keys

bool Win32Registry::keyExists(const std::string& subKey, int* error) { return keyExists(wide(subKey), error); }

// Tries to open the key with READ_CONTROL alone, so no right to read its values is needed. False
// does not prove absence: a key that exists but refuses access also gives false, with AccessDenied
// as the code.
bool Win32Registry::keyExists(const std::u16string& subKey, int* error) {
    OpenKey key;
    return report(open(subKey, READ_CONTROL, key), error);
}

bool Win32Registry::subKeyExists(const std::string& parent, const std::string& child, int* error) {
    return subKeyExists(wide(parent), wide(child), error);
}

bool Win32Registry::subKeyExists(const std::u16string& parent, const std::u16string& child, int* error) {
    return keyExists(parent + u"\\" + child, error);
}

bool Win32Registry::createKey(const std::string& parent, const std::string& child, int* error) {
    return createKey(wide(parent), wide(child), error);
}

bool Win32Registry::createKey(const std::u16string& parent, const std::u16string& child, int* error) {
    // Options 0 is REG_OPTION_NON_VOLATILE: the key is kept across a restart.
    return createKey(parent, child, DWORD{0}, error);
}

bool Win32Registry::createKey(const std::string& parent, const std::string& child, DWORD options, int* error) {
    return createKey(wide(parent), wide(child), options, error);
}

// Also succeeds when the key already exists, because RegCreateKeyExW then opens it; the caller is
// not told which happened. This is the one operation that bypasses open(), so it has to join root_
// and accessFlags_ itself.
bool Win32Registry::createKey(const std::u16string& parent, const std::u16string& child, DWORD options,
                              int* error) {
    if (child.empty()) return reportCode(InvalidArgument, error);
    const std::u16string path = parent + u"\\" + child;
    OpenKey key;
    const LSTATUS status = RegCreateKeyExW(root_, path.c_str(), 0, nullptr, options, KEY_CREATE_SUB_KEY | accessFlags_,
                                           nullptr, key.out(), nullptr);
    return report(status, error);
}

bool Win32Registry::deleteKey(const std::string& parent, const std::string& child, int* error) {
    return deleteKey(wide(parent), wide(child), error);
}

// Opens the parent and deletes the child relative to it. Windows refuses a key that still has
// subkeys; deleteTree is the operation for those.
bool Win32Registry::deleteKey(const std::u16string& parent, const std::u16string& child, int* error) {
    if (child.empty()) return reportCode(InvalidArgument, error);
    OpenKey key;
    const LSTATUS status = open(parent, KEY_READ, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    return report(RegDeleteKeyW(key.get(), child.c_str()), error);
}

bool Win32Registry::deleteKey(const std::string& path, int* error) { return deleteKey(wide(path), error); }

// "A\B\C" deletes "C" below "A\B". A name without a backslash is refused, so this form cannot
// delete a key directly below the root.
bool Win32Registry::deleteKey(const std::u16string& path, int* error) {
    std::u16string parent;
    std::u16string child;
    if (!splitLast(path, parent, child)) return reportCode(InvalidArgument, error);
    return deleteKey(parent, child, error);
}

bool Win32Registry::createKeyPath(const std::string& path, int* error) { return createKeyPath(wide(path), error); }

// Works from the top down by recursion: "A\B\C" first handles "A\B", which first handles "A". "A"
// is taken as given without asking Windows; then "A\B" and "A\B\C" are created in that order. Keys
// that already exist do no harm.
bool Win32Registry::createKeyPath(const std::u16string& path, int* error) {
    std::u16string parent;
    std::u16string child;
    if (!splitLast(path, parent, child)) return reportCode(Success, error);
    // Stops at the first failure, whose code is already reported. Keys created higher up stay;
    // nothing is rolled back.
    if (!createKeyPath(parent, error)) return false;
    return createKey(parent, child, error);
}

bool Win32Registry::deleteTree(const std::string& parent, const std::string& child, int* error) {
    return deleteTree(wide(parent), wide(child), error);
}

// The empty name is refused before anything is opened, so the deletion is aimed at a named key
// below the parent and not at the parent itself. Several keys go in one call, so after a failure
// part of the tree may already be gone.
bool Win32Registry::deleteTree(const std::u16string& parent, const std::u16string& child, int* error) {
    if (child.empty()) return reportCode(InvalidArgument, error);
    OpenKey key;
    const LSTATUS status = open(parent, kDeleteTreeRights, key);
    if (status != ERROR_SUCCESS) return report(status, error);
    return report(RegDeleteTreeW(key.get(), child.c_str()), error);
}

// ---- listings

int Win32Registry::listNames(const std::u16string& subKey, bool values, std::vector<std::u16string>& names,
                             int* error) {
    OpenKey key;
    const LSTATUS opened = open(subKey, KEY_READ, key);
    if (opened != ERROR_SUCCESS) {
        report(opened, error);
        return 0;
    }
    // The buffer is allocated once and reused for every name; as a vector it also keeps the 64 KB
    // needed for value names off the stack.
    const DWORD bufferChars = values ? kValueNameChars : kSubKeyNameChars;
    std::vector<char16_t> buffer(bufferChars);
    names.clear();
    for (DWORD index = 0;; ++index) {
        // Must be set on each round: Windows reads it as the room available and overwrites it with
        // the length of the name found. Left alone, a short name would shrink the room for the
        // next one.
        DWORD length = bufferChars - 1;
        const LSTATUS status =
            values ? RegEnumValueW(key.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr)
                   : RegEnumKeyExW(key.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        // The regular end of the enumeration. A key with no entries gets here at index 0 and
        // yields a successful count of 0.
        if (status == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
        if (status != ERROR_SUCCESS) {
            names.clear();
            report(status, error);
            return 0;
        }
        // Takes the length from Windows, since the buffer may still hold the end of an earlier,
        // longer name.
        names.emplace_back(buffer.data(), length);
    }
    reportCode(Success, error);
    return static_cast<int>(names.size());
}

int Win32Registry::listNarrow(int count, const std::vector<std::u16string>& list, std::vector<std::string>& names) {
    // A count of 0 can mean an empty key or a failure, so the code stored by the listing just made
    // decides. After a failure `names` is not touched; for an empty key it is emptied.
    if (lastError_ != Success) return 0;
    names = narrowList(list);
    return count;
}

int Win32Registry::getSubKeys(const std::string& subKey, std::vector<std::string>& names, int* error) {
    std::vector<std::u16string> list;
    // The inner call runs before the body of listNarrow, so `list` and lastError_ are both set
    // when they are looked at. No other operation on this object may come in between.
    return listNarrow(getSubKeys(wide(subKey), list, error), list, names);
}

int Win32Registry::getSubKeys(const std::u16string& subKey, std::vector<std::u16string>& names, int* error) {
    return listNames(subKey, false, names, error);
}

int Win32Registry::getValueNames(const std::string& subKey, std::vector<std::string>& names, int* error) {
    std::vector<std::u16string> list;
    return listNarrow(getValueNames(wide(subKey), list, error), list, names);
}

int Win32Registry::getValueNames(const std::u16string& subKey, std::vector<std::u16string>& names, int* error) {
    return listNames(subKey, true, names, error);
}

// ---- settings

void Win32Registry::setRootKey(HKEY root) { root_ = root; }

// Replaces the earlier flags and affects later calls only. As the flags are OR-ed into the
// requested rights, they can add to a request but never narrow it.
void Win32Registry::setAccessFlags(REGSAM flags) { accessFlags_ = flags; }

// Describes the latest operation, successful or not, so read it before making another call on the
// same object.
int Win32Registry::lastError() { return lastError_; }
