// The device block: the salted device id against sha1sum, memory rounding through the
// sysinfo seam, the consent-only members and probes, time zone, language and the machine
// facts checked against the system's own tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "BRX_Datapipeline/DeviceInfo.h"
#include "BRX_Datapipeline/tests/DpTestSupport.h"
#include "platform/Registry.h"

using Datapipeline::DeviceInfo;
using Datapipeline::Json;

namespace {

// Overrides one environment variable for the length of a scope. Both ends call tzset(), because
// the C library caches the zone it derived from TZ and would otherwise go on using the previous
// one.
class ScopedEnv {
public:
    // A null value means the variable is unset for the scope, which the language cases use. The
    // old value is copied before setenv runs, as the pointer from getenv may no longer be valid
    // after the environment changes.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
        ::tzset();
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
        ::tzset();
    }

private:
    // Held as a bare pointer and used again in the destructor, so the name has to outlive the
    // object; the tests pass string literals.
    const char* name_;
    // Empty when the variable did not exist before. That keeps "was unset" apart from "was set to
    // an empty text", and the destructor unsets or sets accordingly.
    std::optional<std::string> old_;
};

// Writes a string value into the 64-bit view, creating the key first. The ASSERT macros return
// from this helper alone, so after a failure the calling test still carries on with its next line.
void setMachineString(const char16_t* key, const char16_t* name, const std::u16string& value) {
    Win32Registry registry;
    registry.setAccessFlags(plat::KEY_WOW64_64KEY);
    ASSERT_TRUE(registry.createKeyPath(std::u16string(key)));
    ASSERT_TRUE(registry.setString(std::u16string(key), std::u16string(name), value));
}

void deleteMachineValue(const char16_t* key, const char16_t* name) {
    Win32Registry registry;
    registry.setAccessFlags(plat::KEY_WOW64_64KEY);
    // The result is ignored on purpose of cleanup: the tests check the effect through DeviceInfo
    // rather than through this call.
    registry.deleteValue(std::u16string(key), std::u16string(name));
}

// Gives the expected input for the machine-based id. The read result is not looked at here; the
// first test asserts that the text is non-empty before it builds an expectation on it.
std::string machineGuid() {
    Win32Registry registry;
    registry.setAccessFlags(plat::KEY_WOW64_64KEY);
    std::string value;
    registry.getString(std::string("SOFTWARE\\Microsoft\\Cryptography"), std::string("MachineGuid"), value);
    return value;
}

// sha1sum of the UTF-16LE form of `text` + the salt, computed by iconv and sha1sum.
std::string referenceId(const std::string& text) {
    // printf '%s' adds no newline, so the digest covers exactly the text and the salt. The quoting
    // keeps the shell from interpreting characters of the text.
    const auto result = jvtest::runCommand("printf '%s' " + dptest::quoted(text + "Morv_Tavel_Kestin_Wup") +
                                           " | iconv -f utf-8 -t utf-16le | sha1sum");
    // sha1sum prints 40 hex digits followed by the input's name; the cut keeps the digest.
    return result.output.substr(0, 40);
}

// Gives a device block ready for use, reading the same registry view that the helpers above write.
// It uses EXPECT because an ASSERT cannot stand in a function that returns a value.
DeviceInfo initialized() {
    DeviceInfo info;
    info.registry().setAccessFlags(plat::KEY_WOW64_64KEY);
    EXPECT_TRUE(info.Initialize());
    return info;
}

}  // namespace

