// The customization reader in a program that carries the production text as its CONF 500, and
// the parsing rules byte by byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "newInstaller/install-common/JVVpnCustomization.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"

using setup::CustomizationValues;
using setup::JVVpnCustomization;

namespace {

// The check is non-fatal, so when the parser reports failure the caller still gets whatever was
// filled in and its own comparison reports too.
CustomizationValues parsed(const std::string& text) {
    CustomizationValues values;
    EXPECT_TRUE(setup::parseCustomizationText(text, values));
    return values;
}

// The values are shared by the whole process, and installValues keeps a map that is already there.
// Without the clearing, a test would read the map installed by the one before it.
void install(const CustomizationValues& values) {
    setup::testhooks::clearCustomizationValues();
    JVVpnCustomization::installValues(std::make_unique<CustomizationValues>(values));
}

}  // namespace

TEST(Customization, TheProgramsResourceIsWhatObjcopyFinds) {
    uint32_t size = 0;
    // The call fills in the size, and the comparison below builds its string from pointer and
    // length together, without counting on a terminator.
    const uint8_t* data = JVVpnCustomization::instance(true).getCustomizationData(size);
    ASSERT_NE(data, nullptr);
    const std::string out = ::testing::TempDir() + "/conf500.txt";
    // objcopy reads the section from the running test program and throws the copied program away
    // into /dev/null. The pid is spelled out because /proc/self would name objcopy itself.
    ASSERT_EQ(jvtest::runCommand("objcopy --dump-section .jvres.CONF.500=" + out + " /proc/" +
                                 std::to_string(::getpid()) + "/exe /dev/null")
                  .exitCode,
              0);
    const std::string dumped = jvtest::readFile(out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), dumped);
    EXPECT_NE(dumped.back(), '\n');  // no line end after the last line

    // Starts from no map at all, so that the values checked below can only come from the program's
    // own resource.
    setup::testhooks::clearCustomizationValues();
    JVVpnCustomization::installValues(JVVpnCustomization::instance(true).loadValues());
    EXPECT_EQ(JVVpnCustomization::getVersion(), "2.69.35.0");
    EXPECT_TRUE(JVVpnCustomization::isHlxUserAgentApp());
    EXPECT_EQ(JVVpnCustomization::getSdkProductName(), "Velmora");  // not carried: the default
    EXPECT_EQ(JVVpnCustomization::getSdkCompanyName(), "Corvalt");
    EXPECT_EQ(JVVpnCustomization::getOpenVpnTapDriverName(), "jvvelmoratap");
    EXPECT_EQ(JVVpnCustomization::getWfpCalloutDriverName(), "jvvelmorawfpcallout");
    EXPECT_TRUE(JVVpnCustomization::isWintunSupported());
    EXPECT_EQ(JVVpnCustomization::get("config", ""), "production");
    EXPECT_EQ(JVVpnCustomization::get("VelmoraAppName", ""), "Velmora");
    EXPECT_EQ(JVVpnCustomization::get("DnsAddressForLeakPrevention", ""), "0.0.0.0");
    // No plain-HTTP update host ships.
    EXPECT_EQ(JVVpnCustomization::get("UpdateUrl", "").rfind("https://", 0), 0u);
    // Searching backwards from position 0 can match only at the front, so 0 means the prefix is
    // there. An absent key gives the empty default and npos, which fails the check.
    EXPECT_EQ(JVVpnCustomization::get("UpdateDownloadUrl", "").rfind("https://", 0), 0u);

    // A program's map is built once.
    JVVpnCustomization::installValues(std::make_unique<CustomizationValues>());
    EXPECT_EQ(JVVpnCustomization::getVersion(), "2.69.35.0");
}

