// Host names in display form: "xn--" labels decoded (checked against GNU idn2), failures
// leaving the host as it came, and the registrable-domain split.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/tests/trackers/TextPeer.h"
#include "ostragui/trackers/HLXPunycode.h"
#include "platform/testsupport/RunCommand.h"

namespace {

class DomainDisplay : public ::testing::Test {
protected:
    void SetUp() override { jv3d::maxLogLevel = JV3DLogLevelVerbose; }
    jvguitest::EngineLogCapture log;
};

}  // namespace

TEST_F(DomainDisplay, DecodeTable) {
    struct Case {
        std::string host;
        std::string output;
        bool decoded;
        std::string logLine;  // the one error line expected, or none
    };
    const std::string unchanged;
    const Case cases[] = {
        {"www.example.com", "www.example.com", false, ""},
        {"xn--abc-x68d", "abc\xE4\xB8\xAD", true, ""},
        {"a.xn--abc-x68d.xn--p1ai", "a.abc\xE4\xB8\xAD.\xD1\x80\xD1\x84", true, ""},
        {"xn--abc-.com", "abc.com", true, ""},
        {"xn--.com", "xn--.com", false, ""},              // prefix alone is no international label
        {"XN--abc-x68d.com", "XN--abc-x68d.com", false, ""},  // upper-case prefix not recognised
        {"Xn--abc-x68d.com", "Xn--abc-x68d.com", false, ""},
        {".a..xn--abc-x68d.", ".a..abc\xE4\xB8\xAD.", true, ""},  // empty labels kept
        {"xn--abc-x68d.xn--a_b.com", "xn--abc-x68d.xn--a_b.com", false,
         "2 HLXPunycode: Failed to decode punycode to unicode. Error 0x4"},
        {"xn--ls8h.example", "xn--ls8h.example", false,
         "2 HLXPunycode: Failed to decode punycode to unicode. Error 0x4"},
        {"xn--ab-zd9k.org", "xn--ab-zd9k.org", false,
         "2 HLXPunycode: Failed to decode punycode to unicode. Error 0x4"},
        {"xn--\xC3\xA9\xFF.org", "xn--\xC3\xA9\xFF.org", false,
         "2 HLXPunycode: Failed to convert to wchar. Error 0x2"},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        std::string output = "stale";
        EXPECT_EQ(HLXPunycode::decodeDomain(c.host, output), c.decoded) << c.host;
        EXPECT_EQ(output, c.output) << c.host;
        if (c.logLine.empty()) {
            EXPECT_TRUE(log.lines.empty()) << c.host << ": " << log.all();
        } else {
            EXPECT_EQ(log.lines, std::vector<std::string>{c.logLine}) << c.host;
        }
    }
}

TEST_F(DomainDisplay, AgreesWithIdn2OnEveryHostItAccepts) {
    const auto rows = trackerstest::runPeer("hosts 300 81");
    ASSERT_EQ(rows.size(), 300u);
    const std::string listPath = ::testing::TempDir() + "/hosts.txt";
    {
        std::ofstream list(listPath);
        for (const auto& row : rows) list << row[0] << "\n";
    }
    // One verdict per host: idn2's answer, or "-" where it refuses the host.
    const auto idn2 = jvtest::runCommand("while IFS= read -r host; do idn2 -d \"$host\" 2>/dev/null || echo -; done < '" +
                                         listPath + "'");
    ASSERT_EQ(idn2.exitCode, 0);
    std::istringstream answers(idn2.output);
    size_t accepted = 0;
    for (const auto& row : rows) {
        const std::string& host = row[0];
        std::string expected;
        ASSERT_TRUE(std::getline(answers, expected)) << host;
        std::string display;
        HLXPunycode::decodeDomain(host, display);
        if (expected == "-") continue;
        ++accepted;
        EXPECT_EQ(display, expected) << host;
    }
    // Most generated hosts are valid IDNA2008: the comparison must have covered them.
    EXPECT_GT(accepted, 200u);
    EXPECT_TRUE(log.lines.empty()) << log.all();
}

TEST(RegistrableDomain, SplitTable) {
    struct Case {
        std::vector<std::string> labels;
        std::string mainLabel;
        std::string domain;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, "b", "b.c"},
        {{"a", "b", "co", "uk"}, "b", "b.co.uk"},
        {{"a", "B", "COM", "SG"}, "B", "B.com.sg"},
        {{"x", "shop", "Com", "My"}, "shop", "shop.com.my"},
        {{"b", "c"}, "b", "b.c"},
        {{"a", "b", "org", "uk"}, "org", "org.uk"},  // only the three known suffixes count
        {{"co", "uk"}, "co", "co.uk"},               // the suffixes need three labels
        {{"www", "Example", "COM"}, "Example", "Example.COM"},  // the last label keeps its case
        {{"host"}, "?", "?.?"},
        {{}, "?", "?.?"},
    };
    for (const Case& c : cases) {
        std::string domain = "stale";
        EXPECT_EQ(splitRegistrableDomain(c.labels, domain), c.mainLabel);
        EXPECT_EQ(domain, c.domain);
    }
}
