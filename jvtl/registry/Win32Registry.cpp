/*
 * Reads, writes, lists, watches and deletes Windows registry keys and values through key objects
 * that own their handles. A Win32Registry call splits a full name into a predefined root and a
 * relative path with parseKeyName, wraps the root in a Win32RegistryKey and passes the path on to
 * it. The key's methods hand its one handle to the platform calls, and its destructor closes it.
 * Value getters first ask for type and size and then fetch the bytes, while the setters meet in
 * writeData. Failing statuses become exceptions that name the operation; the existence checks
 * answer false for a missing item.
 */
#include "jvtl/registry/Win32Registry.h"

#include <limits>

#include "jvtl/AutomaticHandle.h"
#include "jvtl/Exception.h"
#include "platform/Registry.h"

namespace jv {
namespace registry {
namespace details {

namespace {

constexpr const char16_t* kKeyClass = u"jv::registry::details::Win32RegistryKey::";

// "jv::registry::details::Win32RegistryKey::<operation>"
std::u16string keyFunction(const char16_t* operation) { return std::u16string(kKeyClass) + operation; }

// Registry functions return their error code instead of setting the thread's last error, so the
// status itself must be passed in. Because this never returns, doesValueExist and doesKeyExist can
// end on it without a return value.
[[noreturn]] void throwRegistryError(plat::LSTATUS result, const char16_t* operation) {
    const std::u16string function = keyFunction(operation);
    JV_THROW_WIN32(static_cast<plat::DWORD>(result), function.c_str());
}

// Widens char by char, which is correct for ASCII only; readFixedSize uses it for the digits from
// std::to_string.
std::u16string asciiToWide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The new object owns hkey from here on, so callers must not close it themselves.
std::shared_ptr<RegistryKeyImpl> makeKey(plat::HKEY hkey, bool created) {
    return std::make_shared<Win32RegistryKey>(hkey, created);
}

// Registry calls take sizes as 32-bit DWORDs. A bare cast would wrap, turning 4294967298 bytes
// into 2 and storing a cut value, so larger sizes throw.
plat::DWORD byteSize(std::size_t bytes, const char16_t* operation) {
    if (bytes > std::numeric_limits<plat::DWORD>::max()) {
        const std::u16string function = keyFunction(operation);
        JV_THROW_BASE(u"Registry value is too large", function.c_str());
    }
    return static_cast<plat::DWORD>(bytes);
}

struct RootName {
    const char16_t* name;
    plat::HKEY handle;
};

}  // namespace

// The flag is OR-ed into the access rights on open and create, and goes alone to RegDeleteKeyExW.
// Zero leaves the view to the system's rule for the process, and deleteTree tests for it to pick
// its route.
plat::REGSAM viewAccessFlag(RegistryView view) {
    switch (view) {
        case RegistryView::Force32Bit:
            return plat::KEY_WOW64_32KEY;
        case RegistryView::Force64Bit:
            return plat::KEY_WOW64_64KEY;
        default:
            return 0;
    }
}

// Splits at the first backslash: "HKEY_CURRENT_USER\Software\App" gives that root and the path
// "Software\App". The root must match the table exactly, case included, so "HKLM" throws. A name
// without a backslash, or with its only one at the end, gives an empty path, which the
// Win32Registry methods take as the root itself.
RegistryKeyName parseKeyName(const std::u16string& fullName) {
    const RootName roots[] = {
        {u"HKEY_LOCAL_MACHINE", plat::HKEY_LOCAL_MACHINE},
        {u"HKEY_CLASSES_ROOT", plat::HKEY_CLASSES_ROOT},
        {u"HKEY_CURRENT_USER", plat::HKEY_CURRENT_USER},
        {u"HKEY_USERS", plat::HKEY_USERS},
        {u"HKEY_PERFORMANCE_DATA", plat::HKEY_PERFORMANCE_DATA},
        {u"HKEY_PERFORMANCE_TEXT", plat::HKEY_PERFORMANCE_TEXT},
        {u"HKEY_PERFORMANCE_NLSTEXT", plat::HKEY_PERFORMANCE_NLSTEXT},
        {u"HKEY_CURRENT_CONFIG", plat::HKEY_CURRENT_CONFIG},
        {u"HKEY_DYN_DATA", plat::HKEY_DYN_DATA},
        {u"HKEY_CURRENT_USER_LOCAL_SETTINGS", plat::HKEY_CURRENT_USER_LOCAL_SETTINGS},
    };
    const std::size_t slash = fullName.find(u'\\');
    const std::u16string rootText = slash == std::u16string::npos ? fullName : fullName.substr(0, slash);
    for (const RootName& root : roots) {
        if (rootText == root.name) {
            RegistryKeyName result;
            result.root = root.handle;
            if (slash != std::u16string::npos) result.path = fullName.substr(slash + 1);
            return result;
        }
    }
    JV_THROW_BASE(u"Root registry prefix is not found in the full registry key name.",
                  u"jv::registry::details::parseKeyName");
}

// ---- Win32RegistryKey

Win32RegistryKey::Win32RegistryKey(plat::HKEY hkey, bool created) : hkey_(hkey), created_(created) {
    // Throwing from a constructor skips the destructor; with a null handle there is nothing to
    // close.
    if (hkey_ == nullptr) {
        JV_THROW_BASE(u"Null registry key value", u"jv::registry::details::Win32RegistryKey::Win32RegistryKey");
    }
}

Win32RegistryKey::~Win32RegistryKey() {
    if (hkey_ != nullptr) plat::RegCloseKey(hkey_);
}

// The path is relative to this key. The result owns a separate handle, so it does not depend on
// this object staying alive.
std::shared_ptr<RegistryKeyImpl> Win32RegistryKey::openKey(const std::u16string& path, plat::REGSAM access,
                                                           RegistryView view) {
    plat::HKEY opened = nullptr;
    const plat::LSTATUS result = plat::RegOpenKeyExW(hkey_, path.c_str(), 0, access | viewAccessFlag(view), &opened);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, u"openKey");
    return makeKey(opened, false);
}

// Opens the key if it already exists and creates it otherwise. The disposition tells the two apart
// and ends up in isNewlyCreated().
std::shared_ptr<RegistryKeyImpl> Win32RegistryKey::createKey(const std::u16string& path, plat::REGSAM access,
                                                             plat::DWORD options, RegistryView view) {
    plat::HKEY created = nullptr;
    plat::DWORD disposition = 0;
    const plat::LSTATUS result = plat::RegCreateKeyExW(hkey_, path.c_str(), 0, nullptr, options,
                                                       access | viewAccessFlag(view), nullptr, &created, &disposition);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, u"createKey");
    return makeKey(created, disposition == plat::REG_CREATED_NEW_KEY);
}

bool Win32RegistryKey::doesValueExist(const std::u16string& name) {
    // With null for type, data and size, the call reports only whether the value is there, so no
    // buffer is needed whatever its type or length.
    const plat::LSTATUS result = plat::RegQueryValueExW(hkey_, name.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (result == plat::ERROR_SUCCESS) return true;
    // LSTATUS is signed, hence the cast. Only this code means absence; other errors, such as
    // denied access, throw and are not mistaken for a missing value.
    if (static_cast<plat::DWORD>(result) == plat::ERROR_FILE_NOT_FOUND) return false;
    throwRegistryError(result, u"doesValueExist");
}

// Tests existence by opening the key with just READ_CONTROL and closing it at once. A key that
// exists but refuses this right causes an exception, not false.
bool Win32RegistryKey::doesKeyExist(const std::u16string& path, RegistryView view) {
    plat::HKEY opened = nullptr;
    const plat::LSTATUS result =
        plat::RegOpenKeyExW(hkey_, path.c_str(), 0, plat::READ_CONTROL | viewAccessFlag(view), &opened);
    if (result == plat::ERROR_SUCCESS) {
        plat::RegCloseKey(opened);
        return true;
    }
    if (static_cast<plat::DWORD>(result) == plat::ERROR_FILE_NOT_FOUND) return false;
    throwRegistryError(result, u"doesKeyExist");
}

// Shared body of getKeys and getValues: the flag selects the query, the enumeration call and the
// operation named in errors.
std::vector<std::u16string> Win32RegistryKey::enumerateNames(bool values) {
    const char16_t* operation = values ? u"getValues" : u"getKeys";
    plat::DWORD count = 0;
    plat::DWORD longest = 0;
    // The position of the count and longest arguments decides whether subkeys or values are
    // measured. It must match the enumeration call in the loop, or the buffer is sized for the
    // wrong kind of name.
    plat::LSTATUS result =
        values ? plat::RegQueryInfoKeyW(hkey_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest,
                                        nullptr, nullptr, nullptr)
               : plat::RegQueryInfoKeyW(hkey_, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, operation);
    std::vector<std::u16string> names;
    names.reserve(count);
    // The reported length excludes the terminating NUL, so a longest name of 5 characters needs 6
    // units. The extra unit also keeps &buffer[0] usable when there are no names.
    std::u16string buffer(static_cast<std::size_t>(longest) + 1, u'\0');
    // The registry's end signal stops the loop; count only sizes the reservation and may be stale
    // if entries come or go meanwhile. A name added later that is too long for the buffer makes
    // the call fail and throws.
    for (plat::DWORD index = 0;; ++index) {
        // The call overwrites length with that of the name it read, so it is reset on each pass.
        // Otherwise, after a 3-letter name, the next call would be told the buffer holds 3 units.
        plat::DWORD length = static_cast<plat::DWORD>(buffer.size());
        result = values ? plat::RegEnumValueW(hkey_, index, &buffer[0], &length, nullptr, nullptr, nullptr, nullptr)
                        : plat::RegEnumKeyExW(hkey_, index, &buffer[0], &length, nullptr, nullptr, nullptr, nullptr);
        if (static_cast<plat::DWORD>(result) == plat::ERROR_NO_MORE_ITEMS) break;
        if (result != plat::ERROR_SUCCESS) throwRegistryError(result, operation);
        // c_str() ends at the NUL the call wrote, which keeps out leftovers of a longer earlier
        // name in the reused buffer.
        names.emplace_back(buffer.c_str());
    }
    return names;
}

std::vector<std::u16string> Win32RegistryKey::getKeys() { return enumerateNames(false); }
std::vector<std::u16string> Win32RegistryKey::getValues() { return enumerateNames(true); }

// A null data pointer makes the call report type and byte count without copying. Nothing locks the
// value between this and the later readData, so it can change in between.
void Win32RegistryKey::queryTypeAndSize(const std::u16string& name, const char16_t* operation, plat::DWORD* type,
                                        plat::DWORD* size) {
    *type = plat::REG_NONE;
    *size = 0;
    const plat::LSTATUS result = plat::RegQueryValueExW(hkey_, name.c_str(), nullptr, type, nullptr, size);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, operation);
}

// The size goes in as the buffer's capacity and is overwritten with the number of bytes read,
// which is why the parameter is also the result. If the value has grown since its size was
// queried, the call fails with ERROR_MORE_DATA and throws instead of overrunning the buffer.
plat::DWORD Win32RegistryKey::readData(const std::u16string& name, const char16_t* operation, void* data,
                                       plat::DWORD size) {
    const plat::LSTATUS result =
        plat::RegQueryValueExW(hkey_, name.c_str(), nullptr, nullptr, static_cast<plat::BYTE*>(data), &size);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, operation);
    return size;
}

