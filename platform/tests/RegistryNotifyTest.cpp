/*
 * Checks that a registry watch signals its event, or ends a blocking wait, for the changes its
 * filter and subtree flag cover, and stays silent for others. The tests keep a key and an event
 * together in a Watched, arm it, make a change from this or another process and then wait on the
 * event. Arming must come before the change, and an event that has fired must be reset before it
 * can show a second one. Silence is shown by a timed wait that runs out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/KernelObjects.h"
#include "platform/Registry.h"
#include "platform/tests/TestProcess.h"
#include "platform/testsupport/ThreadState.h"

using namespace plat;

namespace {

using plattest::childProgram;
using plattest::kPatienceMs;

// A key and an event for one watch.
struct Watched {
    HKEY key = nullptr;
    HANDLE event = nullptr;
    explicit Watched(const char16_t* path) {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        // Manual reset and unsignalled at first: once fired it stays so, and firedWithin gives the
        // same answer until ResetEvent.
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    // The key goes first: closing a watched key signals its event, so the event must still exist.
    // A test that closes the key itself sets it to null, which keeps it from being closed twice.
    ~Watched() {
        if (key) RegCloseKey(key);
        CloseHandle(event);
    }
    LSTATUS arm(bool subtree, DWORD filter) { return RegNotifyChangeKeyValue(key, subtree, filter, event, TRUE); }
    bool firedWithin(DWORD ms) { return WaitForSingleObject(event, ms) == WAIT_OBJECT_0; }
};

void setDword(HKEY key, const char16_t* name, DWORD v) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// A silent watch costs this time in full: the four silent rows of the filter table take 1.2 s. A
// signal that came even later would go unnoticed.
constexpr DWORD kQuiet = 300;  // how long a watch that must not fire is given
// How long a watch that must fire is given: a loaded CI machine may stall a process (or the
// start of a child) for seconds.

}  // namespace

TEST(RegistryNotify, WriteFromAnotherProcessSignalsTheEvent) {
    Watched w(u"SOFTWARE\\Notify\\Cross");
    ASSERT_EQ(w.arm(false, REG_NOTIFY_CHANGE_LAST_SET), ERROR_SUCCESS);
    EXPECT_FALSE(w.firedWithin(0));
    // The child spells the key in other case and prints the status of its write, 0 for success.
    ASSERT_EQ(plattest::run({childProgram(), "set-dword", "HKLM", "SOFTWARE\\notify\\CROSS", "V", "1"}).out, "0\n");
    EXPECT_TRUE(w.firedWithin(kPatienceMs));
}

TEST(RegistryNotify, FilterAndSubtreeDecideWhatFires) {
    struct Case {
        const char* what;
        bool subtree;
        DWORD filter;
        bool fires;
    } cases[] = {
        {"value here", false, REG_NOTIFY_CHANGE_LAST_SET, true},
        {"value here", false, REG_NOTIFY_CHANGE_NAME, false},
        {"subkey here", false, REG_NOTIFY_CHANGE_NAME, true},
        {"subkey here", false, REG_NOTIFY_CHANGE_LAST_SET, false},
        {"value below", false, REG_NOTIFY_CHANGE_LAST_SET, false},
        {"value below", true, REG_NOTIFY_CHANGE_LAST_SET, true},
        {"sibling value", true, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row gets its own key, FilterA to FilterG, so changes made for one cannot fire
        // another.
        const std::u16string base = u"SOFTWARE\\Notify\\Filter" + std::u16string(1, static_cast<char16_t>(u'A' + n++));
        Watched w(base.c_str());
        HKEY below = nullptr, sibling = nullptr;
        // Both extra keys are made before arming, or their creation could count as a change. The
        // sibling's name, such as FilterGSibling, starts with the watched key's name but is not
        // below it, so matching paths by bare prefix would fail the last row.
        RegCreateKeyExW(w.key, u"Below\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr);
        const std::u16string siblingPath = base + u"Sibling";
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, siblingPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sibling, nullptr);
        ASSERT_EQ(w.arm(c.subtree, c.filter), ERROR_SUCCESS);
        const std::string what = c.what;
        if (what == "value here") setDword(w.key, u"V", 1);
        if (what == "subkey here") {
            HKEY sub = nullptr;
            RegCreateKeyExW(w.key, u"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr);
            RegCloseKey(sub);
        }
        if (what == "value below") setDword(below, u"V", 1);
        if (what == "sibling value") setDword(sibling, u"V", 1);
        EXPECT_EQ(w.firedWithin(c.fires ? kPatienceMs : kQuiet), c.fires) << c.what << " subtree " << c.subtree;
        RegCloseKey(below);
        RegCloseKey(sibling);
    }
}

TEST(RegistryNotify, OneShotUntilArmedAgain) {
    Watched w(u"SOFTWARE\\Notify\\Once");
    ASSERT_EQ(w.arm(false, REG_NOTIFY_CHANGE_LAST_SET), ERROR_SUCCESS);
    setDword(w.key, u"V", 1);
    ASSERT_TRUE(w.firedWithin(kPatienceMs));
    // Without the reset the event would still be signalled from the first write, and the silent
    // check would fail.
    ResetEvent(w.event);
    setDword(w.key, u"V", 2);
    EXPECT_FALSE(w.firedWithin(kQuiet));
    ASSERT_EQ(w.arm(false, REG_NOTIFY_CHANGE_LAST_SET), ERROR_SUCCESS);
    setDword(w.key, u"V", 3);
    EXPECT_TRUE(w.firedWithin(kPatienceMs));
}

TEST(RegistryNotify, ClosingOrDeletingTheKeySignals) {
    Watched closed(u"SOFTWARE\\Notify\\Closed");
    ASSERT_EQ(closed.arm(true, REG_NOTIFY_CHANGE_LAST_SET), ERROR_SUCCESS);
    RegCloseKey(closed.key);
    closed.key = nullptr;
    EXPECT_TRUE(closed.firedWithin(0));

    Watched deleted(u"SOFTWARE\\Notify\\Deleted\\Leaf");
    ASSERT_EQ(deleted.arm(false, REG_NOTIFY_CHANGE_LAST_SET), ERROR_SUCCESS);
    // The watch is on the leaf, leaves out the subtree and filters on values only; losing the key
    // fires it all the same.
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Notify\\Deleted"), ERROR_SUCCESS);
    EXPECT_TRUE(deleted.firedWithin(kPatienceMs));
}

TEST(RegistryNotify, SynchronousWaitAndBadArguments) {
    Watched w(u"SOFTWARE\\Notify\\Sync");
    // A write before the watch is armed goes unseen: the writer writes only once this thread
    // sleeps in the wait, and writes again until the wait returns (any write after arming
    // ends it) instead of trusting one write to come late enough.
    const pid_t waiting = jvtest::currentThreadId();
    std::atomic<bool> returned{false};
    std::atomic<bool> returnedEarly{false};
    std::thread writer([&] {
        jvtest::waitUntilBlocked(waiting, std::chrono::seconds(60));
        // Read once the waiter sleeps and before the first write: true here means that the wait
        // ended on its own.
        returnedEarly = returned.load();
        for (DWORD v = 1; !returned; ++v) {
            setDword(w.key, u"V", v);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_EQ(RegNotifyChangeKeyValue(w.key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, FALSE), ERROR_SUCCESS);
    // Must be set before the join, or the writer's loop never ends.
    returned = true;
    writer.join();
    EXPECT_FALSE(returnedEarly.load()) << "the synchronous wait returned before any change";

    // Four refusals: an empty filter, an asynchronous watch with no event, a handle that is not an
    // event, and a key opened without the notify right.
    EXPECT_EQ(RegNotifyChangeKeyValue(w.key, FALSE, 0, w.event, TRUE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegNotifyChangeKeyValue(w.key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, TRUE), ERROR_INVALID_HANDLE);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    EXPECT_EQ(RegNotifyChangeKeyValue(w.key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, mutex, TRUE), ERROR_INVALID_HANDLE);
    CloseHandle(mutex);
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Notify\\Sync", 0, KEY_QUERY_VALUE, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegNotifyChangeKeyValue(readOnly, FALSE, REG_NOTIFY_CHANGE_LAST_SET, w.event, TRUE), ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
}
