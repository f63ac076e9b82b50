// Service records in the machine hive and the removal of a service's traces.
#include "platform/service/ServiceRecords.h"

#include <unistd.h>

#include <cstring>

#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/src/RegistryInternal.h"
#include "platform/service/DriverServices.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceHost.h"
#include "platform/service/ServiceLaunch.h"
#include "platform/service/ServiceUnit.h"

namespace plat::servicerecords {
namespace {

// Keeps each service's configuration as values under its own registry key, and clears away what
// belongs to a service. Reading gathers the values into a Record; writing turns a Record into one
// batch of value changes, built by the small helpers. A deletion can take two steps: a flag is set
// first, and a later call that finds it removes the unit, the key and the host's files. Failure
// actions pass through records as plain bytes, and a separate encoder and decoder give them
// meaning.
std::u16string keyOf(const std::string& name) { return std::u16string(kServicesKey) + u"\\" + toUtf16(name); }

bool readDword(const std::u16string& key, const char16_t* value, DWORD& out) {
    DWORD size = sizeof out;
    return RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr,
                        &out, &size) == ERROR_SUCCESS;
}

// Asks for the size first and then for the data. RRF_NOEXPAND returns text such as %VAR% as
// stored. A missing value, an empty one and a failed read all come back as an empty vector, so
// callers can't tell them apart.
std::vector<BYTE> readBytes(const std::u16string& key, const char16_t* value, DWORD types) {
    DWORD size = 0;
    const DWORD flags = types | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> data(size);
    if (size == 0 ||
        RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, flags, nullptr, data.data(), &size) != ERROR_SUCCESS)
        return {};
    // The second call may deliver fewer bytes than the first one announced.
    data.resize(size);
    return data;
}

std::u16string readText(const std::u16string& key, const char16_t* value) {
    const std::vector<BYTE> data = readBytes(key, value, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ);
    // Halving the size drops an odd last byte, and the text is then cut at its first NUL, so a
    // stored terminator never becomes part of the string.
    std::u16string text(data.size() / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
    const std::size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos) text.resize(nul);
    return text;
}

// The terminator is stored with the text: u"ab" becomes (2 + 1) * 2 = 6 bytes.
reg::ValueChange text(const char16_t* value, DWORD type, const std::u16string& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return {value, false, type, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * 2)};
}

reg::ValueChange number(const char16_t* value, DWORD number) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&number);
    return {value, false, REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof number)};
}

reg::ValueChange removal(const char16_t* value) { return {value, true, 0, {}}; }

// The lowest byte goes first whatever the machine's own order: 0x0102 is stored as 02 01 00 00.
void putDword(std::vector<BYTE>& out, DWORD value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The caller must make sure that four bytes exist from `at` on; nothing is checked here.
DWORD getDword(const std::vector<BYTE>& data, std::size_t at) {
    DWORD value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<DWORD>(data[at + i]) << (8 * i);
    return value;
}

}  // namespace

bool isValidServiceName(const std::u16string& name) {
    // The name becomes one segment of a registry key and part of file names, so separators and the
    // dot names would lead elsewhere. A NUL would cut the key short, since it is passed on as a C
    // string.
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string::npos &&
           name.find(u'\\') == std::u16string::npos && name.find(u'\0') == std::u16string::npos;
}

bool read(const std::string& name, Record& record) {
    const std::u16string key = keyOf(name);
    // Values are gathered in a local record, so the caller's record stays as it was when there is
    // no `Type`.
    Record out;
    if (!readDword(key, u"Type", out.type)) return false;
    // The results of these reads are ignored: `Type` alone decides whether a record exists.
    readDword(key, u"Start", out.start);
    readDword(key, u"ErrorControl", out.errorControl);
    out.imagePath = readText(key, u"ImagePath");
    out.displayName = readText(key, u"DisplayName");
    out.objectName = readText(key, u"ObjectName");
    out.description = readText(key, u"Description");
    out.failureActions = readBytes(key, u"FailureActions", RRF_RT_REG_BINARY);
    DWORD flag = 0;
    out.deleteFlag = readDword(key, u"DeleteFlag", flag) && flag != 0;
    record = std::move(out);
    return true;
}