// Creates the value or replaces an existing one, type included. For string types the size must
// cover the terminators, which the setters count in.
void Win32RegistryKey::writeData(const std::u16string& name, const char16_t* operation, plat::DWORD type,
                                 const void* data, plat::DWORD size) {
    const plat::LSTATUS result =
        plat::RegSetValueExW(hkey_, name.c_str(), 0, type, static_cast<const plat::BYTE*>(data), size);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, operation);
}

// The caller's variable must hold expectedSize bytes. Both checks run before the data is read, so
// a mismatch leaves it untouched.
void Win32RegistryKey::readFixedSize(const std::u16string& name, const char16_t* operation, plat::DWORD expectedType,
                                     const char16_t* typeName, void* value, plat::DWORD expectedSize) {
    const std::u16string function = keyFunction(operation);
    plat::DWORD type = 0;
    plat::DWORD size = 0;
    queryTypeAndSize(name, operation, &type, &size);
    if (type != expectedType) {
        const std::u16string reason = u"Invalid type of registry value: " + std::u16string(typeName) + u" is expected";
        JV_THROW_BASE(reason.c_str(), function.c_str());
    }
    // The registry stores whatever length a writer gave, so the type alone does not prove the
    // size: a REG_DWORD holding 2 bytes is refused here.
    if (size != expectedSize) {
        const std::u16string reason = u"Invalid registry value size of " + std::u16string(typeName) + u" type: " +
                                      asciiToWide(std::to_string(expectedSize)) + u" bytes are expected, actual is " +
                                      asciiToWide(std::to_string(size)) + u" bytes";
        JV_THROW_BASE(reason.c_str(), function.c_str());
    }
    readData(name, operation, value, expectedSize);
}