// One DeviceInfo is initialized once and then queried while the registry changes beneath it. The
// changing expectations therefore also require the id to be read afresh at every call; an id
// cached by Initialize would fail from the second step on.
TEST(DeviceInfo, DeviceIdIsSaltedSha1OfDeviceGuidElseMachineGuid) {
    dptest::LibraryLog log;
    const std::string machine = machineGuid();
    ASSERT_FALSE(machine.empty());
    DeviceInfo info;
    info.registry().setAccessFlags(plat::KEY_WOW64_64KEY);
    ASSERT_TRUE(info.Initialize());

    // Only the seeded MachineGuid.
    EXPECT_EQ(info.ToJson(false)["device_id"], referenceId(machine));
    // DeviceGuid wins over MachineGuid.
    setMachineString(u"SOFTWARE\\Corvalt\\Datapipeline", u"DeviceGuid", u"ABC");
    EXPECT_EQ(info.GetHashedDeviceId(), referenceId("ABC"));
    EXPECT_EQ(info.ToJson(false)["device_id"], referenceId("ABC"));
    // Non-ASCII text hashes as UTF-16 too.
    setMachineString(u"SOFTWARE\\Corvalt\\Datapipeline", u"DeviceGuid", u"Gr\u00fc\u00dfe-\u6771");
    // The expected text is the UTF-8 form of the same characters. The literal is split before the
    // "e" because a hex escape takes in every hex digit that follows, so \x9f and e would merge
    // into one escape.
    EXPECT_EQ(info.GetHashedDeviceId(), referenceId("Gr\xc3\xbc\xc3\x9f" "e-\xe6\x9d\xb1"));
    // This has to come before the deletions below: the log accumulates over the test, and the last
    // step provokes this very warning.
    EXPECT_FALSE(log.contains("Failed to read device id"));

    // Neither value: "failed" and a warning.
    deleteMachineValue(u"SOFTWARE\\Corvalt\\Datapipeline", u"DeviceGuid");
    deleteMachineValue(u"SOFTWARE\\Microsoft\\Cryptography", u"MachineGuid");
    EXPECT_EQ(info.ToJson(false)["device_id"], "failed");
    EXPECT_NE(log.text().find(".W: DeviceInfo::GetDeviceId: Failed to read device id : "), std::string::npos)
        << log.text();
}

// Covers two ways in which a DeviceGuid exists and is still passed over: the wrong value type, and
// the wrong registry view. In both, the id must equal the one derived from the MachineGuid.
TEST(DeviceInfo, DeviceIdReadsOnlyStringsOfThe64BitView) {
    Win32Registry registry;
    registry.setAccessFlags(plat::KEY_WOW64_64KEY);
    ASSERT_TRUE(registry.createKeyPath(std::u16string(u"SOFTWARE\\Corvalt\\Datapipeline")));
    // A DWORD DeviceGuid does not count; the MachineGuid is taken.
    ASSERT_TRUE(registry.setDword(std::u16string(u"SOFTWARE\\Corvalt\\Datapipeline"), std::u16string(u"DeviceGuid"), 7));
    DeviceInfo info = initialized();
    EXPECT_EQ(info.GetHashedDeviceId(), referenceId(machineGuid()));
    // A DeviceGuid in the 32-bit view only is not seen by the 64-bit reader.
    Win32Registry view32;
    // A second registry object is needed because the view is a setting of the object. The reader
    // and `registry` stay on the 64-bit view.
    view32.setAccessFlags(plat::KEY_WOW64_32KEY);
    ASSERT_TRUE(view32.createKeyPath(std::u16string(u"SOFTWARE\\Corvalt\\Datapipeline")));
    ASSERT_TRUE(view32.setString(std::u16string(u"SOFTWARE\\Corvalt\\Datapipeline"), std::u16string(u"DeviceGuid"),
                                 std::u16string(u"XYZ")));
    // Takes away the DWORD from the first half, so that the 32-bit string is the one DeviceGuid
    // left. Otherwise the fallback could still be explained by the wrong type.
    registry.deleteValue(std::u16string(u"SOFTWARE\\Corvalt\\Datapipeline"), std::u16string(u"DeviceGuid"));
    EXPECT_EQ(info.GetHashedDeviceId(), referenceId(machineGuid()));
}

namespace {
// The fake's input lives in globals because the hook receives a plain function, which has no place
// for captured state.
uint64_t g_fakeTotalBytes = 0;
unsigned g_fakeUnit = 1;
int fakeSysinfo(struct sysinfo* info) {
    *info = {};
    // Memory is reported as a count of units, as sysinfo does. For 8193 MiB in units of 4096 bytes
    // this is 8193 * 256 = 2097408, and a reader that forgot to multiply by mem_unit would get
    // about 2 MiB.
    info->totalram = static_cast<unsigned long>(g_fakeTotalBytes / g_fakeUnit);
    info->mem_unit = g_fakeUnit;
    return 0;
}
// Fails in the manner of the system call: -1 with errno set, and the structure left unfilled.
int failingSysinfo(struct sysinfo*) {
    errno = EFAULT;
    return -1;
}
}  // namespace

