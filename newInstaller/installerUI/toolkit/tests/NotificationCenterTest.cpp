// The notification centre: delivery on update, posts during delivery, removal in a callback,
// pending checks, a deleted element's notifications, and posts from a second thread (also
// under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "newInstaller/installerUI/toolkit/NotificationCenter.h"
#include "newInstaller/installerUI/toolkit/Renderable.h"

namespace {

// Each test leaves the process-wide centre without observers or queued notifications.
class NotificationCenterTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The test body's locals are gone by now and its callbacks hold them by reference, so the
        // observers must go before the update that empties the queue. Observers under a key other
        // than this are not covered here.
        center.removeObservers(this);
        center.update(0);
    }
    NotificationCenter& center = NotificationCenter::getInstance();
};

TEST_F(NotificationCenterTest, DeliversOnUpdateByExactNameWithPayloadAndUserData) {
    EXPECT_TRUE(UpdateableManager::instance().contains(&center));
    std::vector<std::string> seen;
    // The first argument is the key that removeObservers takes, and the last comes back as
    // userData: 7 and 8 tell the two ExitProcess observers apart, though they share key and name.
    center.addObserver(this, [&](Notification* n) {
        seen.push_back(n->name + " " + std::to_string(n->kind) + " " + std::to_string(n->intValue) + " " +
                       std::to_string(n->userData) + " " + std::string(n->text.begin(), n->text.end()));
    }, "ExitProcess", 7);
    center.addObserver(this, [&](Notification* n) { seen.push_back("second " + std::to_string(n->userData)); },
                       "ExitProcess", 8);
    center.addObserver(this, [&](Notification* n) { seen.push_back("text " + std::string(n->text.begin(), n->text.end())); },
                       "Text", 0);
    center.postNotification("ExitProcess", 1);
    center.postNotification("ExitProces");   // a prefix is another name
    center.postNotification("Text", u"ab");
    center.postNotification("ExitProcess");  // no payload: 0
    EXPECT_TRUE(seen.empty());               // never delivered while posting
    EXPECT_TRUE(center.isNotificationPending("Text"));
    EXPECT_FALSE(center.isNotificationPending("Tex"));
    UpdateableManager::instance().update(0.016f);
    // Posts come out in posting order and, within one post, observers run in the order they were
    // added. The lines with 7 end in a space because their text is empty.
    EXPECT_EQ(seen, (std::vector<std::string>{"ExitProcess 1 1 7 ", "second 8", "text ab", "ExitProcess 1 0 7 ",
                                              "second 8"}));
    EXPECT_FALSE(center.isNotificationPending("Text"));
}

TEST_F(NotificationCenterTest, PendingGateAndPostsFromCallbacksWaitForTheNextUpdate) {
    int delivered = 0;
    center.addObserver(this, [&](Notification*) {
        ++delivered;
        // This posts only if the notification being delivered no longer counts as pending;
        // otherwise nothing would be queued for the check after the update.
        if (!center.isNotificationPending("WindowsResolutionChanged")) center.postNotification("WindowsResolutionChanged");
    }, "WindowsResolutionChanged", 0);
    for (int i = 0; i < 2; ++i) {
        if (!center.isNotificationPending("WindowsResolutionChanged")) center.postNotification("WindowsResolutionChanged");
    }
    center.update(0);
    EXPECT_EQ(delivered, 1);  // one post made, the callback's own post waits
    EXPECT_TRUE(center.isNotificationPending("WindowsResolutionChanged"));
    // The callback's post is still queued here; with its observer gone, the next update calls
    // nobody and the count stays at 1.
    center.removeObservers(this);
    center.update(0);
    EXPECT_EQ(delivered, 1);
}

TEST_F(NotificationCenterTest, RemovingObserversInACallbackStopsTheRest) {
    std::vector<std::string> seen;
    int other = 0;
    center.addObserver(this, [&](Notification* n) {
        seen.push_back("first " + n->name);
        // The other key's observers both still have work in this same update, one for A later in
        // line and one for the queued B, so the removal must take effect in mid-delivery.
        center.removeObservers(&other);
    }, "A", 0);
    center.addObserver(&other, [&](Notification* n) { seen.push_back("other " + n->name); }, "A", 0);
    center.addObserver(&other, [&](Notification* n) { seen.push_back("other " + n->name); }, "B", 0);
    center.postNotification("A");
    center.postNotification("B");
    center.update(0);
    EXPECT_EQ(seen, (std::vector<std::string>{"first A"}));
}

TEST_F(NotificationCenterTest, DeletedElementsPendingNotificationsAreDropped) {
    auto* element = new Renderable();
    int calls = 0;
    // The element itself is the key, and the test never removes it: the delete below must take the
    // observer away while its notification is still queued.
    center.addObserver(element, [element, &calls](Notification*) {
        element->setAlpha(0.5f);  // would touch freed memory (ASan)
        ++calls;
    }, "InstallationStarted", 0);
    center.postNotification("InstallationStarted");
    delete element;
    center.update(0);
    EXPECT_EQ(calls, 0);
}

TEST_F(NotificationCenterTest, PostsFromASecondThread) {
    std::atomic<int> delivered{0};
    center.addObserver(this, [&](Notification* n) { delivered += n->intValue; }, "Count", 0);
    constexpr int kPosts = 2000;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) {
            center.postNotification("Count", 1);
            center.isNotificationPending("Count");
        }
        done = true;
    });
    while (!done) {
        center.update(0);
        center.isNotificationPending("Count");
    }
    poster.join();
    // Posts made after the loop's last update are still queued, and after the join no more can
    // come. Each adds 1, so a sum of 2000 means none was lost or delivered twice.
    center.update(0);
    EXPECT_EQ(delivered.load(), kPosts);
}

}  // namespace