std::int32_t Win32RegistryKey::getInt32Value(const std::u16string& name) {
    std::int32_t value = 0;
    // The bits are copied as they are, so a stored 0xFFFFFFFF comes back as -1.
    readFixedSize(name, u"getInt32Value", plat::REG_DWORD, u"REG_DWORD", &value, sizeof(value));
    return value;
}

std::int64_t Win32RegistryKey::getInt64Value(const std::u16string& name) {
    std::int64_t value = 0;
    readFixedSize(name, u"getInt64Value", plat::REG_QWORD, u"REG_QWORD", &value, sizeof(value));
    return value;
}

// A REG_EXPAND_SZ value is returned as stored, with references such as %PATH% left unexpanded.
std::u16string Win32RegistryKey::getStringValue(const std::u16string& name) {
    plat::DWORD type = 0;
    plat::DWORD size = 0;
    queryTypeAndSize(name, u"getStringValue", &type, &size);
    if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) {
        const std::u16string function = keyFunction(u"getStringValue");
        JV_THROW_BASE(u"Invalid type of registry value: REG_SZ or REG_EXPAND_SZ is expected", function.c_str());
    }
    if (size == 0) return std::u16string();
    // The stored byte count can be odd, so it is rounded up to whole char16_t units: 7 bytes
    // become 8, or 4 units, and the spare byte keeps its zero from the fill.
    const std::size_t bytes = static_cast<std::size_t>(size) + (size % 2);
    std::u16string buffer(bytes / 2, u'\0');
    // Zero means the value was emptied between the two calls; without this test the result would
    // be made of fill NULs.
    if (readData(name, u"getStringValue", &buffer[0], byteSize(bytes, u"getStringValue")) == 0) {
        return std::u16string();
    }
    // Writers may store a string without its terminator, so a NUL is dropped only if present: 8
    // bytes of "abc" plus NUL and 6 bytes of bare "abc" both give "abc".
    if (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
    return buffer;
}