// The rule is to drop the fraction first and then round up to four. 8191.5 MiB becomes 8191, whose
// remainder is 3, so 1 is added for 8192; 8193 has remainder 1 and grows by 3 to 8196. An exact
// multiple and zero stay as they are.
TEST(DeviceInfo, MemoryIsMiBRoundedUpToMultipleOfFour) {
    struct Case {
        uint64_t bytes;
        unsigned unit;
        uint32_t mib;
    } cases[] = {
        {8191ull * 1048576 + 524288, 1, 8192},  // 8191.5 MiB
        {8192ull * 1048576, 1, 8192},
        {8189ull * 1048576, 1, 8192},
        {8193ull * 1048576, 4096, 8196},
        {4ull * 1048576 - 1, 1, 4},  // 3.99 MiB: 3 whole MiB, rounded up
        {0, 1, 0},
        {64ull * 1024 * 1048576, 1, 65536},  // 64 GiB
    };
    DeviceInfo info = initialized();
    for (const Case& c : cases) {
        g_fakeTotalBytes = c.bytes;
        g_fakeUnit = c.unit;
        plat::testhooks::setSysinfo(fakeSysinfo);
        EXPECT_EQ(info.GetMemory(), c.mib) << c.bytes;
        // Asked with consent, since the memory member is absent from the block without it.
        EXPECT_EQ(info.ToJson(true)["memory"], c.mib) << c.bytes;
    }
    {
        dptest::LibraryLog log;
        // A failed query gives 0 and a warning rather than an error. The log is opened in this
        // inner block so that it is closed again before the hook is removed.
        plat::testhooks::setSysinfo(failingSysinfo);
        EXPECT_EQ(info.GetMemory(), 0u);
        EXPECT_TRUE(log.contains(".W: DeviceInfo::GetMemory: Failed to get memory : "));
    }
    // The hook is global to the process. Without this reset the comparison below, and later tests,
    // would still meet the failing fake.
    plat::testhooks::setSysinfo(nullptr);
    // The real machine: what /proc/meminfo says, in whole MiB rounded up to 4.
    const auto meminfo = jvtest::runCommand("awk '/^MemTotal:/ {print $2}' /proc/meminfo");
    const uint64_t kib = std::stoull(meminfo.output);
    uint32_t expected = static_cast<uint32_t>(kib / 1024);
    // The same rounding worked out independently: 15998 has remainder 2, so 2 is added and 16000
    // results.
    if (expected % 4) expected += 4 - expected % 4;
    EXPECT_EQ(info.GetMemory(), expected);
}

namespace {
// Counts the probes that need consent.
class ProbeCounting : public DeviceInfo {
public:
    std::string GetManufacturer() override {
        ++probes;
        return "Maker";
    }
    // The empty product name is deliberate: it lets the test see that such a member is dropped
    // from the block.
    std::string GetSystemProductName() override {
        ++probes;
        return "";
    }
    bool IsVirtualMachine() override {
        ++probes;
        return true;
    }
    // A single total for the three overrides. ToJson reaches them through virtual dispatch, so the
    // count shows what building the block really asked for.
    int probes = 0;
};

// Keeps the order of iteration, so comparing with a list checks the order of the keys as well as
// which ones exist.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}
}  // namespace

