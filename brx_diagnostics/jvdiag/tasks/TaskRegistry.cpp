/*
 * Turns a registry key, and by default the keys below it, into lines of text filed under an
 * archive name. Configure stores the request; Process splits the path into hive and subkey and
 * calls dumpKey, which prints a header with the key's SDDL, hands the key to writeValues and then
 * calls itself for each subkey. writeValues gets the type word and data text from two static
 * helpers and masks the result by value name. The output is committed once, after the walk.
 */
#include "brx_diagnostics/jvdiag/tasks/TaskRegistry.h"

#include <cinttypes>
#include <cstring>

#include "brx_diagnostics/jvdiag/system/SecretMasking.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/tasks/RegHelper.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/KernelObjects.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

// UTF-16 units of `bytes` up to the first NUL.
std::u16string unitsOf(const std::vector<unsigned char>& bytes, std::size_t count) {
    std::u16string text(count / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

}  // namespace

// Fewer than two words fail. The third word is looked at when there are exactly three, whatever
// its case; another word there, or a longer list, leaves the recursion on instead of failing.
bool TaskRegistry::Configure(const std::vector<std::u16string>& arguments) {
    if (arguments.size() < 2) return false;
    keyPath_ = arguments[0];
    archiveName_ = arguments[1];
    if (arguments.size() == 3 && toLower(arguments[2]) == u"norecurse") recursive_ = false;
    setConfigured(true);
    return true;
}

std::string TaskRegistry::TypeWord(plat::DWORD type) {
    switch (type) {
    case plat::REG_SZ: return "REG_SZ";
    case plat::REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case plat::REG_BINARY: return "REG_BINARY";
    case plat::REG_DWORD: return "REG_DWORD";
    case plat::REG_MULTI_SZ: return "REG_MULTI_SZ";
    default: return "UNKNOWN";
    }
}

std::string TaskRegistry::DataText(plat::DWORD type, const std::vector<unsigned char>& data, std::size_t lineRoom) {
    switch (type) {
    case plat::REG_SZ:
    case plat::REG_EXPAND_SZ: {
        std::u16string text = unitsOf(data, data.size());
        // find gives npos when the text has no NUL, and min then keeps the whole text, since
        // stored strings need not end in one. Whatever follows the first NUL is cut.
        text.resize(std::min(text.find(u'\0'), text.size()));
        return plat::toUtf8(text);
    }
    case plat::REG_BINARY: {
        // Base64 takes 4 characters for every 3 bytes; a value whose text would not fit its
        // line would lose the line altogether, so it gets the marker as the largest ones do.
        const std::size_t encoded = (data.size() + 2) / 3 * 4;
        // Four bytes encode to (4 + 2) / 3 * 4 = 8 characters, so a room of 7 gives the marker,
        // which states the raw size of 4 bytes.
        if (data.size() > kMaxBinaryBytes || encoded > lineRoom) {
            char marker[64];
            std::snprintf(marker, sizeof marker, "[OMITTED LARGE DATA: %zu bytes]", data.size());
            return marker;
        }
        return plat::toUtf8(base64Encode(data.data(), data.size()));
    }
    case plat::REG_DWORD: {
        if (data.size() < 4) return {};
        std::uint32_t number = 0;
        std::memcpy(&number, data.data(), 4);
        return std::to_string(number);
    }
    case plat::REG_MULTI_SZ: {
        if (data.size() < 4) return {};
        std::u16string text = unitsOf(data, data.size());
        // The last two units are the NUL of the last string and the one that ends the list; the
        // NULs left are separators. The five units a, NUL, b, NUL, NUL are cut to three and read
        // a|b.
        text.resize(text.size() >= 2 ? text.size() - 2 : 0);
        for (char16_t& c : text)
            if (c == u'\0') c = u'|';
        return plat::toUtf8(text);
    }
    default:
        return {};
    }
}

std::string TaskRegistry::MakeSddlString(plat::HKEY key) {
    const plat::SECURITY_INFORMATION parts = plat::OWNER_SECURITY_INFORMATION | plat::DACL_SECURITY_INFORMATION;
    plat::DWORD size = 0;
    // The first call passes no buffer and asks for the size; the second fills a block of that
    // size. A failure gives empty text, so dumpKey still writes the header line, without the SDDL.
    plat::LSTATUS status = plat::RegGetKeySecurity(key, parts, nullptr, &size);
    std::vector<unsigned char> block(size);
    if (status == plat::ERROR_INSUFFICIENT_BUFFER) status = plat::RegGetKeySecurity(key, parts, block.data(), &size);
    if (status != plat::ERROR_SUCCESS) {
        jvBrxLogPrintA(2, "TaskRegistry::MakeSddlString", "Failed to get key security: %lu",
                       static_cast<unsigned long>(status));
        return {};
    }
    plat::LPWSTR text = nullptr;
    if (!plat::ConvertSecurityDescriptorToStringSecurityDescriptorW(block.data(), plat::SDDL_REVISION_1, parts, &text,
                                                                     nullptr))
        return {};
    const std::string sddl = plat::toUtf8(text);
    plat::LocalFree(text);
    return sddl;
}

bool TaskRegistry::Process() {
    std::u16string path = keyPath_;
    if (!path.empty() && path.back() == u'\\') path.pop_back();
    const std::vector<std::u16string> parts = splitString(path, u'\\');
    if (parts.size() < 2) {
        jvBrxLogPrintA(1, "TaskRegistry::Process", "Invalid registry path '%s'", plat::toUtf8(path).c_str());
        return false;
    }
    std::u16string subKey = joinStrings(std::vector<std::u16string>(parts.begin() + 1, parts.end()), u'\\');
    const plat::HKEY hive = HiveFromName(parts.front(), subKey);
    if (!hive) {
        jvBrxLogPrintA(1, "TaskRegistry::Process", "Invalid HIVE '%s'", plat::toUtf8(parts.front()).c_str());
        return false;
    }
    // The headers name HKEY_USERS whenever the resolved hive is that one, even if the path began
    // with another hive word, so that the printed path fits the key that is opened.
    const std::u16string hiveName = hive == plat::HKEY_USERS ? u"HKEY_USERS" : parts.front();
    dumpKey(hive, hiveName, subKey);
    CommitOutput(archiveName_);
    return true;
}

void TaskRegistry::dumpKey(plat::HKEY hive, const std::u16string& hiveName, const std::u16string& subKey) {
    // A zero wait just polls the stop event. After a stop each further call returns here, so the
    // loops of the callers run out without opening more subkeys.
    if (plat::WaitForSingleObject(stopEvent(), 0) == plat::WAIT_OBJECT_0) return;
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyExW(hive, subKey.c_str(), 0, plat::KEY_READ | view_, &key) != plat::ERROR_SUCCESS) return;
    WriteLine("[%s\\%s] : %s", plat::toUtf8(hiveName).c_str(), plat::toUtf8(subKey).c_str(), MakeSddlString(key).c_str());
    writeValues(key);
    if (recursive_) {
        WriteLine("%s", "");
        // ERROR_ACCESS_DENIED and ERROR_MORE_DATA skip one subkey and go on with the next index;
        // any other failure, the end of the list included, ends the loop. The key stays open
        // through the recursion because the enumeration still needs it.
        for (plat::DWORD index = 0;; ++index) {
            char16_t name[1024];
            plat::DWORD length = 1024;
            const plat::LSTATUS status =
                plat::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == plat::ERROR_SUCCESS)
                dumpKey(hive, hiveName, subKey + u"\\" + std::u16string(name, length));
            else if (status != plat::ERROR_ACCESS_DENIED && status != plat::ERROR_MORE_DATA)
                break;
        }
    }
    plat::RegCloseKey(key);
}