// `DeleteFlag` is not among the values written, so this neither sets nor clears a pending
// deletion.
DWORD write(const std::string& name, const Record& record) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyOf(name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    // One transaction: a full disk leaves the earlier record (or none, which a key without
    // `Type` is), never a mix the manager would start.
    const DWORD error = reg::changeValues(
        key, {number(u"Type", record.type), number(u"Start", record.start),
              number(u"ErrorControl", record.errorControl), text(u"ImagePath", REG_EXPAND_SZ, record.imagePath),
              text(u"DisplayName", REG_SZ, record.displayName), text(u"ObjectName", REG_SZ, record.objectName),
              // An empty description or action list is no value at all.
              record.description.empty() ? removal(u"Description") : text(u"Description", REG_SZ, record.description),
              record.failureActions.empty()
                  ? removal(u"FailureActions")
                  : reg::ValueChange{u"FailureActions", false, REG_BINARY, record.failureActions}});
    RegCloseKey(key);
    return error;
}

DWORD markForDelete(const std::string& name) {
    HKEY key = nullptr;
    // Opens the key and never creates it, so marking an unknown service gives an error instead of
    // leaving an empty key behind.
    LSTATUS status =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyOf(name).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key);
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    const DWORD error = reg::changeValues(key, {number(u"DeleteFlag", 1)});
    RegCloseKey(key);
    return error;
}

std::vector<BYTE> encodeFailureActions(DWORD resetPeriod, const std::vector<FailureAction>& actions) {
    std::vector<BYTE> out;
    putDword(out, resetPeriod);
    putDword(out, 0);  // reboot message: kept as its own value on Windows, none here
    putDword(out, 0);  // command: likewise
    putDword(out, static_cast<DWORD>(actions.size()));
    // The header is five DWORDs, hence 20. Two actions of 8 bytes each make 36 bytes in all.
    putDword(out, actions.empty() ? 0 : 20);
    for (const FailureAction& action : actions) {
        putDword(out, action.type);
        putDword(out, action.delay);
    }
    return out;
}

bool decodeFailureActions(const std::vector<BYTE>& data, DWORD& resetPeriod, std::vector<FailureAction>& actions) {
    if (data.size() < 20) return false;
    resetPeriod = getDword(data, 0);
    const DWORD count = getDword(data, 12);
    // With no actions the stored offset is not looked at, so the 0 that the encoder writes in that
    // case is accepted.
    const DWORD offset = count == 0 ? 20 : getDword(data, 16);
    // Dividing the space left avoids the overflow that count * 8 could bring: 36 bytes with offset
    // 20 leave 16, room for 2 pairs, so a count of 3 fails. `actions` is cleared only after this
    // check, whereas resetPeriod has been set by then.
    if (offset < 20 || offset > data.size() || count > (data.size() - offset) / 8) return false;
    actions.clear();
    for (DWORD i = 0; i < count; ++i)
        actions.push_back({getDword(data, offset + 8 * i), getDword(data, offset + 8 * i + 4)});
    return true;
}

// Works from the name alone and ignores the result of every step, so a service with only some of
// these traces is still cleared of them.
void removeService(const std::string& name) {
    removeServiceUnit(name);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyOf(name).c_str());
    ::unlink(serviceStatusRecordPath(name).c_str());
    ::unlink(serviceCommandRecordPath(name).c_str());
    ::unlink(serviceStartingRecordPath(name).c_str());
}

bool finishPendingDeletion(const std::string& name) {
    Record record;
    // Without a record or without the flag nothing is touched, so this can be called for a service
    // that is to stay.
    if (!read(name, record) || !record.deleteFlag) return false;
    removeService(name);
    return true;
}

}  // namespace plat::servicerecords
