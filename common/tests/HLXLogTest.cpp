// A program's log set-up: the front end bridged to the process logger, the log handler,
// system error texts, and the process namespace.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/logging/HLXLog.h"
#include "common/logging/HLXLogLine.h"
#include "common/logging/HLXNamespace.h"
#include "common/tests/LogTestSupport.h"
#include "platform/WinTypes.h"

using namespace logtest;

namespace {

// The written messages after the empty line and the banner.
std::vector<std::string> body(const std::string& folder, const std::string& name) {
    // Starting at index 2 means a file with two lines or fewer gives an empty list instead of an
    // out-of-range access. A blank line stays as an empty entry, so callers see where it stood,
    // and markOf and messageOf are not called on it.
    std::vector<std::string> out;
    const std::vector<std::string> lines = readLines(folder + "/" + name + ".log");
    for (std::size_t i = 2; i < lines.size(); ++i)
        out.push_back(lines[i].empty() ? "" : markOf(lines[i]) + "|" + messageOf(lines[i]));
    return out;
}

}  // namespace

// Four lines go through the front end and three reach the file, followed by the closing line that
// closeLog adds. The file is read after closeLog because that closing line is part of the expected
// list.
TEST(HLXLog, OpenLogBridgesTheFrontEndToTheServiceLog) {
    HLXLog::openLog(u"Velmora", u"ostraservice", 0, u"default");
    // With no LogLevel value configured, the front end settles at 4, which lets Info through and
    // drops the Debug line below.
    EXPECT_EQ(jv::logging::logLevel(), 4);
    // Streamed parts are joined with nothing between them, so the expected text reads "dir:C:\x,
    // err:-1" with spaces just where a literal holds one.
    HLXLogLine(JV::LogLevel::Warning, "HLXFilePath::mkpath") << "Failed to create dir:" << "C:\\x" << ", err:" << -1;
    HLXLogLine(JV::LogLevel::Debug, "HLXFilePath::mkpath") << "not written";
    // The middle argument is a category: it is written in round brackets before the tag, as
    // "(vpnsdk_filtering_event):Filter::add: rule 7".
    HLXLogLine(JV::LogLevel::Info, "vpnsdk_filtering_event", "Filter::add") << "rule " << 7;
    // Tag and text may also be UTF-16; the file holds UTF-8, so U+00E9 is expected as the bytes c3
    // a9.
    HLXLogLine(JV::LogLevel::Error, u"HLXSettings::load") << u"caf\u00e9";
    HLXLog::closeLog();
    EXPECT_EQ(body(machineLogFolder("Velmora"), "ostraservice"),
              (std::vector<std::string>{".W|HLXFilePath::mkpath: Failed to create dir:C:\\x, err:-1",
                                        " I|(vpnsdk_filtering_event):Filter::add: rule 7",
                                        "*E|HLXSettings::load: caf\xc3\xa9", " I|***  LOGGING ENDED  ***"}));
}

TEST(HLXLog, FrontEndLevelFollowsWhatTheBackEndWrites) {
    struct Case {
        std::optional<uint32_t> configured;
        int32_t frontEnd;
    };
    // The case without a value has to come first, since the loop does not delete the setting that
    // later cases write. Configured levels 2 to 6 pass through unchanged, while 1 and 0 both give
    // 2.
    const Case cases[] = {{std::nullopt, 4}, {6, 6}, {5, 5}, {3, 3}, {2, 2}, {1, 2}, {0, 2}};
    for (const Case& c : cases) {
        if (c.configured) {
            ASSERT_TRUE(setLoggingDword(u"Velmora\\ostraservice", u"LogLevel", *c.configured));
        }
        // The log is opened and closed again on each pass so that openLog takes up the value just
        // written.
        HLXLog::openLog(u"Velmora", u"ostraservice", 0, u"default");
        EXPECT_EQ(jv::logging::logLevel(), c.frontEnd) << (c.configured ? *c.configured : -1);
        HLXLog::closeLog();
    }
}

// With an empty namespace the file is looked for in the folder for "hlx", whereas the tests that
// pass "default" find it in the folder without a namespace argument.
TEST(HLXLog, AnEmptyNamespaceLogsUnderHlx) {
    HLXLog::openLog(u"Velmora", u"ostraservice", 0, u"");
    HLXLogLine(JV::LogLevel::Error, "T::m") << "x";
    HLXLog::closeLog();
    EXPECT_EQ(body(machineLogFolder("Velmora", "hlx"), "ostraservice").front(), "*E|T::m: x");
}

TEST(HLXLog, TheLogHandlerSeesEveryBridgedLine) {
    std::vector<std::tuple<JV::LogLevel, std::u16string, std::u16string>> seen;
    jv::logging::setLogHandler(
        [&seen](JV::LogLevel level, const std::u16string& category, const std::u16string& message) {
            // Level, category and message arrive separately. The category is empty when the line
            // has none, and the message already carries the tag, as in "A::b: one".
            seen.emplace_back(level, category, message);
        });
    HLXLog::openLog(u"Velmora", u"ostraservice", 0, u"default");
    HLXLogLine(JV::LogLevel::Error, "A::b") << "one";
    HLXLogLine(JV::LogLevel::Info, "vpnsdk_filtering_event", "C::d") << "two";
    HLXLogLine(JV::LogLevel::Verbose, "E::f") << "filtered by the front end";
    // An empty function removes the handler. This has to happen before the test returns, because
    // the lambda holds a reference to the local vector.
    jv::logging::setLogHandler({});
    HLXLogLine(JV::LogLevel::Error, "G::h") << "after removal";
    HLXLog::closeLog();
    using Seen = std::tuple<JV::LogLevel, std::u16string, std::u16string>;
    EXPECT_EQ(seen, (std::vector<Seen>{Seen{JV::LogLevel::Error, u"", u"A::b: one"},
                                       Seen{JV::LogLevel::Info, u"vpnsdk_filtering_event", u"C::d: two"}}));
    // Index 2 follows the lines "one" and "two", so lines given to the handler are still written
    // to the file.
    EXPECT_EQ(body(machineLogFolder("Velmora"), "ostraservice").at(2), "*E|G::h: after removal");
}

