// The update-channel handler end to end: the update handler library against the Python
// update server with a package signed by openssl, the version file and OS gate, the repair of
// a tampered package, and the network check's verdict through the real c-ares resolver. The
// test runs in a network namespace of its own (loopback only), so no name query leaves it.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HLXUpdateHandler.h"
#include "common/text/HLXStringUtils.h"
#include "ostragui/app/SingleInstanceChecker.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/HoldFolderOpenings.h"
#include "platform/testsupport/NameServiceNamespace.h"
#include "platform/testsupport/PipedChild.h"
#include "platform/testsupport/ThreadState.h"
#include "ostragui/services/UpdateFolder.h"
#include "ostragui/services/Vorn2UpdateHandler.h"
#include "ostragui/tests/services/ServicesTestSupport.h"
#include "platform/kyt/tests/KytSigning.h"
#include "toolkit/corvalt/tests/vorn2_server_fixture.h"

namespace {

// One check in a probe process as the given user; its output is read up to "started".
class CheckProbe {
public:
    CheckProbe(unsigned uid, const std::string& url, const std::string& data, const std::string& root)
        : child_({"/usr/bin/setpriv", "--reuid", std::to_string(uid), "--regid", std::to_string(uid), "--clear-groups",
                  JV_VORN2_CHECK_PROBE, url, data, root}) {
        waitFor("started");
    }
    // Reads on until `wanted` (a whole line) or the end of the output; whether it came.
    bool waitFor(const std::string& wanted) {
        for (std::string line; child_.readLine(line);) {
            output_ += line;
            if (line == wanted + "\n") return true;
        }
        return false;
    }
    // Ends the probe; what it still writes is kept in output().
    int stop() { return child_.stop(&output_); }
    const std::string& output() const { return output_; }

private:
    jvtest::PipedChild child_;
    std::string output_;
};

// Holds the library's task at its first opening of `folder` (a fanotify permission event,
// which the handler's own teardown never waits on) until let go.
class FirstOpeningGate {
public:
    explicit FirstOpeningGate(const std::string& folder)
        : hold_(folder, [this](pid_t) {
              std::unique_lock<std::mutex> lock(mutex_);
              if (inside_) return true;
              inside_ = true;
              changed_.notify_all();
              changed_.wait(lock, [&] { return letGo_; });
              return true;
          }) {}
    // A test that stops early lets the task go, so the hold's thread can end.
    ~FirstOpeningGate() { letGo(); }
    const std::string& error() const { return hold_.error(); }
    bool waitUntilInside() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return inside_; });
    }
    void letGo() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            letGo_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false, letGo_ = false;
    jvtest::HoldFolderOpenings hold_;  // last: its thread has stopped before the members it uses go
};