TEST(DeviceInfo, ConsentDecidesTheMembersAndTheProbes) {
    ProbeCounting info;
    info.registry().setAccessFlags(plat::KEY_WOW64_64KEY);
    ASSERT_TRUE(info.Initialize());

    const Json without = info.ToJson(false);
    EXPECT_EQ(keysOf(without), (std::vector<std::string>{"architecture", "device_id", "device_type", "language",
                                                          "operating_system"}));
    // Leaving the members out of the result is not enough: without consent the probes must not
    // even run.
    EXPECT_EQ(info.probes, 0);

    const Json with = info.ToJson(true);
    EXPECT_EQ(keysOf(with), (std::vector<std::string>{"architecture", "device_id", "device_type", "display_resolution",
                                                       "info", "language", "manufacturer", "memory",
                                                       "operating_system", "timezone", "timezone_offset"}));
    // Three in total means that each override ran once for the one block built with consent.
    EXPECT_EQ(info.probes, 3);
    EXPECT_EQ(with["manufacturer"], "Maker");  // the empty model is left out
    EXPECT_EQ(with["info"]["virtual_machine"], true);
    EXPECT_EQ(with["info"]["platform"]["system"], "win32");
    EXPECT_EQ(with["operating_system"]["kind"], "windows");
}

TEST(DeviceInfo, VersionTextsComeFromTheOsVersion) {
    plat::OsVersionInfo version;
    version.major = 6;
    version.minor = 3;
    version.build = 9600;
    version.servicePackMajor = 2;
    // Both the fake version and the product name are in place before Initialize, so it does not
    // matter which later step reads them.
    plat::testhooks::setOsVersion(version);
    setMachineString(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName", u"Windows 8.1 Pro");
    DeviceInfo info = initialized();
    const Json block = info.ToJson(true);
    // The block is already built, so the hook can go before the checks, and a failing check cannot
    // leave the fake version behind.
    plat::testhooks::setOsVersion(std::nullopt);
    EXPECT_EQ(block["operating_system"]["version"], "6.3.9600 Service Pack 2");
    EXPECT_EQ(block["operating_system"]["name"], "Windows 8.1 Pro");
    // The platform version ends in the service pack, not the build: 6.3.2 is major 6, minor 3 and
    // service pack 2, while the text above carries 9600 as well.
    EXPECT_EQ(block["info"]["platform"]["version"], "6.3.2");
    EXPECT_EQ(block["device_type"], "desktop");
}

TEST(DeviceInfo, MissingProductNameIsEmptyWithAWarning) {
    dptest::LibraryLog log;
    // The registry seeds the system's name on first use: take it away.
    deleteMachineValue(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName");
    DeviceInfo info = initialized();
    EXPECT_EQ(info.ToJson(false)["operating_system"]["name"], "");
    EXPECT_TRUE(log.contains(".W: DeviceInfo::GetOsName: Failed to get product name : "));
}

// POSIX TZ texts count hours west of Greenwich, while the result counts minutes east. IST-5:30
// therefore gives +330 and EST5 gives -300. Daylight time defaults to one hour ahead of standard
// time, which takes XST-1 from 60 to 120; AAA3BBB2 names its own, -120 in place of -180.
TEST(DeviceInfo, TimeZoneNameAndOffsetFollowDaylightSaving) {
    struct Case {
        const char* tz;
        const char* name;
        int offset;
    } cases[] = {
        {"UTC0", "UTC", 0},
        {"IST-5:30", "IST", 330},
        {"EST5", "EST", -300},
        // Daylight saving all year round: the daylight name and bias.
        {"XST-1XDT,J1/0,J365/25", "XDT", 120},
        {"AAA3BBB2,J1/0,J365/25", "BBB", -120},
        // A daylight rule that never applies in December... or in June: standard time.
        {"CST6CDT,J2/0,J3/0", "CST", -360},
    };
    for (const Case& c : cases) {
        // Set before the DeviceInfo exists and restored at the end of each round, so no case sees
        // the zone of another.
        ScopedEnv tz("TZ", c.tz);
        DeviceInfo info = initialized();
        EXPECT_EQ(info.GetTimezone(), c.name) << c.tz;
        EXPECT_EQ(info.GetTimezoneOffset(), c.offset) << c.tz;
    }
}

// The underscore turns into a hyphen, and a codeset such as .UTF-8 or a modifier such as @latin is
// cut off. "C" and an unset variable both fall back to en-US.
TEST(DeviceInfo, LanguageFromLang) {
    struct Case {
        const char* lang;
        const char* text;
    } cases[] = {
        {"de_AT.UTF-8", "de-AT"}, {"pt_BR", "pt-BR"}, {"fr", "fr"}, {"sr_RS@latin", "sr-RS"},
        {"C", "en-US"},           {nullptr, "en-US"},
    };
    DeviceInfo info = initialized();
    for (const Case& c : cases) {
        // The DeviceInfo was initialized before the loop, so LANG has to be read at each
        // GetLanguage call.
        ScopedEnv lang("LANG", c.lang);
        // The message replaces a null pointer with a text, because streaming a null char pointer
        // is undefined.
        EXPECT_EQ(info.GetLanguage(), c.text) << (c.lang ? c.lang : "(unset)");
    }
}

TEST(DeviceInfo, MachineFactsMatchTheSystemsTools) {
    DeviceInfo info = initialized();
    const std::string machine = jvtest::runCommand("uname -m").output;
    // The command output keeps its newline, so the compared texts carry one too. Machine names
    // other than these two map to "unknown".
    EXPECT_EQ(info.GetArchitecture(), machine == "x86_64\n" ? "amd64" : (machine == "i686\n" ? "x86" : "unknown"));
    EXPECT_EQ(std::to_string(info.GetCoreCount()) + "\n", jvtest::runCommand("getconf _NPROCESSORS_ONLN").output);
    // The hypervisor flag as the kernel reports it in /proc/cpuinfo.
    const bool hypervisor = jvtest::runCommand("grep -qw hypervisor /proc/cpuinfo").exitCode == 0;
    const bool vbox = ::access("/dev/vboxguest", R_OK) == 0;
    // Either sign is enough: the processor flag, or a readable VirtualBox guest device.
    EXPECT_EQ(info.IsVirtualMachine(), hypervisor || vbox);
    // Maker and model as /sys/class/dmi/id holds them, when it does.
    const auto vendor = jvtest::runCommand("cat /sys/class/dmi/id/sys_vendor 2>/dev/null");
    // Where the file is absent or unreadable, cat fails and the maker is not compared.
    if (vendor.exitCode == 0) {
        std::string text = vendor.output;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        EXPECT_EQ(info.GetManufacturer(), text);
    }
}

TEST(DeviceInfo, DisplayIsZeroWithoutAnXServer) {
    ScopedEnv display("DISPLAY", ":987");  // nobody listens there
    DeviceInfo info = initialized();
    const Json block = info.ToJson(true);
    // Both members stay in the block with the value 0, so a consumer finds the same shape with or
    // without a display.
    EXPECT_EQ(block["display_resolution"], (Json{{"height", 0}, {"width", 0}}));
}

TEST(DeviceInfo, WithoutInitializeTheBlockIsNull) {
    dptest::LibraryLog log;
    DeviceInfo info;
    EXPECT_TRUE(info.ToJson(true).is_null());
    EXPECT_TRUE(log.contains("*E: DeviceInfo::ToJson: Initialize not called"));
}

// Run as a child process by DisplayIsTheXScreenSize below; the DISABLED_ prefix keeps it out of an
// ordinary run. The parent greps for the start of the printed line, so the two must change
// together.
TEST(DeviceInfoChild, DISABLED_PrintDisplay) {
    DeviceInfo info = initialized();
    const Json block = info.ToJson(true);
    std::printf("display=%dx%d\n", block["display_resolution"]["width"].get<int>(),
                block["display_resolution"]["height"].get<int>());
}

TEST(DeviceInfo, DisplayIsTheXScreenSize) {
    // A real X server (Xvfb) with a screen of an unusual size; the runner waits until it is up.
    const auto result = jvtest::runCommand("sh " JV_SOURCE_DIR "/cmake/gui-test-run.sh --server-args '-screen 0 1234x567x24' -- " +
                                           jvtest::childTestCommand("DeviceInfoChild.DISABLED_PrintDisplay") +
                                           " 2>/dev/null | grep '^display='");
    EXPECT_EQ(result.output, "display=1234x567\n");
}