std::vector<std::u16string> Win32RegistryKey::getMultiStringValue(const std::u16string& name) {
    plat::DWORD type = 0;
    plat::DWORD size = 0;
    queryTypeAndSize(name, u"getMultiStringValue", &type, &size);
    if (type != plat::REG_MULTI_SZ) {
        const std::u16string function = keyFunction(u"getMultiStringValue");
        JV_THROW_BASE(u"Invalid type of registry value: REG_MULTI_SZ is expected", function.c_str());
    }
    std::vector<std::u16string> list;
    // Fewer than 2 bytes cannot hold one character. This also covers the empty list, which
    // setMultiStringValue stores as zero bytes.
    if (size < 2) return list;
    const std::size_t bytes = static_cast<std::size_t>(size) + (size % 2);
    std::u16string buffer(bytes / 2, u'\0');
    readData(name, u"getMultiStringValue", &buffer[0], byteSize(bytes, u"getMultiStringValue"));
    std::size_t start = 0;
    // The units a, NUL, b, NUL, NUL are cut into "a", "b" and "". Then start equals the buffer
    // size, find gives npos and a last "" ends the loop, leaving two empty pieces to trim. A final
    // string without a terminator is kept as the tail.
    for (;;) {
        const std::size_t nul = buffer.find(u'\0', start);
        if (nul == std::u16string::npos) {
            list.push_back(buffer.substr(start));
            break;
        }
        list.push_back(buffer.substr(start, nul - start));
        start = nul + 1;
    }
    // Every element is followed by one NUL and the list by one more: two empty pieces.
    for (int i = 0; i < 2 && !list.empty() && list.back().empty(); ++i) list.pop_back();
    return list;
}

std::vector<unsigned char> Win32RegistryKey::getBinaryValue(const std::u16string& name) {
    plat::DWORD type = 0;
    plat::DWORD size = 0;
    queryTypeAndSize(name, u"getBinaryValue", &type, &size);
    if (type != plat::REG_BINARY) {
        const std::u16string function = keyFunction(u"getBinaryValue");
        JV_THROW_BASE(u"Invalid type of registry value: REG_BINARY is expected", function.c_str());
    }
    std::vector<unsigned char> data;
    // An empty value needs no second query, and data() of an empty vector may be null.
    if (size == 0) return data;
    data.assign(size, 0);
    readData(name, u"getBinaryValue", data.data(), size);
    return data;
}

