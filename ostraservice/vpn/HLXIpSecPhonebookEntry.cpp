/*
 * Writes the VPN entry with two RAS calls, first its properties and then its EAP configuration,
 * and judges whether an existing entry can be dialled as it stands. entryFor sets the fields, of
 * which findVpn compares the server and one gateway bit. findVpn also demands the AES-GCM policy
 * line, which createVpn does not write, so the caller has to run
 * HLXIpSecProfileText::enableGcmInProfile after a successful createVpn.
 */
#include "ostraservice/vpn/HLXIpSecPhonebookEntry.h"

#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/paths/JVFileUtil.h"
#include "ostraservice/vpn/HLXIpSecProfileText.h"
#include "platform/Text.h"

namespace {

using JV::LogLevel;

constexpr const char* kFindTag = "HLXIpSecHelper::findVpn";
constexpr const char* kCreateTag = "HLXIpSecHelper::createVpn";

}  // namespace

// The gateway choice goes into two fields, dwfOptions and, for IPv6, dwfOptions2. Both must follow
// the same flag, because findVpn reads only the first and takes it to speak for both.
plat::RASENTRYW HLXIpSecPhonebookEntry::entryFor(const std::u16string& server, bool remoteDefaultGateway) {
    plat::RASENTRYW entry;
    entry.dwfOptions = 0x07021100u | (remoteDefaultGateway ? plat::RASEO_RemoteDefaultGateway : 0u);
    entry.szLocalPhoneNumber = server;
    entry.dwfNetProtocols = 12;
    entry.dwFramingProtocol = 1;
    entry.szDeviceType = u"vpn";
    entry.dwType = 2;
    entry.dwEncryptionType = 1;
    // The same EAP type that buildEapHostConfigXml writes into its Type elements; the two have to
    // agree.
    entry.dwCustomAuthKey = 13;
    entry.dwVpnStrategy = plat::VS_Ikev2Only;
    entry.dwfOptions2 = 0x104u | (remoteDefaultGateway ? plat::RASEO2_IPv6RemoteDefaultGateway : 0u);
    entry.dwRedialCount = 3;
    entry.dwRedialPause = 60;
    return entry;
}

// Any false makes the caller write the entry again. The server comparison is exact, so
// "VPN.example.net" does not match "vpn.example.net".
bool HLXIpSecPhonebookEntry::findVpn(const std::string& phonebook, const std::u16string& entryName,
                                     const std::u16string& server, bool remoteDefaultGateway) {
    plat::RASENTRYW entry;
    const plat::DWORD result = plat::RasGetEntryPropertiesW(phonebook, entryName, entry);
    if (result != 0) {
        HLXLogLine(LogLevel::Debug, kFindTag) << "Failed to get ras entry, ret:" << result;
        return false;
    }
    HLXLogLine(LogLevel::Debug, kFindTag) << "Found existing ras vpn entry";
    HLXLogLine(LogLevel::Info, kFindTag) << "Server name:" << plat::toUtf8(entry.szLocalPhoneNumber);
    if (entry.szLocalPhoneNumber != server) {
        HLXLogLine(LogLevel::Info, kFindTag) << "Server name not correct";
        return false;
    }
    const bool current = (entry.dwfOptions & plat::RASEO_RemoteDefaultGateway) != 0;
    if (current != remoteDefaultGateway) {
        HLXLogLine(LogLevel::Info, kFindTag) << "Set remote default GW not correct, curr:" << current
                                             << ", new:" << remoteDefaultGateway;
        return false;
    }
    // An entry whose policy step failed would otherwise be reused without AES-GCM for good.
    // The phonebook path is in the product's form ("\" separators): read as the policy step writes it.
    const std::vector<uint8_t> bytes = JVFileUtil::readFile(phonebook);
    // Searches the whole file rather than the entry's own section, which relies on the phonebook
    // holding just this one entry.
    if (!HLXIpSecProfileText::hasPolicyLine(std::string(bytes.begin(), bytes.end()))) {
        HLXLogLine(LogLevel::Info, kFindTag) << "Custom IPsec policy missing";
        return false;
    }
    return true;
}

bool HLXIpSecPhonebookEntry::createVpn(const std::string& phonebook, const std::u16string& entryName,
                                       const std::u16string& server, const std::string& deviceEku,
                                       bool remoteDefaultGateway) {
    HLXLogLine(LogLevel::Info, kCreateTag) << "set remote default gw:" << remoteDefaultGateway;
    // The size counts UTF-16 units: 128 pass, 129 are refused, as is an empty name, before
    // anything is written.
    if (server.empty() || server.size() > 128) {
        HLXLogLine(LogLevel::Warning, kCreateTag) << "Server name does not fit the entry";
        return false;
    }
    // The properties go first because the authentication data below is attached to an entry that
    // must already exist.
    const plat::DWORD result =
        plat::RasSetEntryPropertiesW(phonebook, entryName, entryFor(server, remoteDefaultGateway));
    if (result != 0) {
        HLXLogLine(LogLevel::Debug, kCreateTag) << "failed to set ras properties, ret:" << result;
        return false;
    }
    const std::string xml = HLXIpSecProfileText::buildEapHostConfigXml(deviceEku, HLXIpSecProfileText::noApiOid());
    HLXLogLine(LogLevel::Debug, kCreateTag) << "eap conf:" << xml;
    std::vector<uint8_t> blob;
    // Each UTF-16 unit is stored low byte first, without a byte order mark or terminator: '<'
    // becomes 3C 00, and the blob has twice as many bytes as the text has units.
    for (const char16_t unit : plat::toUtf16(xml)) {
        blob.push_back(static_cast<uint8_t>(unit & 0xFF));
        blob.push_back(static_cast<uint8_t>(unit >> 8));
    }
    HLXLogLine(LogLevel::Debug, kCreateTag) << "eap blob len:" << blob.size();
    const plat::DWORD stored = plat::RasSetCustomAuthDataW(phonebook, entryName, blob);
    if (stored != 0) {
        HLXLogLine(LogLevel::Warning, kCreateTag) << "Set custom auth data failed, res:" << stored;
        return false;
    }
    return true;
}
