/*
 * Turns typed reads and writes into calls on one opened registry key, converting names and texts
 * between UTF-8 and UTF-16 at this boundary. The factory hands out a store only after init() has
 * opened or created the key, so later calls can use the key pointer. Library exceptions are caught
 * where they occur and become a log line plus the caller's default, false or the names gathered so
 * far. Byte arrays have two stored forms, text and binary; setByteArray() and getByteArray() have
 * to agree on the markers and on one UTF-16 unit per byte.
 */
#include "common/settings/HLXSettingsStorage.h"

#include <algorithm>

#include "common/logging/HLXLogLine.h"
#include "common/logging/HLXNamespace.h"
#include "common/text/HLXStringUtils.h"
#include "jvtl/Exception.h"
#include "jvtl/registry/Registry.h"

using jv::registry::Registry;
using jv::registry::RegistryKey;
using jv::registry::RegistryView;
using HLXStringUtils::utf8ToWide;
using HLXStringUtils::wideToUtf8;

namespace {

const char kOpenMarker[] = "@ByteArray(";
// sizeof counts the terminating NUL, which must not become part of the marker: 12 - 1 = 11
// characters.
constexpr std::size_t kOpenMarkerSize = sizeof(kOpenMarker) - 1;
// The trailing backslash belongs to the prefix, so what is left after stripping is relative to the
// root key: "HKEY_LOCAL_MACHINE\Software\X" becomes "Software\X".
const std::u16string kMachinePrefix = u"HKEY_LOCAL_MACHINE\\";
const std::u16string kUserPrefix = u"HKEY_CURRENT_USER\\";

// compare() clamps the length to the text, so a text shorter than the prefix simply compares
// unequal.
bool startsWith(const std::u16string& text, const std::u16string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The opened key and what it was opened with. Same thread rule as HLXSettingsStorage.
class HLXSettingsStoragePrivate {
public:
    // Only records the request; the registry pointers stay null until init() runs.
    HLXSettingsStoragePrivate(const std::string& path, HLXSettingsStorage::AccessMode accessMode,
                              RegistryView registryView)
        : keyPath(utf8ToWide(path)), mode(accessMode), view(registryView) {}

    bool init();
    // The bits combine: mode 3 is read-only on the machine hive, mode 2 writable there, mode 1
    // read-only on the user's hive.
    bool readOnly() const { return (mode & 1u) != 0; }
    bool localMachine() const { return (mode & 2u) != 0; }
    // A writable store asks for full access at once, so a process without those rights fails when
    // the key is opened and not later at its first write.
    plat::REGSAM access() const { return readOnly() ? plat::KEY_READ : plat::KEY_ALL_ACCESS; }

    // Removes "@ByteArray(" and cuts at the last ')'; false (bytes unchanged) without the marker.
    bool stripByteArrayMarkers(std::vector<unsigned char>& bytes) const;
    void searchValuesFromGroup(const RegistryKey& parent, const std::u16string& group,
                               std::vector<std::string>& names) const;

    // Kept as it was received, hive prefix included, for keyPath() and the log lines; init()
    // strips a copy.
    std::u16string keyPath;
    std::uint32_t mode;
    RegistryView view;
    // Declared in the order they are obtained, so destruction releases the opened key first, then
    // the root, then the registry object.
    std::shared_ptr<Registry> registry;
    std::shared_ptr<RegistryKey> rootKey;
    std::shared_ptr<RegistryKey> key;
    const std::vector<unsigned char> openMarker{kOpenMarker, kOpenMarker + kOpenMarkerSize};
    const unsigned char closeMarker = ')';
};

// Tries to open the key and, for a writable store only, falls back to creating it. On false the
// key pointer is still null, and create() discards the object.
bool HLXSettingsStoragePrivate::init() {
    const char* tag = "HLXSettingsStoragePrivate::init";
    std::u16string path = keyPath;
    // At most one prefix is removed, and it has no influence on the hive:
    // "HKEY_CURRENT_USER\Software\X" with mode 2 opens Software\X below the machine root.
    if (startsWith(path, kMachinePrefix)) {
        path.erase(0, kMachinePrefix.size());
    } else if (startsWith(path, kUserPrefix)) {
        path.erase(0, kUserPrefix.size());
    }
    try {
        registry = std::make_shared<Registry>(jv::registry::details::createRegistryImpl());
        if (localMachine()) {
            rootKey = std::make_shared<RegistryKey>(registry->localMachine());
            HLXLogLine(JV::LogLevel::Verbose, tag) << "Opening system key:" << keyPath << ", readonly:" << readOnly();
        } else {
            rootKey = std::make_shared<RegistryKey>(registry->currentUser());
            HLXLogLine(JV::LogLevel::Verbose, tag)
                << "Opening current user key:" << keyPath << ", readonly:" << readOnly();
        }
        // rootKey is set before this call, so after an exception a non-null rootKey tells that the
        // root was reached and creating the key is worth a try.
        key = std::make_shared<RegistryKey>(rootKey->openKey(path, access(), view));
        return true;
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to open reg:" << keyPath << ", ex:" << e.what();
    }
    if (readOnly() || !rootKey) return false;
    HLXLogLine(JV::LogLevel::Info, tag) << "Try to create reg key:" << keyPath;
    try {
        // Uses the same relative path, access and view as the failed open, so a later open with
        // the same arguments looks in the place where the key was made.
        key = std::make_shared<RegistryKey>(rootKey->createKey(path, access(), 0, view));
        return true;
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to create reg:" << keyPath << ", ex:" << e.what();
    }
    return false;
}

// Cuts from the last ')' so that the data may itself hold that character: "@ByteArray(a)b)" gives
// "a)b". Without any ')' the rest is kept whole, so "@ByteArray(ab" gives "ab".
bool HLXSettingsStoragePrivate::stripByteArrayMarkers(std::vector<unsigned char>& bytes) const {
    // The length test must come first: std::equal reads 11 bytes from the start of the array
    // whatever its size.
    if (bytes.size() < openMarker.size() || !std::equal(openMarker.begin(), openMarker.end(), bytes.begin())) {
        return false;
    }
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(openMarker.size()));
    const auto last = std::find(bytes.rbegin(), bytes.rend(), closeMarker);
    // base() of a reverse iterator points one past the element found, so std::prev leads back to
    // the ')' itself; it goes together with whatever follows it.
    if (last != bytes.rend()) bytes.erase(std::prev(last.base()), bytes.end());
    return true;
}

// Adds the value names of one subkey, then calls itself for the keys below. The exception is
// caught inside each call, so a subkey that cannot be opened is logged and skipped while its
// siblings are still visited. Names carry no group, so the same name in two groups appears twice.
void HLXSettingsStoragePrivate::searchValuesFromGroup(const RegistryKey& parent, const std::u16string& group,
                                                      std::vector<std::string>& names) const {
    std::vector<std::u16string> subgroups;
    try {
        // Read access is enough for listing, also on a writable store; the view must be that of
        // the main key to stay in the same part of the registry.
        const RegistryKey sub = parent.openKey(group, plat::KEY_READ, view);
        for (const std::u16string& name : sub.getValues()) names.push_back(wideToUtf8(name));
        subgroups = sub.getKeys();
        for (const std::u16string& subgroup : subgroups) searchValuesFromGroup(sub, subgroup, names);
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Warning, "HLXSettingsStoragePrivate::searchValuesFromGroup")
            << "Failed to open subkey:" << group << ", ex:" << e.what();
    }
}