void Win32RegistryKey::setInt32Value(const std::u16string& name, std::int32_t value) {
    // The size written must stay equal to the one getInt32Value expects, or values stored here
    // could not be read back.
    writeData(name, u"setInt32Value", plat::REG_DWORD, &value, sizeof(value));
}

void Win32RegistryKey::setInt64Value(const std::u16string& name, std::int64_t value) {
    writeData(name, u"setInt64Value", plat::REG_QWORD, &value, sizeof(value));
}

void Win32RegistryKey::setStringValue(const std::u16string& name, const std::u16string& value) {
    // The extra unit is the terminator that c_str() supplies: "abc" takes (3 + 1) * 2 = 8 bytes.
    const plat::DWORD size = byteSize((value.size() + 1) * sizeof(char16_t), u"setStringValue");
    writeData(name, u"setStringValue", plat::REG_SZ, value.c_str(), size);
}

void Win32RegistryKey::setMultiStringValue(const std::u16string& name, const std::vector<std::u16string>& value) {
    if (value.empty()) {
        writeData(name, u"setMultiStringValue", plat::REG_MULTI_SZ, nullptr, 0);
        return;
    }
    std::u16string buffer;
    // {"a", "bc"} becomes a, NUL, b, c, NUL plus the closing NUL: 6 units, 12 bytes. A list of one
    // empty string becomes two NULs, which getMultiStringValue cuts into three empty pieces and
    // trims back to one.
    for (const std::u16string& item : value) {
        buffer += item;
        buffer.push_back(u'\0');
    }
    buffer.push_back(u'\0');
    const plat::DWORD size = byteSize(buffer.size() * sizeof(char16_t), u"setMultiStringValue");
    writeData(name, u"setMultiStringValue", plat::REG_MULTI_SZ, buffer.data(), size);
}

// An empty vector stores a zero-length value, which getBinaryValue returns as an empty vector.
void Win32RegistryKey::setBinaryValue(const std::u16string& name, const std::vector<unsigned char>& value) {
    const plat::DWORD size = byteSize(value.size(), u"setBinaryValue");
    writeData(name, u"setBinaryValue", plat::REG_BINARY, value.data(), size);
}

void Win32RegistryKey::subscribeForChanges(plat::DWORD notifyFilter, bool watchSubtree,
                                           const std::shared_ptr<AutomaticHandle>& event) {
    if (!event) {
        JV_THROW_BASE(u"Null pointer passed as an event",
                      u"jv::registry::details::Win32RegistryKey::subscribeForChanges");
    }
    // The last TRUE makes the call asynchronous: it returns at once and the event is signalled on
    // a change. One call covers one notification, so subscribe again for the next. The event is
    // not kept here, so the caller must keep its handle open.
    const plat::LSTATUS result = plat::RegNotifyChangeKeyValue(
        hkey_, watchSubtree ? plat::TRUE : plat::FALSE, notifyFilter, event->get(), plat::TRUE);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, u"subscribeForChanges");
}

void Win32RegistryKey::deleteValue(const std::u16string& name) {
    const plat::LSTATUS result = plat::RegDeleteValueW(hkey_, name.c_str());
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, u"deleteValue");
}

// RegDeleteKeyExW refuses a key that still has subkeys; deleteTree handles those.
void Win32RegistryKey::deleteKey(const std::u16string& path, RegistryView view) {
    const plat::LSTATUS result = plat::RegDeleteKeyExW(hkey_, path.c_str(), viewAccessFlag(view), 0);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, u"deleteKey");
}