// The first '=' splits a line and blanks stay on both sides. In "a=1\nb\n\n=x\na=2" the later a
// wins, b gets an empty value, and the blank line and the line without a key give nothing. A
// carriage return vanishes even inside a key, so "x\r=1\r\r" is x=1. Once a key has begun, a NUL
// ends the whole text, so "k\0=v" leaves k empty.
TEST(Customization, ParsingRules) {
    const struct {
        // Rows with NUL bytes give their length, since a string made from a bare literal would
        // stop at the first NUL. The 18 covers all of "k=v", two NULs, "junk=1", the line end and
        // "more=2".
        std::string text;
        CustomizationValues expected;
    } cases[] = {
        {"a=b=c", {{"a", "b=c"}}},
        {"key = value ", {{"key ", " value "}}},
        {"a=1\nb\n\n=x\na=2", {{"a", "2"}, {"b", ""}}},
        {"k=v", {{"k", "v"}}},
        {"x=1\r\nk=v", {{"x", "1"}, {"k", "v"}}},
        {"x=1\nk=v\n", {{"x", "1"}, {"k", "v"}}},
        {"x\r=1\r\r", {{"x", "1"}}},
        {std::string("k=v\0\0junk=1\nmore=2", 18), {{"k", "v"}}},
        {std::string("\0\0k=v", 5), {{"k", "v"}}},  // a NUL before any key is skipped
        {std::string("k\0=v", 4), {{"k", ""}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

TEST(Customization, GettersTakeTheDefaultForAbsentAndEmptyValues) {
    // A line without '=' and a line with nothing after it both parse to an empty value, which the
    // getters treat like an absent key.
    install(parsed("b\nempty=\nflag1=1\nflagTrue=true\nflagYes=yes\nflagTRUE=TRUE\nUserAgentAppName=app\n"
                   "WintunSupported=0"));
    EXPECT_EQ(JVVpnCustomization::get("b", "dflt"), "dflt");
    EXPECT_EQ(JVVpnCustomization::get("empty", std::string("dflt")), "dflt");
    // A null default is allowed and comes back as an empty string.
    EXPECT_EQ(JVVpnCustomization::get("missing", nullptr), "");
    EXPECT_TRUE(JVVpnCustomization::getBool("flag1", false));
    EXPECT_TRUE(JVVpnCustomization::getBool("flagTrue", false));
    // A value that is present but neither "1" nor "true" reads as false even when the default is
    // true. The comparison minds case, so "TRUE" is false as well.
    EXPECT_FALSE(JVVpnCustomization::getBool("flagYes", true));
    EXPECT_FALSE(JVVpnCustomization::getBool("flagTRUE", true));
    EXPECT_TRUE(JVVpnCustomization::getBool("empty", true));
    EXPECT_FALSE(JVVpnCustomization::getBool("missing", false));
    EXPECT_FALSE(JVVpnCustomization::isHlxUserAgentApp());
    // The "0" matters here: with no such key the answer is true, as the empty map below shows.
    EXPECT_FALSE(JVVpnCustomization::isWintunSupported());

    // An empty map replaces the one above, so every answer from here on is a built-in default.
    install({});
    EXPECT_EQ(JVVpnCustomization::getVersion(), "9.9.9.9");
    // This driver name has an empty default, while the other two drivers below have real names to
    // fall back on.
    EXPECT_EQ(JVVpnCustomization::getOpenVpnTapDriverName(), "");
    EXPECT_EQ(JVVpnCustomization::getOpenVpnTunnelingDriverName(), "jvvelmorawintun");
    EXPECT_EQ(JVVpnCustomization::getWfpCalloutDriverName(), "jvvelmorawfpcallout");
    EXPECT_FALSE(JVVpnCustomization::isHlxUserAgentApp());
    EXPECT_TRUE(JVVpnCustomization::isWintunSupported());
}

TEST(Customization, TheAlphaTextIsAFixtureOnly) {
    // The macro gives the path of the alpha text, which is read from disk and not from the
    // program.
    const CustomizationValues alpha = parsed(jvtest::readFile(JV_ALPHA_CUSTOMIZATION));
    EXPECT_EQ(alpha.at("config"), "alpha");
    EXPECT_EQ(alpha.at("VelmoraAppName"), "Velmora Alpha");
    uint32_t size = 0;
    const uint8_t* data = JVVpnCustomization::instance(true).getCustomizationData(size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size).find("config=alpha"), std::string::npos);
}

TEST(Customization, OnlyATextOfPairsCountsAsACustomization) {
    const struct {
        // The PNG row is a plain literal and so ends before its first NUL, with the eight
        // signature bytes. The rows built with a length keep their NULs and what follows them.
        std::string bytes;
        // Tab, carriage return and line feed are accepted, while an escape or a DEL byte refuses
        // the text. So does having no pair at all, as with plain words or empty input.
        bool text;
    } cases[] = {
        {"Version=2.69.35.0\nconfig=production", true},
        {"a=1\r\n\tb=2\n", true},
        {std::string("\0\0k=v", 5), true},
        {std::string("k=v\0\x01\xff\x02", 7), true},  // what follows the end is never read
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", false},
        {"k=v\x1b[2J", false},
        {"k=v\x7f", false},
        {"just some words", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(setup::isCustomizationText(c.bytes), c.text) << c.bytes;
}