class Vorn2UpdateHandlerTest : public vorn2test::ServerTest {
protected:
    void SetUp() override {
        ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        ASSERT_EQ(jvtest::runCommand("ip link set lo up").exitCode, 0);
        ::setenv("JV_OS_VERSION", "10.0.18362", 1);
        svctest::application();
        jv::logging::setTaggedLogCallback([this](JV::LogLevel, const std::string& category, const std::string& message) {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_ += category + ": " + message + "\n";
        });
        StartServer();
        pki_ = std::make_unique<kyttest::SigningPki>(dir_);
        ASSERT_TRUE(pki_->ok());
        const std::string pkg = dir_ + "/pkg";
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + pkg + "/data " + srv_ + "/chanA/7").exitCode, 0);
        vorn2test::put(pkg + "/data/VelmoraUpdate.exe", vorn2test::random_bytes(80000, 5));
        vorn2test::put(pkg + "/data/VelmoraUpdate.json",
                       R"({"version":"3.4.5.6","min-os-version":"10.0.17763","excluded-os-versions":"10.0.18362, 10.0.18363"})");
        ASSERT_TRUE(pki_->signPackage(pkg));
        const std::string header = srv_ + "/chanA/7/header.json";
        ASSERT_EQ(make_archive("chanA", 7, header, srv_ + "/archives/ar7",
                               "plain:" + pkg + "/data/VelmoraUpdate.exe bzip2:" + pkg +
                                   "/data/VelmoraUpdate.json plain:" + pkg + "/kyt.manifest plain:" + pkg +
                                   "/kyt.manifest.p7s"),
                  0);
        // The installer and its version file live in "data/" of the version folder.
        ASSERT_EQ(jvtest::runCommand("python3 -c 'import json,sys; h=json.load(open(sys.argv[1]));"
                                     "[f.update(path=[\"data\"]) for f in h[\"files\"] if f[\"filename\"].startswith(\"VelmoraUpdate\")];"
                                     "json.dump(h,open(sys.argv[1],\"w\"))' " + header)
                      .exitCode,
                  0);
        for (const char* name : {"VelmoraUpdate.exe", "VelmoraUpdate.json", "kyt.manifest", "kyt.manifest.p7s"})
            ASSERT_EQ(jvtest::runCommand(std::string("f=$(find ") + pkg + " -name " + name + "); cp $f " + srv_ +
                                         "/files/$(sha256sum $f | cut -c1-64)")
                          .exitCode,
                      0);
        const size_t size = vorn2test::slurp(srv_ + "/archives/ar7").size();
        vorn2test::put(srv_ + "/chanA/7/options.json",
                       "{\"vorn2ar1\":{\"id\":\"ar7\",\"size\":" + std::to_string(size) + "}}");
        vorn2test::put(srv_ + "/list.json", "{\"updates\":[{\"type\":\"chanA\",\"version\":7,\"cookie\":\"c1\"}]}");
    }
    void TearDown() override {
        jv::logging::setTaggedLogCallback(nullptr);
        StopServer();
    }

    std::unique_ptr<Vorn2UpdateHandler> handler(const std::string& provisioningHost = "localhost",
                                                bool httpsDisabled = false) {
        Vorn2UpdateEnvironment environment;
        environment.updateBasePath = basePath_ ? *basePath_ : data_ + "/";
        environment.serverUrl = base_;
        environment.channelName = "chanA";
        environment.userAgent = "Velmora/3.0";
        environment.kytRootCertificate = pki_->root();
        environment.provisioningHost = provisioningHost;
        environment.librarySink = [this](JV::LogLevel, const std::wstring& text) {
            std::lock_guard<std::mutex> lock(logMutex_);
            for (wchar_t c : text) log_ += c < 0x80 ? static_cast<char>(c) : '?';
            log_ += "\n";
        };
        return std::make_unique<Vorn2UpdateHandler>(environment, httpsDisabled);
    }
    // This user's place in the shared update folder is another user's folder and the user's
    // data folder cannot take the update folder: only a fresh folder in the Temp is left.
    void takeAwayBothUpdateFolders() {
        const std::string shared = plat::knownFolderPath(plat::KnownFolder::CommonAppData) + "/Corvalt/Velmora/Updates";
        const std::string own = shared + "/" + std::to_string(::geteuid());
        ASSERT_EQ(
            jvtest::runCommand("mkdir -p -m 1777 " + shared + " && mkdir -m 0777 " + own + " && chown 65534 " + own)
                .exitCode,
            0);
        vorn2test::put(plat::knownFolderPath(plat::KnownFolder::LocalAppData) + "/Corvalt", "a file");
    }
    bool logged(const std::string& text) {
        std::lock_guard<std::mutex> lock(logMutex_);
        return log_.find(text) != std::string::npos;
    }
    int fileRequests() {
        int n = 0;
        for (const auto& r : requests()) n += r["path"].get<std::string>().rfind("f/", 0) == 0;
        return n;
    }
    std::unique_ptr<kyttest::SigningPki> pki_;
    std::optional<std::string> basePath_;  // the library's folder when not data_
    std::mutex logMutex_;
    std::string log_;
};