void Win32RegistryKey::deleteTree(const std::u16string& path, RegistryView view) {
    const plat::REGSAM viewFlag = viewAccessFlag(view);
    if (viewFlag == 0) {
        const plat::LSTATUS result = plat::SHDeleteKeyW(hkey_, path.c_str());
        if (result != plat::ERROR_SUCCESS) throwRegistryError(result, u"deleteTree");
        return;
    }
    // The shell's deletion only knows the process's own view; a chosen view must delete the
    // key in that view, not its namesake in the other one.
    plat::HKEY opened = nullptr;
    plat::LSTATUS result = plat::RegOpenKeyExW(hkey_, path.c_str(), 0, plat::KEY_ALL_ACCESS | viewFlag, &opened);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, u"deleteTree");
    // A null subkey empties the opened key but leaves the key itself, which RegDeleteKeyExW
    // removes below.
    result = plat::RegDeleteTreeW(opened, nullptr);
    // Closed before the status is checked, so a failed deletion does not leak the handle.
    plat::RegCloseKey(opened);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, u"deleteTree");
    // Must come after the emptying, since a key with subkeys is refused, and must use the same
    // view flag as the open.
    result = plat::RegDeleteKeyExW(hkey_, path.c_str(), viewFlag, 0);
    if (result != plat::ERROR_SUCCESS) throwRegistryError(result, u"deleteTree");
}

// ---- Win32Registry

namespace {

// Predefined roots exist already, so they are marked as not newly created.
std::shared_ptr<RegistryKeyImpl> rootKey(plat::HKEY root) { return makeKey(root, false); }

}  // namespace

// For a bare root name the root itself is returned, and access and view play no part.
std::shared_ptr<RegistryKeyImpl> Win32Registry::openKey(const std::u16string& fullName, plat::REGSAM access,
                                                        RegistryView view) {
    const RegistryKeyName name = parseKeyName(fullName);
    std::shared_ptr<RegistryKeyImpl> root = rootKey(name.root);
    if (name.path.empty()) return root;
    return root->openKey(name.path, access, view);
}

// A bare root name yields the existing root, whose isNewlyCreated() is false; access, options and
// view are then unused.
std::shared_ptr<RegistryKeyImpl> Win32Registry::createKey(const std::u16string& fullName, plat::REGSAM access,
                                                          plat::DWORD options, RegistryView view) {
    const RegistryKeyName name = parseKeyName(fullName);
    std::shared_ptr<RegistryKeyImpl> root = rootKey(name.root);
    if (name.path.empty()) return root;
    return root->createKey(name.path, access, options, view);
}

void Win32Registry::deleteKey(const std::u16string& fullName, RegistryView view) {
    const RegistryKeyName name = parseKeyName(fullName);
    if (name.path.empty()) {
        JV_THROW_BASE(u"Cannot delete root registry key", u"jv::registry::details::Win32Registry::deleteKey");
    }
    rootKey(name.root)->deleteKey(name.path, view);
}

void Win32Registry::deleteTree(const std::u16string& fullName, RegistryView view) {
    const RegistryKeyName name = parseKeyName(fullName);
    // Without this check an empty path would go on to the recursive deletion with the root's own
    // handle.
    if (name.path.empty()) {
        JV_THROW_BASE(u"Cannot delete root registry key", u"jv::registry::details::Win32Registry::deleteTree");
    }
    rootKey(name.root)->deleteTree(name.path, view);
}

// A predefined root counts as existing without a registry call. An unknown root name still throws
// from parseKeyName instead of giving false.
bool Win32Registry::doesKeyExist(const std::u16string& fullName, RegistryView view) {
    const RegistryKeyName name = parseKeyName(fullName);
    if (name.path.empty()) return true;
    return rootKey(name.root)->doesKeyExist(name.path, view);
}

std::shared_ptr<RegistryKeyImpl> Win32Registry::classesRoot() { return rootKey(plat::HKEY_CLASSES_ROOT); }
std::shared_ptr<RegistryKeyImpl> Win32Registry::currentConfig() { return rootKey(plat::HKEY_CURRENT_CONFIG); }
std::shared_ptr<RegistryKeyImpl> Win32Registry::currentUser() { return rootKey(plat::HKEY_CURRENT_USER); }
std::shared_ptr<RegistryKeyImpl> Win32Registry::localMachine() { return rootKey(plat::HKEY_LOCAL_MACHINE); }
std::shared_ptr<RegistryKeyImpl> Win32Registry::users() { return rootKey(plat::HKEY_USERS); }

std::shared_ptr<RegistryImpl> createRegistryImpl() {
    // The shared pointer deletes the concrete object (RegistryImpl's destructor is not virtual).
    std::shared_ptr<Win32Registry> registry = std::make_shared<Win32Registry>();
    return registry;
}

}  // namespace details
}  // namespace registry
}  // namespace jv