void TaskRegistry::writeValues(plat::HKEY key) {
    std::vector<unsigned char> data(1024);
    for (plat::DWORD index = 0;; ++index) {
        char16_t name[256];
        plat::DWORD nameLength = 256;
        plat::DWORD type = 0;
        plat::DWORD size = static_cast<plat::DWORD>(data.size());
        plat::LSTATUS status = plat::RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size);
        // The buffer grows to the reported size and keeps it for later values. The name length is
        // set again because the call uses it for both input and output.
        if (status == plat::ERROR_MORE_DATA && size > data.size()) {
            data.resize(size);
            nameLength = 256;
            status = plat::RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size);
        }
        if (status == plat::ERROR_SUCCESS) {
            const std::string valueName = plat::toUtf8(std::u16string(name, nameLength));
            const std::string word = TypeWord(type);
            // Room the data may take: the line limit less the quotes, brackets and the rest.
            const std::size_t used = plat::toUtf16(valueName).size() + word.size() + 6;
            // The 6 counts two quotes, the equals sign, two brackets and the colon. A name of 10
            // units with REG_BINARY takes 10 + 10 + 6 = 26; a name longer than the limit gives 0
            // instead of an unsigned wrap.
            const std::size_t room = used < kMaxLineUnits ? kMaxLineUnits - used : 0;
            // Cut to the size this value reported, since the shared buffer may be larger and hold
            // bytes of an earlier value.
            const std::vector<unsigned char> bytes(data.begin(), data.begin() + size);
            const std::string text = maskedValue(valueName, DataText(type, bytes, room));
            WriteLine("\"%s\"=(%s):%s", valueName.c_str(), word.c_str(), text.c_str());
        } else if (status != plat::ERROR_ACCESS_DENIED && status != plat::ERROR_MORE_DATA) {
            break;
        }
    }
}

}  // namespace jvdiag