TEST_F(Vorn2UpdateHandlerTest, CheckEndsInUpdateAvailableWithTheVersionFile) {
    auto h = handler();
    QSignalSpy available(h.get(), &Vorn2UpdateHandler::updateAvailable);
    QSignalSpy active(h.get(), &Vorn2UpdateHandler::isActiveChanged);
    ASSERT_TRUE(h->checkUpdates());
    EXPECT_TRUE(h->isActive());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return available.count() == 1 && active.count() == 2; })) << log_;
    EXPECT_EQ(active.at(0).at(0).toBool(), true);
    EXPECT_EQ(active.at(1).at(0).toBool(), false);
    EXPECT_FALSE(h->isActive());
    EXPECT_FALSE(h->hasFailed());
    EXPECT_EQ(h->getAvailableUpdateVersion(), "3.4.5.6");
    // Running on an excluded build: still announced, only the gate says no.
    EXPECT_FALSE(h->isUpdateSupportedOnThisOS());
    EXPECT_TRUE(logged("Current OS version is not supported:10.0.18362")) << log_;
    EXPECT_EQ(h->getDownloadedInstallerPath(), QString::fromStdString(data_ + "/chanA/7/data/VelmoraUpdate.exe"));
    EXPECT_FALSE(h->clearProblematicUpdate(h->getDownloadedInstallerPath()));
    EXPECT_TRUE(QFileInfo::exists(h->getDownloadedInstallerPath()));
}

TEST_F(Vorn2UpdateHandlerTest, TamperedPackageFailsFatallyAndIsRepairedByOneFileFetch) {
    // Version 7 is held already, its installer altered after the download.
    const std::string held = data_ + "/chanA/7";
    ASSERT_EQ(jvtest::runCommand("mkdir -p " + held + " && cp -r " + dir_ + "/pkg/. " + held + " && cp " + srv_ +
                                 "/chanA/7/header.json " + data_ + "/chanA/header.json")
                  .exitCode,
              0);
    const std::string installer = held + "/data/VelmoraUpdate.exe";
    const std::string original = vorn2test::slurp(installer);
    ASSERT_EQ(jvtest::runCommand("printf 'X' | dd of=" + installer + " bs=1 seek=50 conv=notrunc 2>/dev/null").exitCode, 0);
    auto h = handler();
    QSignalSpy failed(h.get(), &Vorn2UpdateHandler::updateCheckFailed);
    QSignalSpy available(h.get(), &Vorn2UpdateHandler::updateAvailable);
    clear_requests();
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return failed.count() == 1 && logged("Repair succeeded:"); })) << log_;
    EXPECT_TRUE(failed.at(0).at(0).toBool());
    EXPECT_EQ(available.count(), 0);
    EXPECT_TRUE(logged("Kyt verification failed!"));
    EXPECT_EQ(fileRequests(), 1);
    EXPECT_EQ(vorn2test::slurp(installer), original);
}

TEST_F(Vorn2UpdateHandlerTest, FailureIsFatalWhenTheProvisioningHostResolves) {
    vorn2test::put(srv_ + "/list.json", "not json");
    auto h = handler("localhost");
    QSignalSpy failed(h.get(), &Vorn2UpdateHandler::updateCheckFailed);
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return failed.count() == 1; })) << log_;
    EXPECT_TRUE(failed.at(0).at(0).toBool());
    EXPECT_TRUE(h->hasFailed());
    EXPECT_EQ(h->getLastError(), 209);
}

TEST_F(Vorn2UpdateHandlerTest, FailureIsNotFatalWhenTheProvisioningHostDoesNotResolve) {
    vorn2test::put(srv_ + "/list.json", "not json");
    auto h = handler("update-test.invalid");
    QSignalSpy failed(h.get(), &Vorn2UpdateHandler::updateCheckFailed);
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return failed.count() == 1; })) << log_;
    EXPECT_FALSE(failed.at(0).at(0).toBool());
    EXPECT_TRUE(logged("Not fatal failure as no network available"));
}

