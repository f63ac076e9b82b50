// jvvpnuninstall as the uninstall entry starts it, on an installation the real installer laid
// down (appfolder install component, root, a network namespace of the test's own), then
// compared with the state before the installation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "newInstaller/uninstall/UninstallerEntry.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/KnownFolders.h"
#include "platform/RebootOps.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/HoldFolderOpenings.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"
#include "platform/testsupport/SwapOnOpen.h"
#include "platform/testsupport/ThreadTmpfs.h"
#include "platform/wfp/WfpCrashGuard.h"
#include "platform/wfp/tests/WfpTestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kJvreg = JV_TEST_JVREG;
const std::string kSvcctl = JV_TEST_SVCCTL;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string dump(const std::string& key) { return jvtest::runCommand(kJvreg + " --view 32 dump " + quoted(key)).output; }

std::string sc(const std::string& words) { return jvtest::runCommand(kSvcctl + " sc " + words).output; }

// Where the installer puts the product.
std::string installedFolder() {
    return plat::knownFolderPath(plat::KnownFolder::ProgramFilesX86, std::nullopt, false) + "/Corvalt/Velmora";
}

// The application folder laid by the install component, then the real installer run on it,
// with the resolver file the uninstall is to put back.
::testing::AssertionResult installWithResolver(const std::string& folder, const std::string& resolver) {
    fs::create_directories(plat::statePath(""));
    std::ofstream(resolver) << "nameserver 192.0.2.53\n";
    const auto laid = jvtest::runCommand(std::string(JV_TEST_CMAKE) + " --install " + JV_TEST_BUILD_TREE +
                                         " --component appfolder --prefix " + quoted(folder) + " 2>&1");
    if (laid.exitCode != 0) return ::testing::AssertionFailure() << laid.output;
    const auto installed = jvtest::runCommand("cd / && " + quoted(folder + "/VelmoraInstaller") + " 2>&1");
    if (installed.exitCode != 0) return ::testing::AssertionFailure() << "installer: " << installed.output;
    return ::testing::AssertionSuccess();
}

// A child guards a block of one remote port against its own end and is killed, as a service
// killed while it blocks: the guard table stays in force.
bool killedWhileBlocking(int port) {
    return wfptest::leaveGuardedBlockOfKilledProcess(
        {0, 0, plat::FWP_ACTION_BLOCK, {wfptest::eq(wfptest::Cond::RemotePort, port)}});
}

// A program's log wherever its account keeps it under the state root.
std::string logText(const std::string& name) {
    const std::string path =
        jvtest::runCommand("find " + quoted(plat::stateRoot()) + " -name " + quoted(name) + " -print -quit").output;
    return path.empty() ? std::string() : jvtest::readFile(path.substr(0, path.size() - 1));
}

// Every file and folder of the state root but the logs, the uninstaller's copies and what
// the platform keeps for itself while processes run.
std::string fileList() {
    return jvtest::runCommand("cd " + quoted(plat::stateRoot()) +
                              " && find . -path ./run -prune -o -path './Windows/Temp' -prune -o -name '*.log' -o "
                              "-print | sort")
        .output;
}

