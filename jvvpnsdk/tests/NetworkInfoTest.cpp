// The network list: writing, reading (whole and partial), and network identity.
#include <gtest/gtest.h>

#include <string>

#include "jvvpnsdk/messages/HLXNetworkInfoHelper.h"
#include "jvvpnsdk/tests/JsonOracle.h"

namespace {

using HLXNetworkInfoHelper::NetInfo;
using HLXNetworkInfoHelper::NetInfoList;
using nlohmann::json;

// Types used here: 0 is written as "is_wifi" true, 1 is wired and 2 is undetermined. Entries are
// shared pointers because that is what a NetInfoList holds.
std::shared_ptr<NetInfo> network(const std::string& id, const std::string& adapter,
                                 const std::string& name, int type, bool trusted,
                                 bool connected, const std::string& extra = "") {
    auto n = std::make_shared<NetInfo>();
    n->setNetworkId(id);
    n->setAdapterId(adapter);
    n->setDisplayName(name);
    n->setInterfaceType(type);
    n->setTrusted(trusted);
    n->setConnected(connected);
    n->setExtraInfo(extra);
    return n;
}

// A new entry starts as type 2, so it claims to be neither Wi-Fi nor wired until someone sets the
// type.
TEST(MsgNetworkInfo, NewEntryDefaults) {
    const NetInfo n;
    EXPECT_EQ(n.getId(), "");
    EXPECT_EQ(n.getInterfaceType(), 2);
    EXPECT_FALSE(n.isTrusted());
    EXPECT_FALSE(n.isConnected());
}

// The three entries cover the three interface types and identities with and without an adapter id.
// The identity is the network id followed directly by the adapter id: "net3" and "adp3" give
// "net3adp3", while "net2" with an empty adapter id stays "net2".
TEST(MsgNetworkInfo, WriteAndReadBack) {
    const NetInfoList list = {
        network("5f0c3a1e-0000-4000-8000-00000000000a", "9d1b7c44-0000-4000-8000-00000000000b",
                "Kahvila Wi-Fi ☕", 0, true, true),
        network("net2", "", "Office", 1, false, true, "floor 3"),
        network("net3", "adp3", "Mystery", 2, false, false),
    };
    json body = json::object();
    ASSERT_TRUE(HLXNetworkInfoHelper::toJson(list, body));
    // An indent of -1 gives one line without spaces, and false leaves non-ASCII characters as
    // UTF-8, so the cup sign appears as itself. The strict handler throws on invalid UTF-8 instead
    // of replacing it.
    const std::string text = body.dump(-1, ' ', false, json::error_handler_t::strict);
    EXPECT_EQ(text,
              R"({"networkinfolist":[{"displayname":"Kahvila Wi-Fi ☕","extrainfo":"","id":"5f0c3a1e-0000-4000-8000-00000000000a9d1b7c44-0000-4000-8000-00000000000b","is_connected":true,"is_trusted":true,"is_wifi":true},)"
              R"({"displayname":"Office","extrainfo":"floor 3","id":"net2","is_connected":true,"is_trusted":false,"is_wifi":false},)"
              R"({"displayname":"Mystery","extrainfo":"","id":"net3adp3","is_connected":false,"is_trusted":false,"is_wifi":false}]})");
    // The text must come back unchanged, which shows that member order, spacing and escaping
    // already have the canonical form.
    EXPECT_EQ(jvtest::pythonCanonical({text}), std::vector<std::string>{text});

    NetInfoList back;
    ASSERT_TRUE(HLXNetworkInfoHelper::fromJson(json::parse(text), back));
    // The loop below indexes `back` by the size of `list`, so a wrong size has to end the test
    // here.
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(back[i]->getId(), list[i]->getId());
        // The whole identity text lands in the network id.
        EXPECT_EQ(back[i]->getNetworkId(), list[i]->getId());
        // The joined text has no separator, so the reader cannot tell where the adapter id began
        // and leaves it empty.
        EXPECT_EQ(back[i]->getAdapterId(), "");
        // Matching by identity text survives the round trip. The parts do not: entry three was
        // sent as "net3" and "adp3" and comes back as "net3adp3" and "".
        EXPECT_TRUE(back[i]->matchesId(list[i]->getId()));
        EXPECT_EQ(back[i]->getDisplayName(), list[i]->getDisplayName());
        EXPECT_EQ(back[i]->getExtraInfo(), list[i]->getExtraInfo());
        EXPECT_EQ(back[i]->isTrusted(), list[i]->isTrusted());
        EXPECT_EQ(back[i]->isConnected(), list[i]->isConnected());
    }
    // Just the "is_wifi" flag travels, so 0 is rebuilt from true and 1 from false.
    EXPECT_EQ(back[0]->getInterfaceType(), 0);
    EXPECT_EQ(back[1]->getInterfaceType(), 1);
    // The undetermined type is not carried: it comes back as wired.
    EXPECT_EQ(back[2]->getInterfaceType(), 1);
}

