// The globe renderer's idle flag is read without the lock by the render thread's scene-graph
// synchronisation while QML calls on the GUI thread write it under the lock: one thread
// polls isIdle while another writes properties and nodes. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <QColor>

#include <atomic>
#include <thread>

#include "ostragui/globe/GlobeViewRenderer.h"
#include "ostragui/globe/HLXGlobeRenderable.h"
#include "platform/testsupport/Eventually.h"

namespace {

TEST(GlobeViewRendererThreads, IdleIsReadUnlockedWhileWritesGoOn) {
    GlobeViewRenderer renderer;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> busyReads{0};
    std::thread reader([&] {
        while (!done) {
            busyReads += renderer.isIdle() ? 0 : 1;
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        renderer.setGlobeBorderWidth(static_cast<float>(i % 10) / 10.0f);
        renderer.setGlobeBorderColor(QColor(i % 256, 0, 0, 255));
        renderer.setCountryFlagUri("fi", "globe/flag_fi.png");
    }
    // Let the reader see the final state at least once.
    const int seen = reads;
    EXPECT_TRUE(jvtest::eventually([&] { return reads >= seen + 10; }));
    done = true;
    reader.join();
    // No viewport yet: every write leaves the view idle, and no animation runs before init.
    EXPECT_EQ(busyReads, 0);
    EXPECT_TRUE(renderer.isIdle());
    EXPECT_FLOAT_EQ(renderer.globeBorderWidth(), 0.9f);
    EXPECT_EQ(renderer.globeBorderColor(), QColor(1999 % 256, 0, 0, 255));
}

}  // namespace