const char kUninstallEntry[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvalt Velmora";

// Stops the uninstaller's copy as a power loss or a kill -9 would while it removes a folder,
// at a point that does not rest on timing: the copy's first opening of the folder after its
// log says it removes it (as `logged`, the folder's path by default) is held (a fanotify
// permission event) and the copy is killed there. Every other opening of the folder goes on at
// once.
class KillCopyInFolderRemoval {
public:
    explicit KillCopyInFolderRemoval(const std::string& folder, const std::string& logged = "")
        : folder_(folder), logged_(logged.empty() ? folder : logged), hold_(folder, [this](pid_t pid) {
              if (killed_ != 0 || !isCopy(pid) || !removing()) return true;
              ::kill(pid, SIGKILL);
              killed_ = pid;
              return false;
          }) {}

    // Empty when the watch is in place.
    const std::string& error() const { return hold_.error(); }
    // The copy's process id once it was killed, else 0.
    int killed() const { return killed_; }

private:
    static bool isCopy(int pid) {
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        return !error && program.filename() == "jvvpnuninstall" &&
               program.string().rfind(plat::statePath("Windows/Temp") + "/", 0) == 0;
    }

    // The uninstall log says the folder is being removed. Looked for without opening the
    // folder, whose opening waits for this very thread.
    bool removing() const {
        std::error_code error;
        fs::recursive_directory_iterator walk(plat::stateRoot(), error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            std::error_code same;
            if (fs::equivalent(walk->path(), folder_, same)) {
                walk.disable_recursion_pending();
            } else if (walk->path().filename() == "uninstall.log" &&
                       contains(jvtest::readFile(walk->path().string()), "Removing directory: " + logged_ + "\r\n")) {
                return true;
            }
        }
        return false;
    }

    const std::string folder_, logged_;
    std::atomic<int> killed_{0};
    jvtest::HoldFolderOpenings hold_;  // last: its thread reads the above
};

TEST(UninstallerArguments, ElementsInOrder) {
    struct Case {
        std::vector<std::u16string> elements;
        int type;
        std::u16string service;
        std::u16string ns;
        bool quiet;
        bool copied;
    };
    const Case cases[] = {
        {{}, 0, u"", u"", false, false},
        {{u"-quiet", u"-namespace", u"test"}, 0, u"", u"test", true, false},
        {{u"-doSdkUninstall", u"svc", u"-doSdkUninstallForUpdate", u"other"}, 2, u"other", u"", false, false},
        {{u"-doSdkDriverUninstallIfRequired", u"-quiet"}, 3, u"-quiet", u"", false, false},
        {{u"-doSdkUninstall"}, 1, u"", u"", false, false},
        {{u"-namespace"}, 0, u"", u"", false, false},
        {{u"-Quiet", u"unknown", u"x-copiedAwayFromInstallationFolder"}, 0, u"", u"", false, true},
    };
    for (const Case& c : cases) {
        const yp::UninstallerArguments parsed = yp::parseUninstallerArguments(c.elements);
        EXPECT_EQ(parsed.installationType, c.type);
        EXPECT_EQ(parsed.sdkServiceName, c.service);
        EXPECT_EQ(parsed.namespaceName, c.ns);
        EXPECT_EQ(parsed.quiet, c.quiet);
        EXPECT_EQ(parsed.copiedAway, c.copied);
    }
    EXPECT_EQ(yp::chooseNamespace(u"", true), u"hlx");
    EXPECT_EQ(yp::chooseNamespace(u"", false), u"default");
    EXPECT_EQ(yp::instanceName(u"Velmora", u"hlx"), u"Velmora");
    EXPECT_EQ(yp::instanceName(u"Velmora", u"default"), u"Velmora");
    EXPECT_EQ(yp::instanceName(u"Velmora", u"test"), u"Velmora_ns_test");
}

TEST(UninstallerProgram, InstallThenUninstallLeavesWhatWasThere) {
    const std::string resolver = plat::statePath("resolv.conf");
    if (jvtest::rerunInOwnNetworkNamespace("JV_UNINSTALLER_IN_NAMESPACE",
                                           "UninstallerProgram.InstallThenUninstallLeavesWhatWasThere",
                                           "JV_RESOLV_CONF=" + quoted(resolver)))
        return;
    ASSERT_EQ(std::getenv("JV_RESOLV_CONF"), resolver);
    fs::create_directories(plat::statePath(""));
    std::ofstream(resolver) << "nameserver 192.0.2.53\n";
    fs::copy_file(resolver, plat::statePath("resolv.conf.orig"));
    const std::string folder =
        plat::knownFolderPath(plat::KnownFolder::ProgramFilesX86, std::nullopt, false) + "/Corvalt/Velmora";
    const std::string uninstaller = folder + "/jvvpnuninstall";

    // Not installed: -1, with the message unless quiet; an SDK switch without its name: -1 and
    // no log at all.
    const auto noName = jvtest::runCommand(quoted(JV_TEST_UNINSTALLER) + " -doSdkUninstall 2>&1");
    EXPECT_EQ(noName.exitCode, 255) << noName.output;
    EXPECT_TRUE(logText("uninstall.log").empty());
    // A namespace that would lead the deletes out of the product's folders: refused, no log.
    const auto escaping = jvtest::runCommand(quoted(JV_TEST_UNINSTALLER) + " -namespace ../../x 2>&1");
    EXPECT_EQ(escaping.exitCode, 255);
    EXPECT_TRUE(contains(escaping.output, "Invalid namespace '../../x': a name may not hold")) << escaping.output;
    EXPECT_TRUE(logText("uninstall.log").empty());
    const auto quiet = jvtest::runCommand(quoted(JV_TEST_UNINSTALLER) + " -quiet -copiedAwayFromInstallationFolder 2>&1");
    EXPECT_EQ(quiet.exitCode, 255);
    EXPECT_EQ(quiet.output, "");
    const auto loud = jvtest::runCommand(quoted(JV_TEST_UNINSTALLER) + " -copiedAwayFromInstallationFolder 2>&1");
    EXPECT_EQ(loud.exitCode, 255);
    EXPECT_EQ(loud.output, "Error!: Corvalt Velmora is not installed!\n");

    const std::string filesBefore = fileList();
    const auto laid = jvtest::runCommand(std::string(JV_TEST_CMAKE) + " --install " + JV_TEST_BUILD_TREE +
                                         " --component appfolder --prefix " + quoted(folder) + " 2>&1");
    ASSERT_EQ(laid.exitCode, 0) << laid.output;
    ASSERT_EQ(jvtest::runCommand("cd / && " + quoted(folder + "/VelmoraInstaller")).exitCode, 0);
    ASSERT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));
    ASSERT_TRUE(contains(jvtest::runCommand("ip -d link show type tun").output, "alias VelmoraVPNConnection"));
    ASSERT_TRUE(contains(dump("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvalt Velmora"),
                         "jvvpnuninstall"));

    // An SDK product's update deletes its own service only and keeps everything else.
    ASSERT_EQ(jvtest::runCommand(kSvcctl + " sc create JvSdkSvc '\"/bin/true\"'").exitCode, 0);
    const auto update = jvtest::runCommand(quoted(uninstaller) + " -quiet -doSdkUninstallForUpdate JvSdkSvc 2>&1");
    EXPECT_EQ(update.exitCode, 0) << update.output << logText("uninstall.log");
    EXPECT_TRUE(contains(sc("query JvSdkSvc"), "1060"));
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));
    EXPECT_TRUE(contains(logText("uninstall.log"), "Registry and file removals skipped for SDK uninstallation for update"));
    EXPECT_TRUE(fs::exists(uninstaller));
    EXPECT_TRUE(contains(dump("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvalt Velmora"),
                         "jvvpnuninstall"));
    EXPECT_TRUE(contains(jvtest::runCommand("ip -d link show type tun").output, "alias VelmoraVPNConnection"));
    const std::string logBefore = logText("uninstall.log");

    // The entry's program answers at once; its copy does the work.
    const auto started = jvtest::runCommand("cd / && " + quoted(uninstaller));
    EXPECT_EQ(started.exitCode, 0) << started.output;
    ASSERT_TRUE(jvtest::eventually(
        [&] { return contains(logText("uninstall.log").substr(logBefore.size()), "Returning: "); },
        std::chrono::minutes(3)));
    const std::string log = logText("uninstall.log").substr(logBefore.size());
    EXPECT_TRUE(contains(log, "Started uninstallation from temp, exiting")) << log;
    EXPECT_TRUE(contains(log, "Returning: 0")) << log;
    EXPECT_TRUE(contains(log, "Cmd line: -copiedAwayFromInstallationFolder\r\n")) << log;
    EXPECT_TRUE(contains(log, "x64/drivelift64\" uninstall Corvalt Velmora jvvelmorawintun hlx\r\n")) << log;
    EXPECT_TRUE(contains(log, "x64/drivelift64\" calloutuninstall Corvalt Velmora jvvelmorawfpcallout hlx\r\n"))
        << log;
    // Stopped in order, the service left nothing of its protection to remove.
    EXPECT_FALSE(contains(log, "Removing the block a stopped service left in force")) << log;
    EXPECT_FALSE(contains(log, "Removed the record of a block in force")) << log;

    // The copy stands alone in its folder and loads system libraries only, as does the program
    // it was copied from: every project library is linked in.
    const std::string found =
        jvtest::runCommand("find " + quoted(plat::statePath("Windows/Temp")) + " -name jvvpnuninstall -print -quit")
            .output;
    ASSERT_FALSE(found.empty());
    const fs::path copy = found.substr(0, found.size() - 1);
    EXPECT_EQ(jvtest::runCommand("ls -A " + quoted(copy.parent_path().string())).output, "jvvpnuninstall\n");
    for (const std::string& program : {copy.string(), std::string(JV_TEST_UNINSTALLER)}) {
        const auto ldd = jvtest::runCommand("ldd " + quoted(program) + " 2>&1");
        ASSERT_EQ(ldd.exitCode, 0) << ldd.output;
        // Nor does it search any folder of its own (an empty entry would be the working folder).
        const std::string dynamic = jvtest::runCommand("readelf -d " + quoted(program)).output;
        EXPECT_FALSE(contains(dynamic, "RUNPATH") || contains(dynamic, "RPATH")) << program << ":\n" << dynamic;
        for (const std::string& outside : {folder, std::string(JV_TEST_BUILD_TREE), std::string("jvliball"),
                                           std::string("not found")})
            EXPECT_FALSE(contains(ldd.output, outside)) << program << ":\n" << ldd.output;
        std::istringstream lines(ldd.output);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t arrow = line.find("=> /");
            if (arrow == std::string::npos) continue;
            const std::string path = line.substr(arrow + 3);
            EXPECT_TRUE(path.rfind("/lib/", 0) == 0 || path.rfind("/usr/lib/", 0) == 0) << program << ": " << line;
        }
    }

    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "1060")) << sc("query 'Velmora Service'");
    EXPECT_TRUE(contains(sc("query jvvelmorawintun"), "1060")) << sc("query jvvelmorawintun");
    EXPECT_FALSE(contains(jvtest::runCommand("ip -d link show type tun").output, "VelmoraVPNConnection"));
    EXPECT_EQ(jvtest::runCommand("cmp " + quoted(resolver) + " " + quoted(plat::statePath("resolv.conf.orig")))
                  .exitCode,
              0);
    // What stays: the logs and their locks, the tunnel driver's stored package, the empty
    // folders the platform lays down, the log size and the machine's own keys.
    std::istringstream files(fileList());
    for (std::string line; std::getline(files, line);) {
        if (filesBefore.find(line + "\n") != std::string::npos) continue;
        const bool kept = line.rfind("./ProgramData/Corvalt/", 0) == 0 || line.rfind("./Windows/INF/oem", 0) == 0 ||
                          (fs::is_directory(plat::statePath(line.substr(2))) && !contains(line, "Velmora"));
        const bool record = line.rfind("./Services/", 0) == 0 || line.rfind("./Windows/System32/config/", 0) == 0 ||
                            line.rfind("./Registry/", 0) == 0 || line.rfind("./Network/", 0) == 0;
        EXPECT_TRUE(kept || (record && !contains(line, "Velmora") && !contains(line, ".service"))) << line;
    }
    const std::string registryAfter = dump("HKLM");
    EXPECT_FALSE(contains(registryAfter, "Velmora")) << registryAfter;
    EXPECT_TRUE(contains(registryAfter, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvalt\\BRX\\Logging]\n\"LogMaxSizeKB\""))
        << registryAfter;

    // A second uninstaller of the same instance ends at once and changes nothing.
    {
        const plat::HANDLE held = plat::CreateMutexW(nullptr, 1,
                                                     u"Global\\Velmora_71232A58-E12A-4A85-AB3F-A5821C419548");
        ASSERT_NE(held, nullptr);
        const auto second = jvtest::runCommand(quoted(JV_TEST_UNINSTALLER) + " -copiedAwayFromInstallationFolder 2>&1");
        EXPECT_EQ(second.exitCode, 255);
        EXPECT_EQ(second.output, "");
        EXPECT_TRUE(contains(logText("uninstall.log"), "Another copy of jvvpnuninstall.exe is running"));
        plat::ReleaseMutex(held);
        plat::CloseHandle(held);
    }
}

