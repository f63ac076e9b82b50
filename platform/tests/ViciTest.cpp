// The VICI codec against byte forms written out by hand from the wire format charon speaks.
#include <gtest/gtest.h>

#include "platform/Vici.h"

namespace {

using plat::vici::Message;

// Checks the codec in both directions: a message built with the fluent add calls must encode to
// exact bytes, and those bytes must decode back to the same contents. Broken bodies and packets
// must be refused by decode, and oversized names or values by encode. Expected bytes are spelled
// as a mix of numbers and characters, so length fields and text can sit side by side in one list.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(Vici, EncodesSectionsListsAndValuesAsCharonReadsThem) {
    Message inner;
    inner.add("k", "v");
    Message m;
    m.add("ike", "a").addList("l", {"x", ""}).addSection("s", inner);
    std::string out;
    ASSERT_TRUE(m.encode(out));
    // A value is type 3, a one-byte name length, the name, a two-byte length with the high byte
    // first, then the data. List items carry no name, so 5, 0, 0 is the empty item.
    EXPECT_EQ(out, bytes({3, 3, 'i', 'k', 'e', 0, 1, 'a',          //
                          4, 1, 'l', 5, 0, 1, 'x', 5, 0, 0, 6,     //
                          1, 1, 's', 3, 1, 'k', 0, 1, 'v', 2}));
    const auto back = Message::decode(out);
    ASSERT_TRUE(back);
    ASSERT_NE(back->value("ike"), nullptr);
    EXPECT_EQ(*back->value("ike"), "a");
    ASSERT_TRUE(back->section("s"));
    EXPECT_EQ(*back->section("s")->value("k"), "v");
    // Index 1 relies on elements keeping the order they were added: "ike", "l", "s".
    EXPECT_EQ(back->elements()[1].items, (std::vector<std::string>{"x", ""}));
}

TEST(Vici, RefusesMalformedBodies) {
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"value longer than the body", bytes({3, 1, 'k', 0, 5, 'a'})},
        {"name longer than the body", bytes({3, 9, 'k'})},
        {"empty name", bytes({3, 0, 0, 0})},
        {"unclosed section", bytes({1, 1, 's', 3, 1, 'k', 0, 0})},
        {"section end at the root", bytes({2})},
        {"unclosed list", bytes({4, 1, 'l', 5, 0, 0})},
        {"value element inside a list", bytes({4, 1, 'l', 3, 1, 'k', 0, 0, 6})},
        {"unknown element type", bytes({9})},
        {"nesting deeper than 32", [] {
             // The 40 openings are matched by 40 closings, so depth is the only reason to refuse
             // this body.
             std::string s;
             for (int i = 0; i < 40; ++i) s += bytes({1, 1, 's'});
             for (int i = 0; i < 40; ++i) s += bytes({2});
             return s;
         }()},
    };
    for (const Case& c : cases) EXPECT_FALSE(Message::decode(c.body)) << c.what;
}

TEST(Vici, PacketsCarryNamesOnlyForNamedTypes) {
    plat::vici::Packet request;
    request.type = plat::vici::PacketType::CmdRequest;
    request.name = "version";
    std::string out;
    ASSERT_TRUE(plat::vici::encodePacket(request, out));
    EXPECT_EQ(out, bytes({0, 7, 'v', 'e', 'r', 's', 'i', 'o', 'n'}));

    const auto confirm = plat::vici::decodePacket(bytes({5}));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->type, plat::vici::PacketType::EventConfirm);
    EXPECT_FALSE(plat::vici::decodePacket(bytes({8})));     // no such type
    EXPECT_FALSE(plat::vici::decodePacket(bytes({7})));     // an event without its name
    EXPECT_FALSE(plat::vici::decodePacket(std::string()));  // nothing at all
}

TEST(Vici, ANameOrValueTooLongIsRefusedNotTruncated) {
    std::string out;
    EXPECT_FALSE(Message().add(std::string(256, 'n'), "v").encode(out));
    EXPECT_FALSE(Message().add("k", std::string(65536, 'v')).encode(out));
    // Both limits at once: 255 is the most a one-byte length holds and 65535 the most two bytes
    // hold.
    EXPECT_TRUE(Message().add(std::string(255, 'n'), std::string(65535, 'v')).encode(out));
}

}  // namespace
