// Names that become path parts: what passes and what is refused, in both encodings.
#include <gtest/gtest.h>

#include "common/paths/NamePart.h"
#include "platform/Text.h"

TEST(NamePart, RefusesWhatCouldLeaveItsFolder) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"", true},           {"Velmora", true},     {"jvvelmoratap", true}, {"my ns", true},
        {"Kaffee-Bär", true}, {".hidden", true},     {"a.b", true},          {"../../x", false},
        {"..", false},        {"a..b", false},       {"a/b", false},         {"/abs", false},
        {"a\\b", false},      {"tab\there", false},  {"nl\n", false},        {std::string("n\0ul", 4), false},
        {"del\x7f", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JVNamePart::isValidNamePart(c.name), c.valid) << c.name;
        EXPECT_EQ(JVNamePart::isValidNamePart(plat::toUtf16(c.name)), c.valid) << c.name;
    }
    EXPECT_EQ(JVNamePart::invalidNamePartMessage("namespace", "a\nb/.."),
              "Invalid namespace 'a\\x0Ab/..': a name may not hold '/', '\\', '..' or control characters");
}
