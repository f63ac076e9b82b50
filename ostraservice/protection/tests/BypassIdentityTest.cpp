// Bypass application identity: application ids checked against the real path tools (realpath
// and iconv), package family names and app-container SIDs, and the filter-key record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "ostraservice/protection/AppBypassFilter.h"
#include "ostraservice/protection/HLXWfpAppNameHelpers.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Warning lines logged while it lives.
class WarningCapture {
public:
    // The callback keeps a pointer to this object, so it must stay at the same address for as long
    // as lines may be logged.
    WarningCapture() {
        jv::logging::setLogCallback([this](JV::LogLevel level, const std::string& message) {
            if (level == JV::LogLevel::Warning) lines.push_back(message);
        });
    }
    // Without this the next warning would be appended to a vector that no longer exists.
    ~WarningCapture() { jv::logging::setLogCallback(nullptr); }
    // Matches any part of a line, so a test needs to name just the fixed words of a message. Lines
    // pile up for the whole life of the capture, so a hit may come from any call made since it was
    // built.
    bool contains(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// mkdtemp overwrites the six X characters in place, hence the writable string and not a literal.
// JV_STATE_ROOT must be set, since the result of getenv goes straight into a std::string.
std::string makeFolder() {
    std::string pattern = std::string(std::getenv("JV_STATE_ROOT")) + "/appidXXXXXX";
    return ::mkdtemp(pattern.data());
}

// A program: only files this process may run have an application id.
void touch(const std::string& path) {
    // The stream is a temporary, closed at the end of this statement, so the content is written
    // out before the mode changes.
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0755);
}

// Keeps a path with a space, such as "Bin Dir", in one shell word. The text itself must hold no
// single quote, which would end the quoting early.
std::string shellQuote(const std::string& text) { return "'" + text + "'"; }

// What the tools say the id must be: the lower-cased final path in UTF-16LE and a zero unit.
std::string expectedBlob(const std::string& path) {
    // realpath -z ends its output with a zero byte instead of a newline, and the first tr drops
    // it, so iconv sees the path alone. Naming UTF-16LE keeps iconv from writing a byte order
    // mark. For "/A" the pipe gives 2f 00 61 00.
    const auto r = jvtest::runCommand("realpath -z " + shellQuote(path) +
                                      " | tr -d '\\0' | tr '[:upper:]' '[:lower:]' | iconv -f UTF-8 -t UTF-16LE");
    EXPECT_EQ(0, r.exitCode);
    // Two zero bytes make one UTF-16 unit. They are built by count because a literal would end at
    // its first zero; "/A" comes to six bytes in all.
    return r.output + std::string(2, '\0');
}

// The length has to come from the blob: ASCII text in UTF-16 has a zero in every second byte, so
// reading it as a C string would stop after one character.
std::string blobBytes(const AppIdBlob& id) {
    return std::string(reinterpret_cast<const char*>(id.blob()->data), id.blob()->size);
}

TEST(BypassIdentity, AppIdIsTheLowerCasedFinalPathWithTerminator) {
    const std::string dir = makeFolder();
    // The space and the mixed case are deliberate test input: the id must keep the one and fold
    // the other.
    ASSERT_EQ(0, ::mkdir((dir + "/Bin Dir").c_str(), 0755));
    const std::string target = dir + "/Bin Dir/MyApp.EXE";
    touch(target);
    ASSERT_EQ(0, ::symlink(target.c_str(), (dir + "/link").c_str()));
    // A relative target is resolved against the folder that holds the link, so this covers a
    // second kind of link besides the absolute one above.
    ASSERT_EQ(0, ::symlink("Bin Dir", (dir + "/dirlink").c_str()));

    const auto direct = getAppIdFromPath(plat::toUtf16(target));
    ASSERT_TRUE(direct);
    const std::string expected = expectedBlob(target);
    EXPECT_EQ(expected, blobBytes(*direct));
    EXPECT_EQ(expected.size(), direct->blob()->size);

    // Every spelling of the same file gives the same blob.
    for (const std::string& other : {dir + "/link", dir + "/dirlink/MyApp.EXE", dir + "/Bin Dir/../Bin Dir/MyApp.EXE"}) {
        const auto id = getAppIdFromPath(plat::toUtf16(other));
        ASSERT_TRUE(id) << other;
        EXPECT_EQ(expected, blobBytes(*id)) << other;
    }
}

TEST(BypassIdentity, PathsLongerThanTheFirstBufferAreRead) {
    std::string dir = makeFolder();
    // Adds 61 characters a round: a start of 30 goes to 91 and on to 396, and stops at 457. The
    // length is spread over folders because a single name may not exceed 255 bytes on common Linux
    // file systems.
    while (dir.size() < 400) {
        dir += "/" + std::string(60, 'D');
        ASSERT_EQ(0, ::mkdir(dir.c_str(), 0755));
    }
    const std::string file = dir + "/App";
    touch(file);
    WarningCapture warnings;
    const auto id = getAppIdFromPath(plat::toUtf16(file));
    ASSERT_TRUE(id);
    EXPECT_EQ(expectedBlob(file), blobBytes(*id));
    // Shows that the first buffer really was too small. Without this check a larger first buffer
    // would let the test pass without the second read being exercised.
    EXPECT_TRUE(warnings.contains("Failed to get final path to buffer, required size:"));
}

TEST(BypassIdentity, NoFileNoAppId) {
    WarningCapture warnings;
    EXPECT_EQ(nullptr, getAppIdFromPath(u"/nonexistent/dir/app"));
    EXPECT_EQ(nullptr, getAppIdFromPath(u""));
    // Both calls above log into the same capture, so a warning from either one satisfies this
    // check.
    EXPECT_TRUE(warnings.contains("Failed to get nt path, cannot open file handle, err:2"));
}

// Only a regular file that may be run gets an id; a FIFO (which a plain open would wait on
// until someone writes), a device or a folder is refused at once with the open error.
TEST(BypassIdentity, OnlyARunnableRegularFileHasAnAppId) {
    const std::string dir = makeFolder();
    const std::string fifo = dir + "/fifo";
    // The execute bits are set so that the FIFO is refused for its type and not for its mode.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0755));
    const std::string plain = dir + "/plain";
    // The counterpart to the program below: also a regular file, but mode 0644 leaves it without
    // an execute bit.
    std::ofstream(plain) << "data";
    ::chmod(plain.c_str(), 0644);
    const std::string program = dir + "/program";
    touch(program);
    const struct {
        std::string path;
        bool hasId;
    } rows[] = {{fifo, false}, {dir, false}, {"/dev/null", false}, {"/dev/zero", false}, {plain, false},
                {program, true}};
    for (const auto& row : rows) {
        // New for each row, so a warning from the previous row cannot count. It is declared before
        // the future, whose destructor waits for the lookup thread, so the capture outlives
        // whatever that thread logs.
        WarningCapture warnings;
        // Runs on a thread of its own so that an open that blocks shows up as a timeout instead of
        // stopping the whole test program.
        auto lookup = std::async(std::launch::async, [&] { return getAppIdFromPath(plat::toUtf16(row.path)); });
        if (lookup.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let the waiting open go before failing, so the test ends.
            std::ofstream release(fifo);
            ADD_FAILURE() << row.path << ": the lookup waits";
            continue;
        }
        EXPECT_EQ(row.hasId, lookup.get() != nullptr) << row.path;
        // Checks both directions: a refused row must log the open error, and the program must not.
        EXPECT_EQ(!row.hasId, warnings.contains("Failed to get nt path, cannot open file handle, err:5")) << row.path;
    }
}

TEST(BypassIdentity, FamilyNameFromFullName) {
    struct Case {
        std::u16string full;
        std::u16string family;
        // Null where the conversion succeeds; such rows make no claim about warnings.
        const char* warning;
    };
    // The family name is the first and the last of the five parts between underscores. The
    // split.scale-100 row has its fourth part filled and keeps just App and abcdefghjkmnp, while
    // the calculator row has that part empty. "A_1_x64__" also has five parts, but the last is
    // empty, so it is refused.
    const std::vector<Case> cases = {
        {u"Microsoft.WindowsCalculator_10.2103.8.0_x64__8wekyb3d8bbwe", u"Microsoft.WindowsCalculator_8wekyb3d8bbwe",
         nullptr},
        {u"App_1.0.0.0_neutral_split.scale-100_abcdefghjkmnp", u"App_abcdefghjkmnp", nullptr},
        {u"NotAFullName", u"", "PackageFamilyNameFromFullName failed, err:87"},
        {u"A_1_x64__", u"", "PackageFamilyNameFromFullName failed, err:87"},
        {u"", u"", "PackageFamilyNameFromFullName failed, err:87"},
    };
    for (const auto& c : cases) {
        WarningCapture warnings;
        EXPECT_EQ(c.family, convertFullNameToFamilyName(c.full)) << plat::toUtf8(c.full);
        if (c.warning) {
            EXPECT_TRUE(warnings.contains(c.warning)) << plat::toUtf8(c.full);
        }
    }
}

TEST(BypassIdentity, ContainerSidIsFixedPerFamily) {
    // Builds a new filter on each call, so equal results cannot come from a value kept in one
    // object. A missing SID becomes an empty string, which the refused identifiers below are
    // compared with.
    auto sidOf = [](const std::string& ipc) {
        auto filter = AppBypassFilter::create(HLXBypassAppInfo::createFromIpcFormattedIdentifier(ipc));
        auto sid = filter->getSidOfContainerApp();
        return sid ? plat::toUtf8(sid->text()) : std::string();
    };
    // This and the next identifier differ in version and architecture but share the family
    // Vendor.App_pub1234567890. The third changes the package name and so the family.
    const std::string a1 = sidOf("t2_Vendor.App_1.0.0.0_x64__pub1234567890");
    const std::string a2 = sidOf("t2_Vendor.App_2.5.0.0_arm64__pub1234567890");
    const std::string b = sidOf("t2_Vendor.Other_1.0.0.0_x64__pub1234567890");
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1, b);
    // S-1-15-2 and seven 32-bit sub-authorities.
    const auto parts = jvtest::runCommand("echo '" + a1 + "' | awk -F- '{print NF}'");
    // Splitting at the dashes gives S, 1, 15 and 2 plus the seven sub-authorities, so eleven
    // fields; awk adds the newline.
    EXPECT_EQ("11\n", parts.output) << a1;
    // rfind from position 0 can match at the very start only, which makes it a prefix test.
    EXPECT_EQ(0u, a1.rfind("S-1-15-2-", 0)) << a1;