// An uninstall stopped partway through its folder removal is finished by running the
// uninstaller again as the uninstall entry starts it: the product counts as installed until
// the folders and the uninstall entry are gone, and the program the entry names stays until
// the entry went, also once the rest of the installation folder is gone.
TEST(UninstallerProgram, UninstallStoppedInTheFolderRemovalIsFinishedByARerun) {
    const std::string resolver = plat::statePath("resolv.conf");
    if (jvtest::rerunInOwnNetworkNamespace("JV_UNINSTALLER_IN_NAMESPACE",
                                           "UninstallerProgram.UninstallStoppedInTheFolderRemovalIsFinishedByARerun",
                                           "JV_RESOLV_CONF=" + quoted(resolver)))
        return;
    const std::string folder = installedFolder();
    const std::string uninstaller = folder + "/jvvpnuninstall";
    // The product's common data folder for keys is removed after the installation folder.
    const std::string keys =
        plat::knownFolderPath(plat::KnownFolder::CommonAppData, std::nullopt, false) + "/Corvalt/Velmora/keys";
    const struct {
        const char* what;
        std::string watched, logged;
        std::string left;  // the files of the installation folder at the stop
    } cases[] = {
        {"in the installation folder", folder, folder, ""},
        {"after the installation folder", keys, keys + "/", uninstaller + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(installWithResolver(folder, resolver));
        fs::create_directories(keys);
        const std::string before = logText("uninstall.log");
        {
            KillCopyInFolderRemoval stop(c.watched, c.logged);
            ASSERT_EQ(stop.error(), "");
            EXPECT_EQ(jvtest::runCommand("cd / && " + quoted(uninstaller)).exitCode, 0);
            ASSERT_TRUE(jvtest::eventually([&] { return stop.killed() != 0; }, std::chrono::minutes(3)))
                << logText("uninstall.log");
            // Dead (a zombie has no program either).
            const std::string program = "/proc/" + std::to_string(stop.killed()) + "/exe";
            ASSERT_TRUE(jvtest::eventually([&] {
                std::error_code error;
                const fs::path target = fs::read_symlink(program, error);
                return target.empty();
            }));
        }
        const std::string stopped = logText("uninstall.log");
        ASSERT_TRUE(contains(stopped.substr(before.size()), "Removing directory: " + c.logged + "\r\n")) << stopped;
        ASSERT_FALSE(contains(stopped.substr(before.size()), "Returning: ")) << stopped;
        // The entry still names a program that is there.
        ASSERT_TRUE(contains(dump(kUninstallEntry), "jvvpnuninstall"));
        ASSERT_TRUE(fs::exists(uninstaller));
        if (!c.left.empty())
            EXPECT_EQ(jvtest::runCommand("find " + quoted(folder) + " ! -type d").output, c.left);

        // As the uninstall entry starts it again.
        const auto rerun = jvtest::runCommand("cd / && " + quoted(uninstaller) + " 2>&1");
        ASSERT_EQ(rerun.exitCode, 0) << rerun.output << logText("uninstall.log").substr(stopped.size());
        ASSERT_TRUE(jvtest::eventually(
            [&] { return contains(logText("uninstall.log").substr(stopped.size()), "Returning: "); },
            std::chrono::minutes(3)));
        const std::string log = logText("uninstall.log").substr(stopped.size());
        EXPECT_TRUE(contains(log, "Returning: 0")) << log;
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_FALSE(fs::exists(keys));
        EXPECT_FALSE(contains(dump(kUninstallEntry), "jvvpnuninstall"));
        const std::string registryAfter = dump("HKLM");
        EXPECT_FALSE(contains(registryAfter, "Velmora")) << registryAfter;
    }
}

// The registry's disk is full when the uninstall runs: the entry it cannot remove still names a
// program that is there, so the entry can start it again; once space is freed that run
// finishes.
TEST(UninstallerProgram, UninstallOnAFullRegistryDiskKeepsTheProgramTheEntryNames) {
    const std::string resolver = plat::statePath("resolv.conf");
    if (jvtest::rerunInOwnNetworkNamespace("JV_UNINSTALLER_IN_NAMESPACE",
                                           "UninstallerProgram.UninstallOnAFullRegistryDiskKeepsTheProgramTheEntryNames",
                                           "JV_RESOLV_CONF=" + quoted(resolver)))
        return;
    const std::string registry = plat::statePath("Registry");
    fs::create_directories(registry);
    // This thread and what it starts (the uninstaller, its copy) only.
    jvtest::ThreadTmpfs disk(registry, "size=16m");
    ASSERT_EQ(disk.error(), "");
    const std::string folder = installedFolder();
    const std::string uninstaller = folder + "/jvvpnuninstall";
    ASSERT_TRUE(installWithResolver(folder, resolver));
    const std::string filler = registry + "/filler";
    jvtest::runCommand("cat /dev/zero > " + quoted(filler) + " 2>/dev/null");
    const auto uninstall = [&](const std::string& before) {
        EXPECT_EQ(jvtest::runCommand("cd / && " + quoted(uninstaller)).exitCode, 0);
        EXPECT_TRUE(jvtest::eventually(
            [&] { return contains(logText("uninstall.log").substr(before.size()), "Returning: "); },
            std::chrono::minutes(3)));
        return logText("uninstall.log").substr(before.size());
    };
    const std::string full = uninstall(logText("uninstall.log"));
    ASSERT_TRUE(contains(full, "Failed to delete uninstallation entry 'Corvalt Velmora'!. Error = 3")) << full;
    EXPECT_TRUE(contains(dump(kUninstallEntry), "\"UninstallString\"=sz:\"" + uninstaller + "\"\n"));
    EXPECT_TRUE(fs::exists(uninstaller)) << full;

    fs::remove(filler);
    const std::string rerun = uninstall(logText("uninstall.log"));
    EXPECT_TRUE(contains(rerun, "Returning: 0")) << rerun;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(contains(dump(kUninstallEntry), "jvvpnuninstall"));
    // The product key, whose installation root makes the product count as installed.
    EXPECT_FALSE(contains(dump("HKLM\\SOFTWARE\\Corvalt"), "Corvalt\\Velmora")) << dump("HKLM\\SOFTWARE\\Corvalt");
}

// A user swaps his product data folder for a link to another user's files while the
// uninstaller (root) takes it over: the walk stays in the real folder, the link is removed,
// the files it leads to keep their owner and mode.
TEST(UninstallerProgram, UsersFolderSwappedForALinkInTheRemovalLeadsNowhere) {
    const std::string resolver = plat::statePath("resolv.conf");
    if (jvtest::rerunInOwnNetworkNamespace("JV_UNINSTALLER_IN_NAMESPACE",
                                           "UninstallerProgram.UsersFolderSwappedForALinkInTheRemovalLeadsNowhere",
                                           "JV_RESOLV_CONF=" + quoted(resolver)))
        return;
    const uid_t user = 65534, other = 1000;
    const std::string folder = installedFolder();
    ASSERT_TRUE(installWithResolver(folder, resolver));
    // The profile as the service host makes it at logon: the user's own, 0700.
    const std::string profile = plat::statePath("Users/nobody");
    fs::create_directories(profile + "/AppData/Local");
    for (const std::string& p : {profile, profile + "/AppData", profile + "/AppData/Local"})
        ASSERT_EQ(::chown(p.c_str(), user, user), 0);
    ASSERT_EQ(::chmod(profile.c_str(), 0700), 0);
    const auto f = jvtest::makeUserFolderInWalk(profile + "/AppData/Local", plat::statePath("outside"), user, other);
    const std::string before = jvtest::ownersAndModes(f.outside);
    {
        // The uninstaller's walk, not the search for its log.
        const auto uninstaller = [](pid_t pid) {
            std::error_code error;
            return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename() == "jvvpnuninstall";
        };
        jvtest::SwapFolderOnOpen swap(f.folder + "/etc", f.folder, f.aside, f.outside, user, uninstaller);
        ASSERT_EQ(swap.error(), "");
        EXPECT_EQ(jvtest::runCommand("cd / && " + quoted(folder + "/jvvpnuninstall")).exitCode, 0);
        ASSERT_TRUE(jvtest::eventually([] { return contains(logText("uninstall.log"), "Returning: "); },
                                       std::chrono::minutes(3)));
        EXPECT_TRUE(swap.swapped()) << logText("uninstall.log");
    }
    const std::string log = logText("uninstall.log");
    EXPECT_TRUE(contains(log, "Removing directory: " + f.folder + "\r\n")) << log;
    EXPECT_EQ(jvtest::ownersAndModes(f.outside), before);
    // The walk the swap met went on in the real folder, now the user's "aside"; the removal
    // found his link and took only the link.
    EXPECT_EQ(jvtest::runCommand("stat -c '%U %a' " + quoted(f.aside + "/etc/sub/deep")).output, "root 600\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.folder)));
}

// Without administrator rights (another user, or root acting as not elevated) the uninstaller
// refuses at once with -1: no step is tried, so nothing changes and no reboot is announced.
TEST(UninstallerProgram, WithoutAdministratorRightsNothingIsTouched) {
    const std::string resolver = plat::statePath("resolv.conf");
    if (jvtest::rerunInOwnNetworkNamespace("JV_UNINSTALLER_IN_NAMESPACE",
                                           "UninstallerProgram.WithoutAdministratorRightsNothingIsTouched",
                                           "JV_RESOLV_CONF=" + quoted(resolver)))
        return;
    const std::string folder = installedFolder();
    ASSERT_TRUE(installWithResolver(folder, resolver));
    // Another user reaches the program as it would on a machine.
    ::chmod(plat::stateRoot().c_str(), 0755);
    const std::string asNobody = "setpriv --reuid 65534 --regid 65534 --clear-groups ";
    const std::string filesBefore = fileList();
    const std::string registryBefore = dump("HKLM");
    const std::string resolverBefore = jvtest::readFile(resolver);
    const std::string copies = "find " + quoted(plat::stateRoot()) + " -name jvvpnuninstall -type f";
    const std::string copiesBefore = jvtest::runCommand(copies).output;
    const std::string logBefore = logText("uninstall.log");

    const struct {
        std::string prefix;
        std::string arguments;
    } cases[] = {{asNobody, ""}, {asNobody, " -quiet"}, {"JV_TEST_ELEVATED=0 ", ""}};
    for (const auto& c : cases) {
        const auto run =
            jvtest::runCommand("cd / && " + c.prefix + quoted(folder + "/jvvpnuninstall") + c.arguments + " 2>&1");
        EXPECT_EQ(run.exitCode, 255) << c.prefix << c.arguments << ": " << run.output;
        EXPECT_EQ(run.output, "jvvpnuninstall: administrator rights are needed to uninstall Corvalt Velmora\n")
            << c.prefix << c.arguments;
    }
    EXPECT_EQ(fileList(), filesBefore);
    EXPECT_EQ(dump("HKLM"), registryBefore);
    EXPECT_EQ(jvtest::readFile(resolver), resolverBefore);
    EXPECT_EQ(jvtest::runCommand(copies).output, copiesBefore);
    EXPECT_EQ(logText("uninstall.log"), logBefore);
    EXPECT_TRUE(contains(sc("query 'Velmora Service'"), "4  RUNNING"));
    EXPECT_EQ(plat::GlobalFindAtomW(u"VL-584E49E3-1369-413B-BAAD-6E54785A0C78"), 0);

    // The installation is whole: root removes it (and its running service with it).
    EXPECT_EQ(jvtest::runCommand("cd / && " + quoted(folder + "/jvvpnuninstall")).exitCode, 0);
    ASSERT_TRUE(jvtest::eventually(
        [&] { return contains(logText("uninstall.log").substr(logBefore.size()), "Returning: "); },
        std::chrono::minutes(3)));
    EXPECT_TRUE(contains(logText("uninstall.log").substr(logBefore.size()), "Returning: 0"));
    EXPECT_FALSE(fs::exists(folder));
}

// A service killed while it blocked leaves its block in force (the crash guard), its block
// record, the reverse-path filter it loosened with its record and its cgroup moves record: the
// uninstall takes them all away.
TEST(UninstallerProgram, BlockOfAKilledServiceGoesWithTheProduct) {
    const std::string resolver = plat::statePath("resolv.conf");
    if (jvtest::rerunInOwnNetworkNamespace("JV_UNINSTALLER_IN_NAMESPACE",
                                           "UninstallerProgram.BlockOfAKilledServiceGoesWithTheProduct",
                                           "JV_RESOLV_CONF=" + quoted(resolver)))
        return;
    const std::string folder = installedFolder();
    ASSERT_TRUE(installWithResolver(folder, resolver));

    ASSERT_TRUE(killedWhileBlocking(5357));
    const std::string ruleset = jvtest::runCommand("nft list ruleset").output;
    ASSERT_TRUE(contains(ruleset, "table inet jvwfp_guard") && contains(ruleset, "dport 5357") &&
                contains(ruleset, " drop"))
        << ruleset;
    // The records in the forms the service and the platform write them.
    const std::string rpFilter = "/proc/sys/net/ipv4/conf/lo/rp_filter";
    ASSERT_EQ(jvtest::runCommand("echo 2 > " + rpFilter).exitCode, 0);
    fs::create_directories(plat::statePath("Protection"));
    fs::create_directories(plat::statePath("wfp"));
    std::ofstream(plat::statePath("Protection/killswitch-block")) << "reason=connected killswitch=1\n";
    std::ofstream(plat::statePath("wfp/rp-filter")) << "lo 0\n";
    std::ofstream(plat::statePath("wfp/cgroup-moves")) << "999999999 /\n";

    EXPECT_EQ(jvtest::runCommand("cd / && " + quoted(folder + "/jvvpnuninstall")).exitCode, 0);
    ASSERT_TRUE(jvtest::eventually([] { return contains(logText("uninstall.log"), "Returning: "); },
                                   std::chrono::minutes(3)));
    const std::string log = logText("uninstall.log");
    EXPECT_TRUE(contains(log, "Returning: 0")) << log;
    EXPECT_TRUE(contains(log, "Removing the block a stopped service left in force")) << log;
    EXPECT_EQ(jvtest::runCommand("nft list ruleset").output, "");
    EXPECT_FALSE(plat::wfp::crashGuardPresent());
    EXPECT_EQ(jvtest::readFile(rpFilter), "0\n");
    for (const char* gone : {"Protection", "wfp"})
        EXPECT_FALSE(fs::exists(plat::statePath(gone)))
            << jvtest::runCommand("find " + quoted(plat::statePath(gone))).output;
    EXPECT_FALSE(fs::exists(folder));
}

// A file the uninstaller cannot delete (below a read-only bind mount inside the installation, in a
// mount namespace of the test's own): 100, the reboot atom, and the reboot finishes the job.
TEST(UninstallerProgram, FileLeftOnABusyMountNeedsTheReboot) {
    const std::string resolver = plat::statePath("resolv.conf");
    if (jvtest::rerunInOwnNetworkNamespace("JV_UNINSTALLER_IN_NAMESPACE",
                                           "UninstallerProgram.FileLeftOnABusyMountNeedsTheReboot",
                                           "JV_RESOLV_CONF=" + quoted(resolver) + " unshare -m"))
        return;
    const std::string folder = installedFolder();
    ASSERT_TRUE(installWithResolver(folder, resolver));
    const std::string busy = folder + "/busy";
    ASSERT_EQ(jvtest::runCommand("mkdir " + quoted(busy) + " && echo x > " + quoted(busy + "/kept") +
                                 " && mount --bind " + quoted(busy) + " " + quoted(busy) +
                                 " && mount -o remount,bind,ro " + quoted(busy))
                  .exitCode,
              0);

    EXPECT_EQ(jvtest::runCommand("cd / && " + quoted(folder + "/jvvpnuninstall")).exitCode, 0);
    ASSERT_TRUE(jvtest::eventually([] { return contains(logText("uninstall.log"), "Returning: "); },
                                   std::chrono::minutes(3)));
    const std::string log = logText("uninstall.log");
    EXPECT_TRUE(contains(log, "Plain removal failed, registering directory to be removed after reboot")) << log;
    EXPECT_TRUE(contains(log, "Reboot is required: can't remove file: " + busy + "/kept")) << log;
    EXPECT_TRUE(contains(log, "Returning: 100")) << log;
    // The copy tells it after its last step (its own output reaches nobody: the log has it).
    EXPECT_TRUE(jvtest::eventually([] {
        return contains(logText("uninstall.log"),
                        "Message: 'Please reboot your machine to complete Corvalt Velmora uninstallation' "
                        "with title 'Reboot required'");
    })) << logText("uninstall.log");
    EXPECT_NE(plat::GlobalFindAtomW(u"VL-584E49E3-1369-413B-BAAD-6E54785A0C78"), 0);
    EXPECT_FALSE(fs::exists(folder + "/jvvpnservice"));

    ASSERT_EQ(jvtest::runCommand("umount " + quoted(busy)).exitCode, 0);
    // The company folder is listed after the product folder, so its tree is scheduled again:
    // the second delete of each entry finds nothing left.
    const auto rebooted = jvtest::runCommand(quoted(JV_TEST_JVREBOOT) + " 2>&1 | grep -v 'No such file or directory$'");
    EXPECT_EQ(rebooted.output, "");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(plat::GlobalFindAtomW(u"VL-584E49E3-1369-413B-BAAD-6E54785A0C78"), 0);
}

// The copy works on the installation the first instance was asked for: a side-by-side one
// goes, the default one stays.
TEST(UninstallerProgram, NamespaceIsHandedToTheCopy) {
    const std::string resolver = plat::statePath("resolv.conf");
    if (jvtest::rerunInOwnNetworkNamespace("JV_UNINSTALLER_IN_NAMESPACE", "UninstallerProgram.NamespaceIsHandedToTheCopy",
                                           "JV_RESOLV_CONF=" + quoted(resolver)))
        return;
    fs::create_directories(plat::statePath(""));
    std::ofstream(resolver) << "nameserver 192.0.2.53\n";
    const std::string testFolder = plat::statePath("opt/VelmoraTest");
    const std::string defaultFolder = plat::statePath("opt/Velmora");
    for (const auto& [key, folder] : {std::pair<std::string, std::string>{"HKLM\\SOFTWARE\\Corvalt\\NS\\test\\Velmora", testFolder},
                                      {"HKLM\\SOFTWARE\\Corvalt\\Velmora", defaultFolder}}) {
        fs::create_directories(folder);
        std::ofstream(folder + "/file") << "x";
        for (const char* value : {"AppPath", "InstallationRootDirectory"})
            ASSERT_EQ(jvtest::runCommand(kJvreg + " --view 32 set " + quoted(key) + " " + value + " sz " + quoted(folder))
                          .exitCode,
                      0);
    }
    EXPECT_EQ(jvtest::runCommand(quoted(JV_TEST_UNINSTALLER) + " -namespace test -quiet 2>&1").exitCode, 0);
    ASSERT_TRUE(jvtest::eventually([&] { return contains(logText("uninstall.log"), "Returning: "); },
                                   std::chrono::minutes(3)));
    const std::string log = logText("uninstall.log");
    EXPECT_TRUE(contains(log, "-copiedAwayFromInstallationFolder -namespace test -quiet")) << log;
    EXPECT_TRUE(contains(log, "Namespace test")) << log;
    EXPECT_TRUE(contains(log, "Returning: 0")) << log;
    EXPECT_FALSE(fs::exists(testFolder));
    EXPECT_FALSE(contains(dump("HKLM\\SOFTWARE\\Corvalt"), "NS\\test\\Velmora"));
    EXPECT_TRUE(fs::exists(defaultFolder + "/file"));
    EXPECT_TRUE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\Velmora"), "\"AppPath\"=sz:\"" + defaultFolder + "\""));
}