TEST_F(Vorn2UpdateHandlerTest, PlainHttpWhenHttpsIsOff) {
    EXPECT_EQ(Vorn2UpdateHandler::serverUrlFor("https://u.example/https:/x", true), "http://u.example/http:/x");
    EXPECT_EQ(Vorn2UpdateHandler::serverUrlFor("https://u.example/", false), "https://u.example/");
    // The plain listener serves a check whose configured URL said https.
    const std::string plain = base_;
    base_ = "https" + plain.substr(4);
    auto h = handler("localhost", true);
    QSignalSpy available(h.get(), &Vorn2UpdateHandler::updateAvailable);
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return available.count() == 1; }));
    EXPECT_FALSE(requests().empty());
}

TEST_F(Vorn2UpdateHandlerTest, DestroyingDuringALookupEmitsNothing) {
    vorn2test::put(srv_ + "/list.json", "not json");
    // A name server that takes the query and never answers keeps the look-up running (the
    // machine's own would answer, or be unreachable from this namespace, at once).
    ASSERT_NO_FATAL_FAILURE(nstest::useOnlyNameServer("127.0.0.1"));
    const plat::UniqueFd silent = nstest::swallowingNameServer("127.0.0.1");
    auto h = handler("update-test.invalid");
    QSignalSpy failed(h.get(), &Vorn2UpdateHandler::updateCheckFailed);
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return logged("check Internet connectivity with:"); }));
    h.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(logged("Abort lookup")) << log_;
    EXPECT_FALSE(logged("num results:")) << log_;
    EXPECT_EQ(failed.count(), 0);
}

// A version file swapped after the check (same size, another version) announces nothing: the
// bytes read must be the ones the signed manifest lists.
TEST_F(Vorn2UpdateHandlerTest, SwappedVersionFileCannotAnnounceAnotherVersion) {
    auto h = handler();
    QSignalSpy available(h.get(), &Vorn2UpdateHandler::updateAvailable);
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return available.count() == 1; })) << log_;
    ASSERT_EQ(h->getAvailableUpdateVersion(), "3.4.5.6");
    const std::string file = data_ + "/chanA/7/data/VelmoraUpdate.json";
    std::string text = vorn2test::slurp(file);
    text.replace(text.find("3.4.5.6"), 7, "9.4.5.6");
    vorn2test::put(file + ".new", text);
    ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);
    EXPECT_EQ(h->getAvailableUpdateVersion(), "");
    EXPECT_TRUE(logged("Version file does not match the signed manifest")) << log_;
    // Reporting the download checks again and fails.
    QSignalSpy downloadFailed(h.get(), &Vorn2UpdateHandler::updateDownloadFailed);
    EXPECT_TRUE(h->downloadUpdate());
    ASSERT_TRUE(svctest::processEventsUntil([&] { return downloadFailed.count() == 1; }));
    EXPECT_TRUE(downloadFailed.at(0).at(0).toBool());
}