// ---- HLXSettingsStorage

HLXSettingsStorage::HLXSettingsStorage(const std::string& keyPath, AccessMode mode, RegistryView view)
    : d(new HLXSettingsStoragePrivate(keyPath, mode, view)) {}

// The store is the sole owner of d; the deleted copy operations keep it from being freed twice.
HLXSettingsStorage::~HLXSettingsStorage() { delete d; }

std::shared_ptr<HLXSettingsStorage> HLXSettingsStorage::create(const std::string& keyPath, AccessMode mode,
                                                               RegistryView view) {
    // The constructor is private, so std::make_shared could not call it. When init() fails, the
    // pointer frees the half-built store on return.
    std::shared_ptr<HLXSettingsStorage> storage(new HLXSettingsStorage(keyPath, mode, view));
    if (!storage->d->init()) return nullptr;
    return storage;
}

std::shared_ptr<HLXSettingsStorage> HLXSettingsStorage::createInNamespace(const std::string& company,
                                                                          const std::string& product, AccessMode mode,
                                                                          RegistryView view) {
    return create(HLXNamespace::instance().registryKeyPath(company, product, false), mode, view);
}

std::string HLXSettingsStorage::keyPath() const { return wideToUtf8(d->keyPath); }

// False covers both a missing value and a failed check; the log line is what tells them apart.
bool HLXSettingsStorage::contains(const std::string& key) const {
    try {
        return d->key->doesValueExist(utf8ToWide(key));
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Warning, "HLXSettingsStorage::contains")
            << "Failed to check if contains key:" << key << ", ex:" << e.what();
    }
    return false;
}

