// The phonebook's custom-policy step on phonebook texts of the form RAS writes, and the EAP-TLS
// document checked by xmllint.
#include <gtest/gtest.h>

#include <string>

#include "OpenVpnTestSupport.h"
#include "ostraservice/vpn/HLXIpSecProfileText.h"
#include "platform/testsupport/RunCommand.h"

namespace {

const std::string kPolicy = "CustomIPSecPolicies=020000000600000003000000080000000500000000000000";

std::string phonebook(const std::string& policyLines) {
    return "[Velmora IPsec Connection]\r\nEncoding=1\r\nPBVersion=8\r\nType=2\r\nVpnStrategy=7\r\n" + policyLines +
           "AutoTiggerCapable=0\r\nPhoneNumber=gw.example.net\r\n\r\n";
}

TEST(IpSecProfileText, PolicyLineIsTheAesGcmRecord) {
    EXPECT_EQ(HLXIpSecProfileText::policyLine(), kPolicy);
    EXPECT_EQ(HLXIpSecProfileText::formatCustomIpSecPolicy(0x01020304, 0, 0, 0, 0, 0xFFFFFFFF),
              "04030201000000000000000000000000" "00000000FFFFFFFF");
}

TEST(IpSecProfileText, AddGcmTable) {
    struct Row {
        const char* what;
        std::string text;
        bool result;
        std::string changed;  // empty: nothing to write
    };
    const Row rows[] = {
        {"count 0, no policy", phonebook("NumCustomPolicy=0\r\n"), true,
         phonebook("NumCustomPolicy=1\r\n" + kPolicy + "\r\n")},
        {"already there", phonebook("NumCustomPolicy=1\r\n" + kPolicy + "\r\n"), true, ""},
        {"other policy replaced, count kept",
         phonebook("NumCustomPolicy=1\r\nCustomIPSecPolicies=0100000001000000\r\n"), true,
         phonebook("NumCustomPolicy=1\r\n" + kPolicy + "\r\n")},
        {"no count line", phonebook(""), false, ""},
        {"count not a number", phonebook("NumCustomPolicy=x1\r\n"), false, ""},
        {"count out of range", phonebook("NumCustomPolicy=99999999999999999999\r\n"), false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string changed = "stale";
        EXPECT_EQ(HLXIpSecProfileText::addGcmToProfileData(row.text, changed), row.result);
        EXPECT_EQ(changed, row.changed);
    }
    EXPECT_FALSE(HLXIpSecProfileText::hasPolicyLine(phonebook("NumCustomPolicy=0\r\n")));
    EXPECT_TRUE(HLXIpSecProfileText::hasPolicyLine(phonebook("NumCustomPolicy=1\r\n" + kPolicy + "\r\n")));
}

TEST(IpSecProfileText, FileIsRewrittenOnceThenLeftAlone) {
    const std::string path = vpntest::makeTestFolder("pbk") + "/vpnprof.pbk";
    ASSERT_TRUE(vpntest::writeText(path, phonebook("NumCustomPolicy=0\r\n")));
    ASSERT_TRUE(HLXIpSecProfileText::enableGcmInProfile(path));
    EXPECT_EQ(vpntest::readText(path), phonebook("NumCustomPolicy=1\r\n" + kPolicy + "\r\n"));
    const std::string before = jvtest::runCommand("sha256sum '" + path + "'").output;
    const std::string modified = jvtest::runCommand("stat -c %Y.%y '" + path + "'").output;
    ASSERT_TRUE(HLXIpSecProfileText::enableGcmInProfile(path));
    EXPECT_EQ(jvtest::runCommand("sha256sum '" + path + "'").output, before);
    EXPECT_EQ(jvtest::runCommand("stat -c %Y.%y '" + path + "'").output, modified);
    EXPECT_FALSE(HLXIpSecProfileText::enableGcmInProfile(path + ".missing"));
}

TEST(IpSecProfileText, EapDocumentIsWellFormedAndNamesBothUsages) {
    const std::string xml = HLXIpSecProfileText::buildEapHostConfigXml("1.3.6.1.4.1.55555.1.7&<",
                                                                       HLXIpSecProfileText::noApiOid());
    EXPECT_EQ(xml.find('\n'), std::string::npos);
    EXPECT_EQ(xml.rfind("<EapHostConfig xmlns=\"http://www.microsoft.com/provisioning/EapHostConfig\">", 0), 0u);
    const std::string path = vpntest::makeTestFolder("eap") + "/eap.xml";
    ASSERT_TRUE(vpntest::writeText(path, xml));
    const auto checked = jvtest::runCommand("xmllint --noout '" + path + "' 2>&1");
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    const auto usages = jvtest::runCommand(
        "xmllint --xpath \"//*[local-name()='EKUOID']/text()\" '" + path + "' 2>&1; echo; xmllint --xpath "
        "\"count(//*[local-name()='EKUMapInList'])\" '" + path + "'");
    EXPECT_EQ(usages.output,
              std::string("1.3.6.1.4.1.55555.1.7&amp;&lt;\n") + HLXIpSecProfileText::noApiOid() + "\n\n2\n")
        << usages.output;
}

}  // namespace