// An SDK product's driver check: 7 from the tool means current, any other answer removes the
// tunnelling driver's service; nothing else is touched either way.
TEST(UninstallerProgram, DriverCheckJudgesOnlySeven) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_UNINSTALLER_IN_NAMESPACE", "UninstallerProgram.DriverCheckJudgesOnlySeven"))
        return;
    const std::string folder = plat::statePath("opt/Velmora");
    fs::create_directories(folder + "/x64");
    for (const char* value : {"AppPath", "InstallationRootDirectory"})
        ASSERT_EQ(jvtest::runCommand(kJvreg + " --view 32 set 'HKLM\\SOFTWARE\\Corvalt\\Velmora' " + value + " sz " +
                                     quoted(folder))
                      .exitCode,
                  0);
    const struct {
        int answer;
        bool driverStays;
    } cases[] = {{7, true}, {2, false}};
    for (const auto& c : cases) {
        std::ofstream(folder + "/x64/drivelift64", std::ios::trunc) << "#!/bin/sh\nexit " << c.answer << "\n";
        fs::permissions(folder + "/x64/drivelift64", fs::perms::owner_all);
        ASSERT_EQ(jvtest::runCommand(kSvcctl + " sc create jvvelmorawintun '\"/bin/true\"' >/dev/null 2>&1; " + kSvcctl +
                                     " sc query jvvelmorawintun")
                      .exitCode,
                  0);
        const std::size_t logged = logText("uninstall.log").size();
        const auto run = jvtest::runCommand(quoted(JV_TEST_UNINSTALLER) + " -doSdkDriverUninstallIfRequired svc 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string log = logText("uninstall.log").substr(logged);
        EXPECT_EQ(contains(log, "Correct driver already installed, driver uninstall skipped"), c.driverStays) << log;
        EXPECT_EQ(contains(sc("query jvvelmorawintun"), "1060"), !c.driverStays) << c.answer;
        EXPECT_TRUE(fs::exists(folder + "/x64/drivelift64"));
        EXPECT_TRUE(contains(dump("HKLM\\SOFTWARE\\Corvalt\\Velmora"), "AppPath"));
    }
}

}  // namespace