// Reads the value as text first and as a 32-bit integer when that throws. A readable text is
// final: "1" or "True" gives false, not the default, while a DWORD of 1 gives true.
bool HLXSettingsStorage::getBool(const std::string& key, bool defaultValue) const {
    const char* tag = "HLXSettingsStorage::getBool";
    const std::u16string name = utf8ToWide(key);
    try {
        // A missing value is an ordinary case and returns here, without an exception or a log
        // line.
        if (!d->key->doesValueExist(name)) return defaultValue;
        return d->key->getStringValue(name) == u"true";
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Verbose, tag) << "Failed to get key (as string):" << key << ", ex:" << e.what();
    }
    // A boolean stored as a DWORD counts too.
    try {
        return d->key->getInt32Value(name) != 0;
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Verbose, tag) << "Failed to get key (as int):" << key << ", ex:" << e.what();
    }
    return defaultValue;
}

std::int32_t HLXSettingsStorage::getInt(const std::string& key, std::int32_t defaultValue) const {
    try {
        return d->key->getInt32Value(utf8ToWide(key));
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Verbose, "HLXSettingsStorage::getInt")
            << "Failed to get key:" << key << ", ex:" << e.what();
    }
    return defaultValue;
}

std::int64_t HLXSettingsStorage::getInt64(const std::string& key, std::int64_t defaultValue) const {
    try {
        return d->key->getInt64Value(utf8ToWide(key));
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Verbose, "HLXSettingsStorage::getInt64")
            << "Failed to get key:" << key << ", ex:" << e.what();
    }
    return defaultValue;
}

// A stored empty text is returned as it is; the default stands in only when the read throws.
std::string HLXSettingsStorage::getString(const std::string& key, const std::string& defaultValue) const {
    try {
        return wideToUtf8(d->key->getStringValue(utf8ToWide(key)));
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Verbose, "HLXSettingsStorage::getString")
            << "Failed to get key:" << key << ", ex:" << e.what();
    }
    return defaultValue;
}

std::vector<std::string> HLXSettingsStorage::getStringArray(const std::string& key,
                                                            const std::vector<std::string>& defaultValue) const {
    try {
        // Built inside the try block, so an exception midway yields the default and not part of a
        // list.
        std::vector<std::string> result;
        for (const std::u16string& item : d->key->getMultiStringValue(utf8ToWide(key))) {
            result.push_back(wideToUtf8(item));
        }
        return result;
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Verbose, "HLXSettingsStorage::getStringArray")
            << "Failed to get key:" << key << ", ex:" << e.what();
    }
    return defaultValue;
}

// Tries the binary form, then the text form, and undoes what setByteArray() did. Data without the
// marker is accepted in both forms and returned whole, so a plain binary value reads back
// unchanged.
std::vector<unsigned char> HLXSettingsStorage::getByteArray(const std::string& key,
                                                            const std::vector<unsigned char>& defaultValue) const {
    const char* tag = "HLXSettingsStorage::getByteArray";
    const std::u16string name = utf8ToWide(key);
    try {
        if (!d->key->doesValueExist(name)) return defaultValue;
        std::vector<unsigned char> raw = d->key->getBinaryValue(name);
        // An odd number of bytes cannot be a row of 16-bit units, so such a value is returned as
        // raw data.
        if (raw.size() % 2 == 0) {
            // Little-endian UTF-16 units: the low byte of each is one byte of the array.
            std::vector<unsigned char> bytes;
            bytes.reserve(raw.size() / 2);
            for (std::size_t i = 0; i < raw.size(); i += 2) bytes.push_back(raw[i]);
            if (d->stripByteArrayMarkers(bytes)) return bytes;
        }
        return raw;
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Verbose, tag) << "Failed to get key (bytearr):" << key << ", ex:" << e.what();
    }
    try {
        const std::u16string text = d->key->getStringValue(name);
        // Empty text counts as no value and gives the default, whereas "@ByteArray()" is a stored
        // empty array and comes back empty.
        if (text.empty()) return defaultValue;
        std::vector<unsigned char> bytes;
        bytes.reserve(text.size());
        // Takes the low byte of each unit, the reverse of the widening in setByteArray(): unit
        // 0x00E9 becomes byte 0xE9. The text must not go through UTF-8 here, which would turn that
        // unit into two bytes.
        for (char16_t unit : text) bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        d->stripByteArrayMarkers(bytes);
        return bytes;
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Verbose, tag) << "Failed to get key (string):" << key << ", ex:" << e.what();
    }
    return defaultValue;
}

// Names found before a failure are kept, so the list can be incomplete; the log then holds a
// warning.
std::vector<std::string> HLXSettingsStorage::allKeys() const {
    std::vector<std::string> names;
    if (!d->key) return names;
    try {
        for (const std::u16string& name : d->key->getValues()) names.push_back(wideToUtf8(name));
        for (const std::u16string& group : d->key->getKeys()) d->searchValuesFromGroup(*d->key, group, names);
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Warning, "HLXSettingsStorage::allKeys") << "Failed to list keys, ex:" << e.what();
    }
    return names;
}