// Closing the handler keeps the all-users lock until the library's running work has ended:
// the library's task is held at its first opening of the channel's folder (a fanotify
// permission event, which the handler's own teardown never waits on) while the handler is
// destroyed on another thread, and the lock must still be taken until the task is let go.
TEST_F(Vorn2UpdateHandlerTest, LockIsHeldUntilTheLibrarysWorkHasStopped) {
    Vorn2UpdateEnvironment environment;
    environment.updateBasePath = data_ + "/";
    environment.serverUrl = base_;
    environment.channelName = "chanA";
    environment.kytRootCertificate = pki_->root();
    environment.provisioningHost = "localhost";
    ASSERT_EQ(::mkdir((data_ + "/chanA").c_str(), 0700), 0);
    auto h = std::make_unique<Vorn2UpdateHandler>(environment, false);
    FirstOpeningGate gate(data_ + "/chanA");
    ASSERT_EQ(gate.error(), "");
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(gate.waitUntilInside());
    std::atomic<pid_t> closer{0};
    std::thread closing([&] {
        closer = jvtest::currentThreadId();
        h.reset();
    });
    ASSERT_TRUE(jvtest::eventually([&] { return closer.load() != 0; }));
    ASSERT_TRUE(jvtest::waitUntilBlocked(closer.load()));
    {
        SingleAccessForAllUsersChecker probe;
        EXPECT_TRUE(probe.anotherUserHasAccess());
    }
    gate.letGo();
    closing.join();
    SingleAccessForAllUsersChecker after;
    EXPECT_FALSE(after.anotherUserHasAccess());
}