// What the libraries hand their callers: one text per line, the category in brackets first.
TEST(HLXLog, TheLineHandlerJoinsTheCategory) {
    std::vector<std::pair<JV::LogLevel, std::u16string>> seen;
    jv::logging::setLineHandler(
        [&seen](JV::LogLevel level, const std::u16string& line) { seen.emplace_back(level, line); });
    HLXLog::openLog(u"Velmora", u"ostraservice", 0, u"default");
    HLXLogLine(JV::LogLevel::Error, "A::b") << "one";
    HLXLogLine(JV::LogLevel::Info, "vpnsdk_filtering_event", "C::d") << "two";
    // The handler is cleared while the vector it refers to is still alive; the next line must then
    // leave the vector unchanged.
    jv::logging::setLineHandler(nullptr);
    HLXLogLine(JV::LogLevel::Error, "G::h") << "after removal";
    HLXLog::closeLog();
    using Seen = std::pair<JV::LogLevel, std::u16string>;
    EXPECT_EQ(seen, (std::vector<Seen>{Seen{JV::LogLevel::Error, u"A::b: one"},
                                       Seen{JV::LogLevel::Info, u"(vpnsdk_filtering_event):C::d: two"}}));
}

TEST(HLXLog, SystemErrorsAreLoggedWithTheirText) {
    HLXLog::openLog(u"Velmora", u"ostraservice", 0, u"default");
    // The code is written in decimal and in hexadecimal, then the system's text: "5 (0x5) Access
    // is denied."
    HLXLog::logWindowsError(plat::ERROR_ACCESS_DENIED);
    HLXLog::logWindowsError(0xDEAD);  // no text: nothing
    // Set directly before logLastError so that no call in between can replace the code.
    // logLastError also returns the code it logged.
    plat::SetLastError(plat::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HLXLog::logLastError(), plat::ERROR_FILE_NOT_FOUND);
    HLXLog::closeLog();
    // The system text keeps its own line break, so each is followed by an empty line.
    EXPECT_EQ(body(machineLogFolder("Velmora"), "ostraservice"),
              (std::vector<std::string>{
                  "*E|HLXLog::logWindowsError: 5 (0x5) Access is denied.", "",
                  "*E|HLXLog::logWindowsError: 2 (0x2) The system cannot find the file specified.", "",
                  " I|***  LOGGING ENDED  ***"}));
}

TEST(HLXNamespace, PathsAndKeysCarryTheNamespaceUnlessItIsADefault) {
    struct Case {
        std::string ns;
        std::string path, key, key32, name;
    };
    // "hlx", "default" and the empty name add nothing to a path or key; other names add NS and the
    // name. The match is on the whole name, so "yp_default" is not taken for a default.
    const Case cases[] = {
        {"", "/base/leaf", "Software\\Corvalt\\Velmora", "Software\\Wow6432Node\\Corvalt\\Velmora", "fallback"},
        {"hlx", "/base/leaf", "Software\\Corvalt\\Velmora", "Software\\Wow6432Node\\Corvalt\\Velmora", "hlx"},
        {"default", "/base/leaf", "Software\\Corvalt\\Velmora", "Software\\Wow6432Node\\Corvalt\\Velmora", "default"},
        {"test", "/base/NS/test/leaf", "Software\\Corvalt\\NS\\test\\Velmora",
         "Software\\Wow6432Node\\Corvalt\\NS\\test\\Velmora", "test"},
        {"yp_default", "/base/NS/yp_default/leaf", "Software\\Corvalt\\NS\\yp_default\\Velmora",
         "Software\\Wow6432Node\\Corvalt\\NS\\yp_default\\Velmora", "yp_default"},
    };
    // The instance is shared by the whole process, which is why the test puts the name back to
    // empty at its end.
    HLXNamespace& ns = HLXNamespace::instance();
    for (const Case& c : cases) {
        ns.setName(c.ns);
        // The fallback is returned just for the empty name; "hlx" and "default" come back as
        // themselves although paths leave them out.
        EXPECT_EQ(ns.name("fallback"), c.name);
        EXPECT_EQ(ns.pathWithNamespace("/base", "leaf"), c.path) << c.ns;
        EXPECT_EQ(ns.registryKeyPath("Corvalt", "Velmora", false), c.key) << c.ns;
        EXPECT_EQ(ns.registryKeyPath("Corvalt", "Velmora", true), c.key32) << c.ns;
        // An empty base, leaf or company gives an empty result whatever the namespace is, not a
        // partial path.
        EXPECT_EQ(ns.pathWithNamespace("", "leaf"), "");
        EXPECT_EQ(ns.pathWithNamespace("/base", ""), "");
        EXPECT_EQ(ns.registryKeyPath("", "Velmora", false), "");
    }
    ns.setName("test");
    // An empty product is accepted, unlike an empty company: the key simply ends at the namespace.
    EXPECT_EQ(ns.registryKeyPath("Corvalt", "", false), "Software\\Corvalt\\NS\\test");
    ns.setName("");
}
