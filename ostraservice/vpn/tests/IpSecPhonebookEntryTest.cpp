// The IKEv2 phonebook entry in a phonebook file of its own: the INI text written, the reuse
// check (server, gateway choice and the AES-GCM policy line), the EAP-TLS configuration kept
// with the entry, and rewrites that keep the policy lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpenVpnTestSupport.h"
#include "ostraservice/vpn/HLXIpSecPhonebookEntry.h"
#include "ostraservice/vpn/HLXIpSecProfileText.h"
#include "platform/Text.h"

namespace {

// The name becomes the bracketed section header of the phonebook file, so the literal text
// expected in the first test has to change along with it.
const std::u16string kEntry = u"Velmora IPsec Connection";

// One file is carried through the whole test, and each step relies on what the one before left in
// it: no entry, an entry without the policy, one with it, then a rewrite.
TEST(IpSecPhonebookEntry, WrittenReusedAndRewritten) {
    const std::string path = vpntest::makeTestFolder("pbk") + "/vpnprof.pbk";
    EXPECT_FALSE(HLXIpSecPhonebookEntry::findVpn(path, kEntry, u"gw.example.net", true));
    ASSERT_TRUE(HLXIpSecPhonebookEntry::createVpn(path, kEntry, u"gw.example.net", "1.3.6.1.4.1.55555.1.7", true));
    const std::string text = vpntest::readText(path);
    // Searching backwards from position 0 can match only at the very start, so the section header
    // must open the file.
    EXPECT_EQ(text.rfind("[Velmora IPsec Connection]\r\nEncoding=1\r\nPBVersion=8\r\nNumCustomPolicy=0\r\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\r\nPhoneNumber=gw.example.net\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nVpnStrategy=7\r\n"), std::string::npos);

    plat::RASENTRYW read;
    ASSERT_EQ(plat::RasGetEntryPropertiesW(path, kEntry, read), 0u);
    const plat::RASENTRYW wanted = HLXIpSecPhonebookEntry::entryFor(u"gw.example.net", true);
    EXPECT_EQ(read.dwfOptions, 0x07021110u);
    EXPECT_EQ(read.dwfOptions2, 0x2104u);
    EXPECT_EQ(read.szLocalPhoneNumber, wanted.szLocalPhoneNumber);
    EXPECT_EQ(read.szDeviceType, u"vpn");
    EXPECT_EQ(read.dwCustomAuthKey, 13u);
    EXPECT_EQ(read.dwRedialPause, 60u);

    std::vector<uint8_t> blob;
    ASSERT_EQ(plat::RasGetCustomAuthDataW(path, kEntry, blob), 0u);
    std::u16string document;
    // Each pair of bytes is one UTF-16 unit, low byte first: 3C 00 gives 0x003C, "<". Testing i +
    // 1 against the size also keeps an empty blob out of the loop.
    for (std::size_t i = 0; i + 1 < blob.size(); i += 2)
        document += static_cast<char16_t>(blob[i] | (blob[i + 1] << 8));
    EXPECT_EQ(plat::toUtf8(document), HLXIpSecProfileText::buildEapHostConfigXml("1.3.6.1.4.1.55555.1.7",
                                                                                 HLXIpSecProfileText::noApiOid()));

    // Written but without the policy yet: not reused.
    EXPECT_FALSE(HLXIpSecPhonebookEntry::findVpn(path, kEntry, u"gw.example.net", true));
    // Server and gateway choice stay as in the refused lookup above, so the first row below
    // succeeds because of the policy alone.
    ASSERT_TRUE(HLXIpSecProfileText::enableGcmInProfile(path));
    struct Row {
        const char16_t* server;
        bool gateway;
        bool reused;
    };
    // Each row after the first differs from the stored entry in one respect; "GW.example.net"
    // shows that the server comparison is case-sensitive.
    for (const Row& row : {Row{u"gw.example.net", true, true}, Row{u"gw.example.net", false, false},
                           Row{u"GW.example.net", true, false}, Row{u"other.example.net", true, false}}) {
        SCOPED_TRACE(plat::toUtf8(row.server));
        EXPECT_EQ(HLXIpSecPhonebookEntry::findVpn(path, kEntry, row.server, row.gateway), row.reused);
    }
    // A rewrite for another server keeps the policy the file already carries.
    ASSERT_TRUE(HLXIpSecPhonebookEntry::createVpn(path, kEntry, u"other.example.net", "1.3.6.1.4.1.55555.1.7", false));
    // The policy step is not run again after the rewrite, so this lookup succeeds only if
    // createVpn carried the policy over.
    EXPECT_TRUE(HLXIpSecPhonebookEntry::findVpn(path, kEntry, u"other.example.net", false));
    EXPECT_NE(vpntest::readText(path).find("\r\nNumCustomPolicy=1\r\n" + HLXIpSecProfileText::policyLine() + "\r\n"),
              std::string::npos);
}

TEST(IpSecPhonebookEntry, RefusedNames) {
    const std::string path = vpntest::makeTestFolder("pbk") + "/vpnprof.pbk";
    EXPECT_FALSE(HLXIpSecPhonebookEntry::createVpn(path, kEntry, std::u16string(129, u'a'), "1.2.3", true));
    EXPECT_FALSE(HLXIpSecPhonebookEntry::createVpn(path, kEntry, u"", "1.2.3", true));
    // Written as is, the line break would end the PhoneNumber line and make "Type=9" a setting of
    // its own.
    EXPECT_FALSE(HLXIpSecPhonebookEntry::createVpn(path, kEntry, u"gw\r\nType=9", "1.2.3", true));
    EXPECT_FALSE(HLXIpSecPhonebookEntry::createVpn(path, u"bad]name", u"gw.example.net", "1.2.3", true));
    // 128 characters is the longest server name accepted, one fewer than the refused 129; success
    // here also shows that the path itself did not cause the refusals.
    EXPECT_TRUE(HLXIpSecPhonebookEntry::createVpn(path, kEntry, std::u16string(128, u'a'), "1.2.3", true));
}

}  // namespace