// Two users' checks at once: the first holds the all-users lock while its check runs (the
// server accepts and never answers), the second stays out; once the first ends, the other
// user gets it.
TEST_F(Vorn2UpdateHandlerTest, SecondUsersCheckWaitsForTheFirstUsersLock) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    // Probes of other users reach the state root, the certificate and a data folder each.
    ASSERT_EQ(::chmod(plat::stateRoot().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(jvtest::runCommand("chmod a+r " + pki_->root() +
                                 "; mkdir -m 0777 " + dir_ + "/u1 " + dir_ + "/u2")
                  .exitCode,
              0);
    {
        SingleAccessForAllUsersChecker makesTheFolder;
        ASSERT_FALSE(makesTheFolder.anotherUserHasAccess());
    }
    CheckProbe first(65533, url, dir_ + "/u1", pki_->root());
    EXPECT_NE(first.output().find("Got global lock"), std::string::npos) << first.output();
    CheckProbe second(65534, url, dir_ + "/u2", pki_->root());
    EXPECT_NE(second.output().find("Other user has global lock already"), std::string::npos) << second.output();
    EXPECT_EQ(second.output().find("Got global lock"), std::string::npos) << second.output();
    EXPECT_EQ(second.stop(), 0);
    EXPECT_EQ(first.stop(), 0);
    CheckProbe again(65534, url, dir_ + "/u2", pki_->root());
    EXPECT_NE(again.output().find("Got global lock"), std::string::npos) << again.output();
    again.stop();
    ::close(listener);
}


// Shell commands as another user.
int runAs(unsigned uid, const std::string& command) {
    return jvtest::runCommand("/usr/bin/setpriv --reuid " + std::to_string(uid) + " --regid " + std::to_string(uid) +
                              " --clear-groups sh -c '" + command + "'")
        .exitCode;
}

// Two users update through the machine-wide folder, each in a folder of its own that only it
// can write; what one user plants where the other's folder goes (a link, a folder of its own,
// a shared folder it controls) is refused clearly and nothing is written through it.
TEST_F(Vorn2UpdateHandlerTest, TwoUsersUpdateThroughTheSharedFolderEachInAFolderOfItsOwn) {
    constexpr unsigned kFirst = 65533, kSecond = 65534;
    ASSERT_EQ(::chmod(plat::stateRoot().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(jvtest::runCommand("chmod a+r " + pki_->root()).exitCode, 0);
    {
        SingleAccessForAllUsersChecker makesTheFolder;
        ASSERT_FALSE(makesTheFolder.anotherUserHasAccess());
    }
    // As the service lays it: root's, open to all, sticky.
    const std::string shared = dir_ + "/shared";
    ASSERT_EQ(jvtest::runCommand("mkdir -m 1777 " + shared).exitCode, 0);
    for (const unsigned uid : {kFirst, kSecond}) {
        SCOPED_TRACE(uid);
        CheckProbe probe(uid, base_, "shared:" + shared, pki_->root());
        EXPECT_TRUE(probe.waitFor("available")) << probe.output();
        probe.stop();
        const std::string own = shared + "/" + std::to_string(uid);
        struct stat st {};
        ASSERT_EQ(::lstat(own.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(::stat((own + "/chanA/7/data/VelmoraUpdate.exe").c_str(), &st), 0) << probe.output();
        EXPECT_EQ(st.st_uid, uid);
    }
    // Neither user can put anything, a hard link included, into the other's folder.
    const std::string firstsInstaller = shared + "/65533/chanA/7/data/VelmoraUpdate.exe";
    EXPECT_NE(runAs(kFirst, "ln /etc/hostname " + shared + "/65534/x 2>/dev/null"), 0);
    EXPECT_NE(runAs(kSecond, "ln " + firstsInstaller + " " + shared + "/65534/x 2>/dev/null"), 0);
    EXPECT_NE(runAs(kFirst, "mv " + shared + "/65534 " + shared + "/gone 2>/dev/null"), 0);

    // The second user's private folder, which a planted link would reach.
    const std::string victim = dir_ + "/victim";
    ASSERT_EQ(jvtest::runCommand("mkdir -m 0700 " + victim + " && chown 65534:65534 " + victim).exitCode, 0);
    struct Plant {
        const char* what;
        std::string setUp;  // run as root, then as the first user
        std::string asFirst;
        std::string shared;
        const char* refusal;
    };
    const std::string planted = dir_ + "/planted";
    const Plant plants[] = {
        {"a link in the second user's place", "mkdir -m 1777 " + planted + "1", "ln -s " + victim + " " + planted + "1/65534",
         planted + "1", "is not a folder of its own"},
        {"a folder of the first user in its place", "mkdir -m 1777 " + planted + "2", "mkdir -m 0777 " + planted + "2/65534",
         planted + "2", "belongs to another user"},
        {"a shared folder of the first user", "mkdir -m 1777 " + planted + "3", "mkdir -m 1777 " + planted + "3/shared",
         planted + "3/shared", "belongs to another user"},
        {"a shared folder without the sticky bit", "mkdir -m 0777 " + planted + "4", "true", planted + "4",
         "without the sticky bit"},
        {"a folder of the first user on the way",
         "mkdir -p -m 0755 " + planted + "5/home && chown 65533 " + planted + "5/home && mkdir -m 1777 " + planted +
             "5/home/shared",
         "true", planted + "5/home/shared", "a folder on the way"},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        ASSERT_EQ(jvtest::runCommand(plant.setUp).exitCode, 0);
        ASSERT_EQ(runAs(kFirst, plant.asFirst), 0);
        CheckProbe probe(kSecond, base_, "shared:" + plant.shared, pki_->root());
        const int status = probe.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_NE(probe.output().find("refused: "), std::string::npos) << probe.output();
        EXPECT_NE(probe.output().find(plant.refusal), std::string::npos) << probe.output();
        EXPECT_EQ(jvtest::runCommand("find " + victim + " -mindepth 1 | wc -l").output, "0\n");
    }
}

// Neither the shared update folder (another user took this user's place) nor the user's own
// data folder can be used: the update goes to a fresh folder of this user's own Temp, never
// to the temporary folder all users share, where another user planted links to this user's
// file under the names the library writes. When the Temp is not this user's alone, no folder
// at all: the check fails and nothing is written.
TEST_F(Vorn2UpdateHandlerTest, WithoutItsUpdateFoldersAUserUpdatesOnlyInAFreshPrivateFolder) {
    const std::string sharedTemp = dir_ + "/tmp";
    const std::string victim = dir_ + "/victim.txt";
    vorn2test::put(victim, "precious notes");
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(jvtest::runCommand("mkdir -m 1777 " + sharedTemp + " && chown 65534 " + victim).exitCode, 0);
    ASSERT_EQ(runAs(65534, "mkdir -m 0777 " + sharedTemp + "/chanA && ln -s " + victim + " " + sharedTemp +
                               "/chanA/dnld_state.json && ln -s " + victim + " " + sharedTemp + "/chanA/header.json"),
              0);
    ::setenv("TMPDIR", sharedTemp.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(takeAwayBothUpdateFolders());
    const std::string temp = plat::knownFolderPath(plat::KnownFolder::Temp);
    struct Case {
        const char* what;
        std::string setUp;  // on the user's Temp
        bool usable;
    };
    const Case cases[] = {
        {"the user's own Temp", "true", true},
        {"the Temp is a link to the shared temporary folder", "rmdir " + temp + " && ln -s " + sharedTemp + " " + temp,
         false},
        {"the Temp belongs to another user", "chown 65534 " + temp, false},
        {"others may write into the Temp", "chmod 1777 " + temp, false},
        {"the Temp is a file", "rmdir " + temp + " && touch " + temp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(jvtest::runCommand("rm -rf " + temp + " && mkdir -m 0755 " + temp + " && " + c.setUp).exitCode, 0);
        {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_.clear();
        }
        clear_requests();
        const std::string folder = Vorn2UpdateHandler::updateBaseFolder();
        EXPECT_TRUE(logged("Cannot use the shared update folder:")) << log_;
        basePath_ = folder;
        auto h = handler();
        QSignalSpy available(h.get(), &Vorn2UpdateHandler::updateAvailable);
        QSignalSpy failed(h.get(), &Vorn2UpdateHandler::updateCheckFailed);
        ASSERT_TRUE(h->checkUpdates());
        ASSERT_TRUE(svctest::processEventsUntil([&] { return available.count() + failed.count() == 1; })) << log_;
        if (c.usable) {
            ASSERT_EQ(folder.rfind(temp + "/", 0), 0u) << folder;
            struct stat st {};
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_TRUE(logged("Failed to get folder for storing update. defaulting to:")) << log_;
            EXPECT_TRUE(logged("Storing update in:")) << log_;
            EXPECT_TRUE(logged(folder)) << log_;
            EXPECT_EQ(available.count(), 1) << log_;
            EXPECT_TRUE(QFileInfo(QString::fromStdString(folder + "chanA/7/data/VelmoraUpdate.exe")).isFile());
            // Every run a new one: nobody can have prepared it.
            const std::string next = Vorn2UpdateHandler::updateBaseFolder();
            EXPECT_FALSE(next.empty());
            EXPECT_NE(next, folder);
        } else {
            EXPECT_EQ(folder, "");
            EXPECT_TRUE(logged("Failed to get folder for storing update, no update in this run:")) << log_;
            EXPECT_FALSE(logged("defaulting to:")) << log_;
            EXPECT_TRUE(logged("No folder for storing update")) << log_;
            EXPECT_EQ(failed.count(), 1) << log_;
            EXPECT_TRUE(requests().empty());
        }
        EXPECT_EQ(vorn2test::slurp(victim), "precious notes");
    }
}

// Two updaters of one user that found neither of their update folders, each in a fresh folder
// of the user's Temp: the one that ends takes its folder with it (a link in it is removed, not
// followed), the other's stays while it runs, and after the last nothing of them is left.
TEST_F(Vorn2UpdateHandlerTest, FreshUpdateFoldersGoWithTheirHandlers) {
    ASSERT_NO_FATAL_FAILURE(takeAwayBothUpdateFolders());
    const std::string temp = plat::knownFolderPath(plat::KnownFolder::Temp);
    const std::string outside = dir_ + "/outside";
    ASSERT_EQ(jvtest::runCommand("rm -rf " + temp + " && mkdir -m 0700 " + temp + " && mkdir " + outside +
                                 " && echo keep > " + outside + "/precious")
                  .exitCode,
              0);
    // The names in the Temp, one a line.
    auto fresh = [&] { return jvtest::runCommand("cd " + temp + " && ls -A").output; };
    auto first = std::make_unique<Vorn2UpdateHandler>(nullptr, false);
    const std::string firstName = HLXStringUtils::trim(fresh(), "\n");
    ASSERT_EQ(firstName.rfind("VelmoraUpdate.", 0), 0u) << firstName;
    auto second = std::make_unique<Vorn2UpdateHandler>(nullptr, false);
    std::string secondName = fresh();
    ASSERT_NE(secondName.find(firstName + "\n"), std::string::npos) << secondName;
    secondName.erase(secondName.find(firstName + "\n"), firstName.size() + 1);
    secondName = HLXStringUtils::trim(secondName, "\n");
    ASSERT_EQ(secondName.rfind("VelmoraUpdate.", 0), 0u) << secondName;
    // What a download leaves there, and a link out of the folder.
    for (const std::string& name : {firstName, secondName})
        ASSERT_EQ(jvtest::runCommand("cd " + temp + "/" + name +
                                     " && mkdir -p chanA/7/data && echo x > chanA/7/data/f && ln -s " + outside +
                                     " chanA/out")
                      .exitCode,
                  0);

    first.reset();
    EXPECT_EQ(fresh(), secondName + "\n");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(temp + "/" + secondName + "/chanA/7/data/f")).isFile());
    EXPECT_TRUE(logged("Removed update folder:" + temp + "/" + firstName)) << log_;
    second.reset();
    EXPECT_EQ(fresh(), "");
    EXPECT_EQ(vorn2test::slurp(outside + "/precious"), "keep\n");
}

// The fresh folder goes only once the library has stopped working in it: the library's task is
// held inside the folder (at its first opening of the channel's folder, a fanotify permission
// event) while the handler is destroyed on another thread, and the folder must still be there
// until the task is let go. A folder the handler was only given stays.
TEST_F(Vorn2UpdateHandlerTest, FreshUpdateFolderStaysWhileTheLibraryWorksInIt) {
    const std::string temp = plat::knownFolderPath(plat::KnownFolder::Temp);
    ASSERT_EQ(jvtest::runCommand("rm -rf " + temp + " && mkdir -m 0700 " + temp).exitCode, 0);
    std::string problem;
    const std::string folder = freshPrivateFolder(temp, problem);
    ASSERT_FALSE(folder.empty()) << problem;
    ASSERT_EQ(::mkdir((folder + "chanA").c_str(), 0700), 0);
    Vorn2UpdateEnvironment environment;
    environment.updateBasePath = folder;
    environment.removeUpdateBasePath = true;
    environment.serverUrl = base_;
    environment.channelName = "chanA";
    environment.kytRootCertificate = pki_->root();
    environment.provisioningHost = "localhost";
    auto h = std::make_unique<Vorn2UpdateHandler>(environment, false);

    FirstOpeningGate gate(folder + "chanA");
    ASSERT_EQ(gate.error(), "");
    ASSERT_TRUE(h->checkUpdates());
    ASSERT_TRUE(gate.waitUntilInside()) << log_;
    std::atomic<pid_t> closer{0};
    std::thread closing([&] {
        closer = jvtest::currentThreadId();
        h.reset();
    });
    // Waiting for the held task; a removal made before that wait would have taken the folder
    // by now (the gate lets every opening after the first through).
    EXPECT_TRUE(jvtest::eventually([&] { return closer.load() != 0; }) && jvtest::waitUntilBlocked(closer.load()));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder + "chanA")).isDir());
    gate.letGo();
    closing.join();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder)));

    // Given without being the handler's to remove: it stays.
    const std::string given = freshPrivateFolder(temp, problem);
    ASSERT_FALSE(given.empty()) << problem;
    basePath_ = given;
    handler().reset();
    EXPECT_TRUE(QFileInfo(QString::fromStdString(given)).isDir());
}

}  // namespace