    WarningCapture warnings;
    // Three ways to have no SID, told apart by their warnings: a desktop path, a container prefix
    // with nothing after it, and a name that is not a full package name.
    EXPECT_EQ("", sidOf("t1_/usr/bin/app"));
    EXPECT_TRUE(warnings.contains("Not container app"));
    EXPECT_EQ("", sidOf("t2_"));
    EXPECT_TRUE(warnings.contains("No valid app info"));
    EXPECT_EQ("", sidOf("t2_BadName"));
    EXPECT_TRUE(warnings.contains("Failed to get package family name"));
}

TEST(BypassIdentity, FilterKeysAreDistinctAndIpv6KeysMarkedWhenAsked) {
    const auto desktop = AppBypassFilter::create(HLXBypassAppInfo::createFromIpcFormattedIdentifier("t1_/bin/a"));
    // The same identifier as the first filter on purpose: the differing keys checked below
    // therefore cannot be derived from the path.
    const auto other = AppBypassFilter::create(HLXBypassAppInfo::createFromIpcFormattedIdentifier("t1_/bin/a"));
    EXPECT_TRUE(desktop->isDesktopApp());
    EXPECT_FALSE(desktop->isContainerApp());
    EXPECT_EQ(u"/bin/a", desktop->getIdentifier());
    // Has to come before the key getters below, because asking for a key is what turns its flag
    // on.
    EXPECT_FALSE(desktop->isIpv6FilterUsed());
    EXPECT_FALSE(desktop->isIpv6BlockFilterUsed());
    const plat::GUID v6 = desktop->getIpv6FilterKey();
    EXPECT_TRUE(desktop->isIpv6FilterUsed());
    // The two flags are independent: taking the IPv6 key must leave the block flag off.
    EXPECT_FALSE(desktop->isIpv6BlockFilterUsed());
    const plat::GUID block = desktop->getIpv6BlockFilterKey();
    EXPECT_TRUE(desktop->isIpv6BlockFilterUsed());
    EXPECT_TRUE(desktop->getFilterKey() != v6 && v6 != block && desktop->getFilterKey() != block);
    EXPECT_TRUE(desktop->getFilterKey() != other->getFilterKey());

    // A prefix without a path still yields a filter object, but one that is not a desktop app and
    // has an empty identifier.
    const auto invalid = AppBypassFilter::create(HLXBypassAppInfo::createFromIpcFormattedIdentifier("t1_"));
    EXPECT_FALSE(invalid->isDesktopApp());
    EXPECT_EQ(u"", invalid->getIdentifier());
    // Null app info is accepted too, and the result can be asked questions like any other filter.
    const auto none = AppBypassFilter::create(nullptr);
    EXPECT_FALSE(none->isDesktopApp() || none->isContainerApp());
}

}  // namespace
