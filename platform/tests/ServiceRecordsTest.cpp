// Registered services: the records CreateServiceW and the config calls keep, the unit of an
// automatic-start service, and svcctl's sc commands against a real service host process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "platform/KnownFolders.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/Sessions.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/service/DriverServices.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/ServiceUnit.h"
#include "platform/testsupport/DiskRoom.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/ThreadTmpfs.h"

namespace {

using plat::BYTE;
using plat::DWORD;

// The build passes these paths in as macros. The tests run the programs as separate processes, so
// what those report comes from stored state and not from this process's memory.
const std::string kSvcctl = JV_TEST_SVCCTL;
const std::string kJvreg = JV_TEST_JVREG;
const std::string kServiceProgram = JV_TEST_SERVICE_PROGRAM;

// Opens the manager for the length of a test and closes it however the test ends, also when an
// ASSERT returns early. It is passed by reference, because a copy would close the same handle a
// second time.
struct Manager {
    plat::SC_HANDLE handle = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    ~Manager() { plat::CloseServiceHandle(handle); }
};

// Leaves out the display name, account, password, load group and dependencies, so the tests see
// the defaults: for "Rec" the display name becomes "Rec" and the account LocalSystem. Returns null
// with the last error set when the create is refused; otherwise the caller closes the handle.
plat::SC_HANDLE create(const Manager& m, const char16_t* name, const std::u16string& path, DWORD start) {
    return plat::CreateServiceW(m.handle, name, nullptr, plat::SERVICE_ALL_ACCESS, plat::SERVICE_WIN32_OWN_PROCESS,
                                start, plat::SERVICE_ERROR_IGNORE, path.c_str(), nullptr, nullptr, nullptr, nullptr,
                                nullptr);
}

// Reads the registry through another process, so it shows what was stored and not what this
// process may hold. The single quotes keep the shell from touching the backslashes, and error
// output is joined in so that a failed dump shows up in the assertion's text.
std::string dump(const std::string& key) {
    return jvtest::runCommand(kJvreg + " dump '" + key + "' 2>&1").output;
}

// The installer's restart rules: restart after 10 s twice, then nothing; reset after an hour.
bool setRestartRules(plat::SC_HANDLE service) {
    plat::SC_ACTION actions[] = {{plat::SC_ACTION_RESTART, 10000}, {plat::SC_ACTION_RESTART, 10000},
                                 {plat::SC_ACTION_NONE, 0}};
    // The reset period is in seconds and the delays are in milliseconds: the unit written from
    // these rules has RestartSec=10 for 10000 and StartLimitIntervalSec=3600 for 3600.
    plat::SERVICE_FAILURE_ACTIONSW info{3600, nullptr, nullptr, 3, actions};
    return plat::ChangeServiceConfig2W(service, plat::SERVICE_CONFIG_FAILURE_ACTIONS, &info) != 0;
}

TEST(ServiceRecords, CreateChangeAndQueryKeepWindowsForms) {
    Manager m;
    plat::SC_HANDLE service = create(m, u"Rec", u"\"/opt/x y/svc\" --run", plat::SERVICE_DEMAND_START);
    ASSERT_NE(service, nullptr) << plat::GetLastError();
    ASSERT_TRUE(setRestartRules(service));
    const std::string values = dump("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Rec");
    // The dump prints a DWORD as eight hex digits, so SERVICE_WIN32_OWN_PROCESS shows as 00000010,
    // demand start as 3 and the ignored error control as 0.
    EXPECT_NE(values.find("\"Type\"=dword:00000010"), std::string::npos) << values;
    EXPECT_NE(values.find("\"Start\"=dword:00000003"), std::string::npos) << values;
    EXPECT_NE(values.find("\"ErrorControl\"=dword:00000000"), std::string::npos) << values;
    EXPECT_NE(values.find("\"ObjectName\"=sz:\"LocalSystem\""), std::string::npos) << values;
    EXPECT_NE(values.find("\"DisplayName\"=sz:\"Rec\""), std::string::npos) << values;
    EXPECT_NE(values.find("\"ImagePath\"=expand_sz:"), std::string::npos) << values;
    // reset 3600, two empty pointer slots, 3 actions at offset 20, then type/delay pairs.
    EXPECT_NE(values.find("\"FailureActions\"=hex:10,0e,00,00,00,00,00,00,00,00,00,00,03,00,00,00,14,00,00,00,"
                          "01,00,00,00,10,27,00,00,01,00,00,00,10,27,00,00,00,00,00,00,00,00,00,00\n"),
              std::string::npos)
        << values;

    // A second create, a display name changed by hand, then an update that passes none.
    EXPECT_EQ(create(m, u"Rec", u"/bin/true", plat::SERVICE_AUTO_START), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SERVICE_EXISTS);
    // SERVICE_NO_CHANGE and null both mean that a field keeps its value, so this call touches the
    // display name alone.
    ASSERT_TRUE(plat::ChangeServiceConfigW(service, plat::SERVICE_NO_CHANGE, plat::SERVICE_NO_CHANGE,
                                           plat::SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, u"Renamed"));
    // The display name is null here, and the query further down has to find "Renamed" still in
    // place next to the new path and start type.
    ASSERT_TRUE(plat::ChangeServiceConfigW(service, plat::SERVICE_NO_CHANGE, plat::SERVICE_AUTO_START,
                                           plat::SERVICE_NO_CHANGE, u"/usr/bin/svc2", nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr));

    DWORD needed = 0;
    // Called without a buffer, the query fails but reports in needed how many bytes the answer
    // takes.
    EXPECT_FALSE(plat::QueryServiceConfigW(service, nullptr, 0, &needed));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INSUFFICIENT_BUFFER);
    // Elements of 8 bytes give the block the alignment a struct with pointers needs. The division
    // rounds up: 100 bytes become 100 / 8 + 1 = 13 elements, or 104 bytes. config points into this
    // block, so the block must outlive it.
    std::vector<std::uint64_t> block(needed / 8 + 1);
    auto* config = reinterpret_cast<plat::QUERY_SERVICE_CONFIGW*>(block.data());
    // One byte too few must still be refused. The call writes needed again, and the next line
    // passes that value as the exact size.
    EXPECT_FALSE(plat::QueryServiceConfigW(service, config, needed - 1, &needed));
    ASSERT_TRUE(plat::QueryServiceConfigW(service, config, needed, &needed));
    EXPECT_EQ(config->dwServiceType, plat::SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(config->dwStartType, plat::SERVICE_AUTO_START);
    EXPECT_EQ(config->dwErrorControl, plat::SERVICE_ERROR_IGNORE);
    EXPECT_EQ(std::u16string(config->lpBinaryPathName), u"/usr/bin/svc2");
    EXPECT_EQ(std::u16string(config->lpDisplayName), u"Renamed");
    EXPECT_EQ(std::u16string(config->lpServiceStartName), u"LocalSystem");

    // Start 2 brings the unit; a stopped service's delete takes record and unit at once.
    EXPECT_TRUE(std::ifstream(plat::serviceUnitPath("Rec")).good());
    ASSERT_TRUE(plat::DeleteService(service));
    EXPECT_FALSE(std::ifstream(plat::serviceUnitPath("Rec")).good());
    // The closing bracket ends the key's name in the dump, so a service whose name merely starts
    // with "Rec" would not match.
    EXPECT_EQ(dump("HKLM\\SYSTEM\\CurrentControlSet\\Services").find("Services\\Rec]"), std::string::npos);
    // Deleting the service does not end the handle, which is closed as usual.
    plat::CloseServiceHandle(service);
}

TEST(ServiceRecords, RefusedCallsChangeNothing) {
    Manager m;
    // These names cannot serve as one path part: "a/b" is two, "." and ".." stand for folders, and
    // the last is no name at all.
    for (const char16_t* name : {u"a/b", u".", u"..", u""}) {
        EXPECT_EQ(create(m, name, u"/bin/true", plat::SERVICE_DEMAND_START), nullptr);
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_NAME);
    }
    // The hook overrides the elevation check for this process. It has to be put back with nullopt
    // before going on, or the create of "Unsafe" below would be refused as well.
    plat::testhooks::setElevated(false);
    EXPECT_EQ(create(m, u"Low", u"/bin/true", plat::SERVICE_DEMAND_START), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    plat::testhooks::setElevated(std::nullopt);
    // Opening "Low" with elevation restored shows that the refused create left no record behind.
    EXPECT_EQ(plat::OpenServiceW(m.handle, u"Low", plat::SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SERVICE_DOES_NOT_EXIST);

    // A program others may change is not run; the record stays.
    const std::string folder = plat::statePath("open");
    ASSERT_TRUE(plat::makeDirectories(folder));
    ::chmod(folder.c_str(), 0777);
    // The program is a plain copy of /bin/true. It is the folder, which any user may write to,
    // that lets someone else swap it for another file.
    const std::string program = folder + "/svc";
    ASSERT_EQ(jvtest::runCommand("cp /bin/true '" + program + "'").exitCode, 0);
    // The create goes through; the refusal comes when the service is started, which is when the
    // program would run.
    plat::SC_HANDLE service = create(m, u"Unsafe", plat::toUtf16(program), plat::SERVICE_DEMAND_START);
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(plat::StartServiceW(service, 0, nullptr));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    EXPECT_NE(dump("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Unsafe").find("ImagePath"), std::string::npos);
    plat::SERVICE_STATUS status{};
    // The refused start left nothing running, so a stop has nothing to act on and says so.
    EXPECT_FALSE(plat::ControlService(service, plat::SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SERVICE_NOT_ACTIVE);
    plat::CloseServiceHandle(service);
}

TEST(ServiceRecords, AutomaticStartUnitIsOneSystemdAccepts) {
    // systemd-escape ends its output with a newline. The 18 characters kept are "Velmora" (7),
    // "\x20" (4) and "Service" (7).
    EXPECT_EQ(plat::systemdEscape("Velmora Service"),
              jvtest::runCommand("systemd-escape 'Velmora Service'").output.substr(0, 18));
    // Each name tries another rule of the escaping: a leading dot, "-" next to "/", a backslash,
    // and a letter that takes more than one byte in UTF-8. The expected text keeps the tool's
    // newline, so one is added to ours.
    for (const char* name : {".hidden", "a-b/c", "x\\y", "ümlaut"}) {
        const std::string expected = jvtest::runCommand(std::string("systemd-escape -- '") + name + "'").output;
        EXPECT_EQ(plat::systemdEscape(name) + "\n", expected) << name;
    }
    Manager m;
    plat::SC_HANDLE service =
        create(m, u"Velmora Service", u"\"" + plat::toUtf16(kServiceProgram) + u"\" \"Velmora Service\" 100%",
               plat::SERVICE_AUTO_START);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(setRestartRules(service));
    const std::string unit = plat::serviceUnitPath("Velmora Service");
    // The unit's file name carries the escaped service name: the space in "Velmora Service"
    // becomes \x20.
    EXPECT_EQ(unit.substr(unit.rfind('/') + 1), "Velmora\\x20Service.service");
    std::ifstream in(unit);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each line is looked for with a newline on both sides, so "RestartSec=10" cannot be met by
    // "RestartSec=100" or by a line that only ends in it.
    for (const char* line : {"Type=notify", "Restart=on-failure", "RestartSec=10", "StartLimitIntervalSec=3600",
                             "WantedBy=multi-user.target"})
        EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << text;
    // systemd starts the service without this process's environment, so the unit itself has to
    // name the state root the test uses.
    EXPECT_NE(text.find("Environment=\"JV_STATE_ROOT=" + plat::stateRoot() + "\""), std::string::npos) << text;
    // In a unit "%" begins a specifier. The argument 100% must be written as 100%%, or systemd
    // would not pass it on as it was given.
    EXPECT_NE(text.find("\"100%%\""), std::string::npos) << text;
    // The shell's exit code would be that of the echo, so the verdict of systemd-analyze is
    // printed as rc= and looked for in the text.
    const auto verify = jvtest::runCommand("systemd-analyze verify --man=no '" + unit + "' 2>&1; echo rc=$?");
    EXPECT_NE(verify.output.find("rc=0"), std::string::npos) << verify.output;
    ASSERT_TRUE(plat::DeleteService(service));
    plat::CloseServiceHandle(service);
}

TEST(ServiceRecords, SvcctlRunsTheServiceLifeCycle) {
    const std::string sc = kSvcctl + " sc ";
    // The single quotes are for the shell. The double quotes inside them stay in the stored
    // command line and keep the program's path one argument, with the service name T after it.
    ASSERT_EQ(jvtest::runCommand(sc + "create T '\"" + kServiceProgram + "\" T' start=auto").exitCode, 0);
    {
        // The inner block closes both handles before svcctl starts the service, so this process
        // holds nothing open on T during the life cycle.
        Manager m;
        plat::SC_HANDLE service = plat::OpenServiceW(m.handle, u"T", plat::SERVICE_ALL_ACCESS);
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(setRestartRules(service));
        plat::CloseServiceHandle(service);
    }
    // A user logged on before the host starts has his profile once it runs.
    ASSERT_TRUE(plat::makeDirectories(plat::statePath("run"), 0755));
    std::ofstream(plat::sessionTablePath()) << "1 active console nobody\n";
    // Uid 65534 is the account called nobody in the session table, so the table line and this path
    // must mean the same user.
    const std::string profile = plat::knownFolderPath(plat::KnownFolder::Profile, 65534, false);
    // Asks the file system anew at each call, because the profile folder is missing at first, then
    // made, removed and made again. The owner is checked too: a folder left to root would be of no
    // use to the user.
    const auto ownedByNobody = [&] {
        struct stat st {};
        return ::stat(profile.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 65534u;
    };
    // Without this the check after the start would prove nothing, since the folder might have been
    // there all along.
    ASSERT_FALSE(ownedByNobody());
    ASSERT_EQ(jvtest::runCommand(sc + "start T").exitCode, 0);
    const auto query = jvtest::runCommand(sc + "query T");
    std::smatch match;
    // "." does not match a newline in this regex dialect, so "(.|\n)*" carries the search from the
    // STATE line down to the PID line. That pair of brackets is group 1, which makes the pid group
    // 2.
    ASSERT_TRUE(std::regex_search(query.output, match, std::regex("STATE +: 4  RUNNING\n(.|\n)*PID +: ([0-9]+)")))
        << query.output;
    const pid_t pid = std::stoi(match[2]);
    EXPECT_TRUE(plat::processIsAlive(pid));
    EXPECT_TRUE(ownedByNobody()) << profile;
    // One logging on while it runs: at the logon.
    ASSERT_EQ(jvtest::runCommand("rm -rf '" + profile + "'").exitCode, 0);
    const auto logon = jvtest::runCommand(kSvcctl + " platformtest-" + std::to_string(pid) + " logon 1");
    EXPECT_EQ(logon.exitCode, 0) << logon.output;
    EXPECT_TRUE(ownedByNobody()) << profile;
    ::unlink(plat::sessionTablePath().c_str());
    EXPECT_EQ(jvtest::runCommand(sc + "start T").exitCode, 0);  // already running: nothing to do

    const auto qc = jvtest::runCommand(sc + "qc T").output;
    EXPECT_TRUE(std::regex_search(qc, std::regex("TYPE +: 10  WIN32_OWN_PROCESS"))) << qc;
    EXPECT_TRUE(std::regex_search(qc, std::regex("START_TYPE +: 2 +AUTO_START"))) << qc;
    // The stored command line comes back with its own quotes and the argument after them.
    EXPECT_NE(qc.find("BINARY_PATH_NAME   : \"" + kServiceProgram + "\" T"), std::string::npos) << qc;
    EXPECT_TRUE(std::regex_search(qc, std::regex("RESET_PERIOD \\(in seconds\\) +: 3600"))) << qc;
    // The actions have to be listed in the order they were set, as the position says which failure
    // each belongs to: restart at the first and second, nothing from the third.
    EXPECT_TRUE(std::regex_search(qc, std::regex("RESTART -- Delay = 10000 milliseconds.\n +RESTART -- Delay = "
                                                 "10000 milliseconds.\n +NONE -- Delay = 0 milliseconds.")))
        << qc;

    // The service is running, so the delete succeeds but only marks it. The record must stay until
    // the host stops, which the ImagePath check below confirms.
    const auto marked = jvtest::runCommand(sc + "delete T");
    EXPECT_EQ(marked.exitCode, 0);
    EXPECT_NE(marked.output.find("marked for deletion"), std::string::npos) << marked.output;
    // A second delete of a marked service is refused: 1072 is ERROR_SERVICE_MARKED_FOR_DELETE, and
    // svcctl turns a refusal into exit code 2.
    const auto again = jvtest::runCommand(sc + "delete T");
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.output.find("FAILED 1072"), std::string::npos) << again.output;
    EXPECT_NE(dump("HKLM\\SYSTEM\\CurrentControlSet\\Services\\T").find("ImagePath"), std::string::npos);

    // The stop carries out the pending delete: record, status file and unit are all gone
    // afterwards. The checks follow without a wait, so the command may return only once the host
    // has ended.
    ASSERT_EQ(jvtest::runCommand(sc + "stop T").exitCode, 0);
    EXPECT_FALSE(plat::processIsAlive(pid));
    EXPECT_EQ(dump("HKLM\\SYSTEM\\CurrentControlSet\\Services").find("Services\\T]"), std::string::npos);
    EXPECT_FALSE(std::ifstream(plat::serviceStatusRecordPath("T")).good());
    EXPECT_FALSE(std::ifstream(plat::serviceUnitPath("T")).good());
    EXPECT_EQ(jvtest::runCommand(sc + "query T").exitCode, 2);
}

// A record goes in whole or not at all: with the registry's disk full part way through the
// write (each round one page more room), the manager has either no such service or all of it,
// so nothing can start a half record.
TEST(ServiceRecords, ARecordOnAFullDiskIsWholeOrAbsent) {
    const std::string registry = plat::statePath("Registry");
    ASSERT_TRUE(plat::makeDirectories(registry));
    // Puts a small disk of its own over the registry folder, so filling it does not touch the
    // machine's real disk. The folder has to exist first, as it is the mount point.
    jvtest::ThreadTmpfs disk(registry, "size=8m");
    ASSERT_EQ(disk.error(), "");
    const std::string sc = kSvcctl + " sc ";
    // Shows that a create works on this disk at all, so that a refusal in the rounds below comes
    // down to the room left.
    ASSERT_EQ(jvtest::runCommand(sc + "create Roomy /bin/true").exitCode, 0);
    const std::string filler = registry + "/filler";
    int made = 0;
    int refused = 0;
    // The room goes from 0 to 47 pages of 4096 bytes, that is up to 192512 bytes. Each round has
    // its own service name, since a name created earlier would be refused for already existing.
    for (int pages = 0; pages < 48; ++pages) {
        const std::string name = "Half" + std::to_string(pages);
        // The filler is set again in every round, because a record created in the round before has
        // used up some of the room.
        ASSERT_TRUE(jvtest::leaveRoom(registry, filler, pages * 4096ull));
        const int created = jvtest::runCommand(sc + "create " + name + " /bin/true").exitCode;
        const std::string values = dump("HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name);
        int present = 0;
        // Counts how many of the six values the record has; each comparison adds 0 or 1. The
        // quotes and "=" around the name keep it from matching inside another value's text.
        // Anything between 0 and 6 is a half record.
        for (const char* value : {"Type", "Start", "ErrorControl", "ImagePath", "DisplayName", "ObjectName"})
            present += values.find(std::string("\"") + value + "\"=") != std::string::npos;
        EXPECT_EQ(present, created == 0 ? 6 : 0) << pages << " pages free\n" << values;
        // The conditional gives the counter itself and not a copy, so the increment lands on made
        // or refused.
        ++(created == 0 ? made : refused);
    }
    // The rounds cross from a disk too full for any of it to one with room for all of it.
    EXPECT_GT(made, 0);
    EXPECT_GT(refused, 0);
}

// A unit that cannot be written whole (its disk full) fails the call that would change it, with
// Windows' code for a full disk, and leaves the service as it was: the earlier record and unit,
// no half or temporary unit, and no new service without its unit. Once there is room again the
// same change goes through; a record that then cannot be written puts the earlier unit back.
TEST(ServiceRecords, AUnitOnAFullDiskFailsTheCallAndKeepsTheService) {
    const std::string services = plat::statePath("Services");
    const std::string registry = plat::statePath("Registry");
    ASSERT_TRUE(plat::makeDirectories(services));
    ASSERT_TRUE(plat::makeDirectories(registry));
    // Units and registry records get separate disks, so that either can be filled while the other
    // still has room. The first half of the test fills this one, the last part the registry's.
    jvtest::ThreadTmpfs disk(services, "size=64k");
    ASSERT_EQ(disk.error(), "");
    jvtest::ThreadTmpfs registryDisk(registry, "size=8m");
    ASSERT_EQ(registryDisk.error(), "");
    Manager m;
    // Created while there is room. Its record and unit, read just below, are what every failed
    // change is compared with.
    plat::SC_HANDLE service = create(m, u"Full", u"/opt/old/svc", plat::SERVICE_AUTO_START);
    ASSERT_NE(service, nullptr) << plat::GetLastError();
    const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Full";
    const std::string unit = plat::serviceUnitPath("Full");
    const std::string record = dump(key);
    const std::string before = jvtest::readFile(unit);
    // The path was given without quotes, and the unit has it quoted. Checking the exact line here
    // makes the same check after the later change meaningful.
    ASSERT_NE(before.find("\nExecStart=\"/opt/old/svc\"\n"), std::string::npos) << before;
    const std::string filler = services + "/filler";
    // Nothing is left on the units' disk, while the registry's disk still has room. A failure from
    // here on comes from writing the unit.
    ASSERT_TRUE(jvtest::leaveRoom(services, filler, 0));
    // Changes just the fields passed: SERVICE_NO_CHANGE for start and null for either string keep
    // the old value. The result is the call's own, so GetLastError still belongs to it.
    const auto changeConfig = [&](DWORD start, const char16_t* path, const char16_t* displayName) {
        return plat::ChangeServiceConfigW(service, plat::SERVICE_NO_CHANGE, start, plat::SERVICE_NO_CHANGE, path,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, displayName) != 0;
    };
    // The calls are stored here and run in the loop below. They refer to service and m of this
    // test by reference, so the table must not outlive them.
    const struct {
        const char* change;
        std::function<bool()> call;
    } changes[] = {
        {"new command line", [&] { return changeConfig(plat::SERVICE_NO_CHANGE, u"/opt/new/svc", nullptr); }},
        {"new display name", [&] { return changeConfig(plat::SERVICE_NO_CHANGE, nullptr, u"Renamed"); }},
        {"restart rules", [&] { return setRestartRules(service); }},
        {"new service", [&] {
             plat::SC_HANDLE other = create(m, u"Fuller", u"/opt/new/svc", plat::SERVICE_AUTO_START);
             // Null is the expected outcome. Should the create succeed, its handle is closed and
             // true is returned, so that the loop reports the change by name.
             if (!other) return false;
             plat::CloseServiceHandle(other);
             return true;
         }},
    };
    for (const auto& c : changes) {
        EXPECT_FALSE(c.call()) << c.change;
        // Read directly after the call: the dump below starts a process, and that may replace the
        // last error.
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_DISK_FULL) << c.change;
        EXPECT_EQ(dump(key), record) << c.change;
        EXPECT_EQ(jvtest::readFile(unit), before) << c.change;
    }
    // The refused create must not leave a record without a unit, so opening "Fuller" has to fail
    // as for a service never created.
    plat::SC_HANDLE fuller = plat::OpenServiceW(m.handle, u"Fuller", plat::SERVICE_ALL_ACCESS);
    EXPECT_EQ(fuller, nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SERVICE_DOES_NOT_EXIST);
    if (fuller) plat::CloseServiceHandle(fuller);
    // -A also lists names that start with a dot, so a temporary file left under a hidden name
    // would show up. Just the first service's unit and the test's own filler may be there.
    const std::string left = jvtest::runCommand("ls -A '" + services + "'").output;
    EXPECT_EQ(left, unit.substr(unit.rfind('/') + 1) + "\nfiller\n");

    // Removing the filler gives the units' disk its room back, and the change refused in the loop
    // is tried again as it was.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    ASSERT_TRUE(changeConfig(plat::SERVICE_NO_CHANGE, u"/opt/new/svc", nullptr)) << plat::GetLastError();
    EXPECT_NE(dump(key).find("/opt/new/svc"), std::string::npos) << dump(key);
    const std::string after = jvtest::readFile(unit);
    EXPECT_NE(after.find("\nExecStart=\"/opt/new/svc\"\n"), std::string::npos) << after;

    const std::string newRecord = dump(key);
    // Now the other disk is full: the unit can be written but the record cannot. The call has to
    // undo the unit it has already replaced, or unit and record would name different programs.
    ASSERT_TRUE(jvtest::leaveRoom(registry, registry + "/filler", 0));
    EXPECT_FALSE(changeConfig(plat::SERVICE_NO_CHANGE, u"/opt/newer/svc", nullptr));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_DISK_FULL);
    EXPECT_EQ(dump(key), newRecord);
    EXPECT_EQ(jvtest::readFile(unit), after);
    // The filler is gone from this folder by now, so the unit must be the only file, with no saved
    // copy beside it.
    EXPECT_EQ(jvtest::runCommand("ls -A '" + services + "'").output, unit.substr(unit.rfind('/') + 1) + "\n");
    plat::CloseServiceHandle(service);
}

TEST(ServiceRecords, ADeadHostFinishesAPendingDelete) {
    Manager m;
    plat::SC_HANDLE service = create(m, u"Dies", u"\"" + plat::toUtf16(kServiceProgram) + u"\" Dies",
                                     plat::SERVICE_DEMAND_START);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(plat::StartServiceW(service, 0, nullptr)) << plat::GetLastError();
    // A second start is refused straight away, whether the host is still starting or already
    // running.
    EXPECT_FALSE(plat::StartServiceW(service, 0, nullptr));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SERVICE_ALREADY_RUNNING)
        << jvtest::runCommand("cd '" + plat::statePath("Services") + "' && head -v * 2>&1; ps -o pid,stat,lstart,cmd -C platform_test_service").output;
    plat::SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    // A successful start does not yet mean the service is running, so the state is asked for until
    // it is. The last answer stays in status, and its dwProcessId is the pid killed below.
    ASSERT_TRUE(jvtest::eventually([&] {
        return plat::QueryServiceStatusEx(service, plat::SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                          sizeof status, &needed) &&
               status.dwCurrentState == plat::SERVICE_RUNNING;
    }));
    // The host is running, so this marks the service for deletion and leaves the record in place.
    ASSERT_TRUE(plat::DeleteService(service));
    // SIGKILL cannot be handled, so the host gets no chance to write that it stopped or to finish
    // the delete itself.
    ASSERT_EQ(::kill(static_cast<pid_t>(status.dwProcessId), SIGKILL), 0);
    // kill returns before the process is gone. Without the wait the query below might still find
    // the host alive and report it running.
    ASSERT_TRUE(jvtest::eventually([&] { return !plat::processIsAlive(static_cast<pid_t>(status.dwProcessId)); }));
    // The mark is still in the registry: the host's death alone changes nothing, as nobody has
    // asked for the service since.
    EXPECT_NE(dump("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Dies").find("DeleteFlag"), std::string::npos);
    // The next look at it finds the host dead: stopped, and the delete happens.
    ASSERT_TRUE(plat::QueryServiceStatusEx(service, plat::SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                           sizeof status, &needed));
    EXPECT_EQ(status.dwCurrentState, plat::SERVICE_STOPPED);
    EXPECT_EQ(dump("HKLM\\SYSTEM\\CurrentControlSet\\Services").find("Services\\Dies]"), std::string::npos);
    EXPECT_FALSE(std::ifstream(plat::serviceStatusRecordPath("Dies")).good());
    plat::CloseServiceHandle(service);
}

TEST(ServiceRecords, DriverInUseElsewhereRefusesStopAndGoesAtItsStop) {
    bool stopped = false;
    // The image name is what ties this to the service: it is the last part of the ImagePath stored
    // below. The first callback answers 0, for success, at the start; the second runs at the stop
    // and sets the flag.
    plat::registerDriverImage("jvtestcallout.sys", [](const std::string&) { return DWORD{0}; },
                              [&stopped](const std::string&) { stopped = true; });
    const std::u16string key = u"SYSTEM\\CurrentControlSet\\Services\\TestCallout";
    plat::HKEY hkey = nullptr;
    // The record is written straight into the registry, without CreateServiceW. Opening and
    // starting the service further down shows that a record made this way is accepted too.
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                    plat::KEY_ALL_ACCESS | plat::KEY_WOW64_64KEY, nullptr, &hkey, nullptr),
              0);
    const DWORD type = plat::SERVICE_KERNEL_DRIVER;
    const std::u16string image = u"\\SystemRoot\\System32\\drivers\\jvtestcallout.sys";
    plat::RegSetValueExW(hkey, u"Type", 0, plat::REG_DWORD, reinterpret_cast<const BYTE*>(&type), 4);
    // The size of a string value is in bytes and includes the ending null, hence one more
    // character, times 2 for UTF-16.
    plat::RegSetValueExW(hkey, u"ImagePath", 0, plat::REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(image.c_str()),
                         static_cast<DWORD>((image.size() + 1) * 2));
    plat::RegCloseKey(hkey);

    Manager m;
    plat::SC_HANDLE service = plat::OpenServiceW(m.handle, u"TestCallout", plat::SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(plat::StartServiceW(service, 0, nullptr));
    const auto query = jvtest::runCommand(kSvcctl + " sc query TestCallout");
    EXPECT_TRUE(std::regex_search(query.output, std::regex("STATE +: 4  RUNNING")));
    // A driver has no host process of its own. The pid reported is that of the process that
    // started it, here the test.
    EXPECT_NE(query.output.find("PID                : " + std::to_string(::getpid()) + "\n"), std::string::npos)
        << query.output;
    // svcctl is another process and cannot reach callbacks registered in this one, so its stop is
    // refused with 1052, ERROR_INVALID_SERVICE_CONTROL, and the driver goes on running.
    const auto stop = jvtest::runCommand(kSvcctl + " sc stop TestCallout");
    EXPECT_EQ(stop.exitCode, 2);
    EXPECT_NE(stop.output.find("FAILED 1052"), std::string::npos) << stop.output;

    // The driver still runs, so the first delete only marks the service, and the second is refused
    // because of that mark.
    ASSERT_TRUE(plat::DeleteService(service));
    EXPECT_FALSE(plat::DeleteService(service));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SERVICE_MARKED_FOR_DELETE);
    plat::SERVICE_STATUS status{};
    // The same stop sent from the process that holds the driver works. It runs the stop callback
    // and then finishes the pending delete, which the missing key below shows.
    ASSERT_TRUE(plat::ControlService(service, plat::SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, plat::SERVICE_STOPPED);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(dump("HKLM\\SYSTEM\\CurrentControlSet\\Services").find("TestCallout"), std::string::npos);
    plat::CloseServiceHandle(service);
}

}  // namespace