// The "%s" is a plain marker that entry() replaces; no printf call reads this text.
const char* kEntry =
    R"({"id":"%s","displayname":"d","extrainfo":"","is_wifi":true,"is_trusted":false,"is_connected":true})";

std::string entry(const std::string& id) {
    std::string text = kEntry;
    // The 2 is the length of the marker. The id is inserted as it is, so it must not hold
    // characters that JSON would need escaped.
    return text.replace(text.find("%s"), 2, id);
}

// A false result does not mean that nothing was read. Elements that are no objects are skipped,
// but an object with a missing or wrong member ends the reading, and entries added before it
// remain.
TEST(MsgNetworkInfo, PartialRead) {
    const struct {
        const char* name;
        std::string input;
        bool result;
        // Counts the entries that were appended, without the one already in the list.
        size_t entries;
    } cases[] = {
        {"empty list", R"({"networkinfolist":[]})", true, 0},
        {"no list", "{}", false, 0},
        {"list not an array", R"({"networkinfolist":{}})", false, 0},
        {"not an object", "[1]", false, 0},
        {"junk skipped", R"({"networkinfolist":[5,)" + entry("a") + R"(,"x",)" + entry("b") + "]}", true, 2},
        {"wrong kind stops the reading",
         R"({"networkinfolist":[)" + entry("a") + "," + entry("b") +
             R"(,{"id":"c","displayname":"d","extrainfo":"","is_wifi":"true","is_trusted":false,"is_connected":true},)" +
             entry("d") + "]}",
         false, 2},
        {"missing member stops the reading",
         R"({"networkinfolist":[)" + entry("a") +
             R"(,{"id":"c","displayname":"d","extrainfo":"","is_wifi":true,"is_trusted":false},)" +
             entry("d") + "]}",
         false, 1},
        {"id as number", R"({"networkinfolist":[{"id":7}]})", false, 0},
        {"extra members ignored",
         R"({"networkinfolist":[{"id":"a","displayname":"d","extrainfo":"","is_wifi":false,"is_trusted":true,"is_connected":false,"ssid":"x"}]})",
         true, 1},
    };
    for (const auto& c : cases) {
        // The destination keeps what it held; entries are appended.
        NetInfoList networks = {network("kept", "", "", 2, false, false)};
        EXPECT_EQ(HLXNetworkInfoHelper::fromJson(json::parse(c.input), networks), c.result) << c.name;
        // The extra 1 is the "kept" entry. In the "wrong kind" row "a" and "b" are added, "c"
        // fails and "d" is not reached, so the size is 2 + 1 = 3.
        ASSERT_EQ(networks.size(), c.entries + 1) << c.name;
        EXPECT_EQ(networks[0]->getId(), "kept");
    }
}

TEST(MsgNetworkInfo, WriterRefusesATargetThatIsNoObject) {
    const NetInfoList list = {network("a", "b", "n", 0, false, false)};
    json number = 3;
    // The refusal must leave the target as it was, so the value is still 3 afterwards.
    EXPECT_FALSE(HLXNetworkInfoHelper::toJson(list, number));
    EXPECT_EQ(number, json(3));
    json null;
    // A null target is accepted and becomes an object. The list member is written even when empty,
    // and the reader depends on that: it returns false for an object without it.
    EXPECT_TRUE(HLXNetworkInfoHelper::toJson({}, null));
    EXPECT_EQ(null.dump(), R"({"networkinfolist":[]})");
}

// "ab" with "c" and "a" with "bc" both join to "abc". Comparing two entries therefore has to look
// at the parts, since the joined text cannot tell them apart.
TEST(MsgNetworkInfo, IdentityComparesBothParts) {
    const auto left = network("ab", "c", "", 2, false, false);
    const auto right = network("a", "bc", "", 2, false, false);
    // Same identity text, different networks.
    EXPECT_EQ(left->getId(), right->getId());
    EXPECT_FALSE(left->matchesId(*right));
    EXPECT_FALSE(right->matchesId(*left));
    // Name, type, trust and connection state take no part in identity.
    EXPECT_TRUE(left->matchesId(*network("ab", "c", "other name", 0, true, true)));
    // The text form is the identity text and is compared exactly.
    EXPECT_TRUE(left->matchesId("abc"));
    EXPECT_FALSE(left->matchesId("ABC"));
    // The network id alone is not enough; the adapter part "c" is missing.
    EXPECT_FALSE(left->matchesId("ab"));
}

}  // namespace