std::vector<std::string> HLXSettingsStorage::childGroups() const {
    std::vector<std::string> names;
    if (!d->key) return names;
    try {
        for (const std::u16string& name : d->key->getKeys()) names.push_back(wideToUtf8(name));
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Warning, "HLXSettingsStorage::childGroups")
            << "Failed to list groups, ex:" << e.what();
        // Unlike allKeys(), a partly filled list is dropped, so the caller gets either the full
        // set of groups or an empty one.
        names.clear();
    }
    return names;
}

namespace {

// Runs one write; a template-library exception becomes a warning and false.
template <typename Write>
bool runSetter(const char* tag, const std::string& key, Write write) {
    // The tag is that of the public setter, so the warning names the operation that failed and not
    // this helper.
    try {
        write();
        return true;
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to set key:" << key << ", ex:" << e.what();
    }
    return false;
}

}  // namespace

bool HLXSettingsStorage::setBool(const std::string& key, bool value) {
    // The text must stay exactly "true" in lower case, since getBool() compares with that and
    // takes other text as false.
    return runSetter("HLXSettingsStorage::setBool", key,
                     [&] { d->key->setStringValue(utf8ToWide(key), value ? u"true" : u"false"); });
}

bool HLXSettingsStorage::setString(const std::string& key, const std::string& value) {
    return runSetter("HLXSettingsStorage::setString", key,
                     [&] { d->key->setStringValue(utf8ToWide(key), utf8ToWide(value)); });
}

bool HLXSettingsStorage::setInt(const std::string& key, std::int32_t value) {
    // getBool() accepts this form too, with any number but 0 as true.
    return runSetter("HLXSettingsStorage::setInt", key, [&] { d->key->setInt32Value(utf8ToWide(key), value); });
}

bool HLXSettingsStorage::setInt64(const std::string& key, std::int64_t value) {
    return runSetter("HLXSettingsStorage::setInt64", key, [&] { d->key->setInt64Value(utf8ToWide(key), value); });
}

bool HLXSettingsStorage::setStringArray(const std::string& key, const std::vector<std::string>& value) {
    return runSetter("HLXSettingsStorage::setStringArray", key, [&] {
        std::vector<std::u16string> list;
        list.reserve(value.size());
        for (const std::string& item : value) list.push_back(utf8ToWide(item));
        // The list is converted completely before this single call, so an exception during
        // conversion leaves the stored value as it was.
        d->key->setMultiStringValue(utf8ToWide(key), list);
    });
}

// Bytes 61 62 are stored as the text "@ByteArray(ab)", 11 + 2 + 1 = 14 units. Bytes 61 00 also
// make 14 units, but go out as 28 bytes of binary data because of the zero.
bool HLXSettingsStorage::setByteArray(const std::string& key, const std::vector<unsigned char>& value) {
    return runSetter("HLXSettingsStorage::setByteArray", key, [&] {
        // Data that already begins with the marker is stored as given, without a second pair of
        // markers; getByteArray() then returns the part between the markers it brought along.
        const bool marked = value.size() >= d->openMarker.size() &&
                            std::equal(d->openMarker.begin(), d->openMarker.end(), value.begin());
        std::vector<unsigned char> stored;
        if (!marked) stored = d->openMarker;
        stored.insert(stored.end(), value.begin(), value.end());
        if (!marked) stored.push_back(d->closeMarker);
        // The zero-byte test looks at the caller's data: a NUL would end a REG_SZ text.
        const bool hasZero = std::find(value.begin(), value.end(), 0) != value.end();
        if (!hasZero) {
            // Widens each unsigned byte to one unit of the same number, with no UTF-8 decoding, so
            // bytes from 0x80 up survive the round trip.
            d->key->setStringValue(utf8ToWide(key), std::u16string(stored.begin(), stored.end()));
        } else {
            std::vector<unsigned char> units;
            units.reserve(stored.size() * 2);
            for (unsigned char byte : stored) {
                units.push_back(byte);
                // The high half of the little-endian unit; getByteArray() steps over it two bytes
                // at a time.
                units.push_back(0);
            }
            d->key->setBinaryValue(utf8ToWide(key), units);
        }
    });
}

bool HLXSettingsStorage::remove(const std::string& key) {
    const std::u16string name = utf8ToWide(key);
    try {
        // Keeps a missing value from being logged as a failure; the caller sees false in both
        // cases.
        if (!d->key->doesValueExist(name)) return false;
        d->key->deleteValue(name);
        return true;
    } catch (const jv::BaseException& e) {
        HLXLogLine(JV::LogLevel::Warning, "HLXSettingsStorage::remove")
            << "Failed to remove key:" << key << ", ex:" << e.what();
    }
    return false;
}
