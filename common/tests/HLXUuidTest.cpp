// UUID texts: new random ones in the braced form, and given GUIDs in both forms.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/streams/HLXUuid.h"
#include "common/text/HLXStringUtils.h"

namespace {

// "{8-4-4-4-12}" of lower-case hex digits, version 4, RFC 4122 variant.
bool isBracedVersion4(const std::string& t) {
    // The length is checked first, which keeps front, back and the fixed positions below within
    // the text: 36 characters plus two braces.
    if (t.size() != 38 || t.front() != '{' || t.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        // The opening brace shifts each dash by one, so the first comes at 9 after eight digits at
        // 1 to 8.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        const char c = t[i];
        if (dash != (c == '-')) return false;
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    // Position 15 starts the third group and holds the version; position 20 starts the fourth,
    // whose top two bits 10 allow just 8, 9, a and b.
    return t[15] == '4' && std::string("89ab").find(t[20]) != std::string::npos;
}

const plat::GUID kGuid{0x00112233u, 0x4455, 0x6677, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};

TEST(HLXUuid, CreatedUuidsAreBracedLowerCaseVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string uuid = HLXUuid::createUuid();
        ASSERT_TRUE(isBracedVersion4(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(HLXUuid, GivenGuidInBothForms) {
    EXPECT_EQ(HLXUuid::formatGuid(kGuid), "{00112233-4455-6677-8899-aabbccddeeff}");
    EXPECT_EQ(HLXUuid::convertGuidToString(kGuid), u"00112233-4455-6677-8899-aabbccddeeff");

    // Small values show that each field keeps its leading zeros, as 0x0001 must give 0001.
    const plat::GUID high{0xfedcba98u, 0xffff, 0x0001, {0, 1, 2, 3, 4, 5, 6, 0xff}};
    const std::string braced = HLXUuid::formatGuid(high);
    EXPECT_EQ(braced, "{fedcba98-ffff-0001-0001-0203040506ff}");
    EXPECT_EQ(HLXStringUtils::wideToUtf8(HLXUuid::convertGuidToString(high)), braced.substr(1, 36));
}

}  // namespace
