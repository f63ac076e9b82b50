// The icon table shared by a discovery thread (adding entries) and the GUI thread (URL
// lookups): every entry arrives once with its own URL, and the reads race with nothing (run
// under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "HLXAppIconsCache.h"

namespace {


TEST(IconTableThreads, DiscoveryAddsWhileTheGuiThreadLooksUp) {
    HLXAppIconsCache cache;
    constexpr int kEntries = 400;
    std::atomic<bool> done{false};
    std::thread discovery([&] {
        for (int i = 0; i < kEntries; ++i) {
            const QString key = QStringLiteral("/apps/app%1.exe").arg(i);
            cache.addIconInfo(key, key, i % 3);
            cache.addIconInfo(key, QStringLiteral("/other.exe"), 9);  // the first entry wins
        }
        done = true;
    });
    // Lookups while entries arrive; a URL once seen never changes.
    std::vector<QString> firstSeen(kEntries);
    while (!done.load()) {
        for (int i = 0; i < kEntries; i += 37) {
            const QString url = cache.iconUrl(QStringLiteral("/apps/app%1.exe").arg(i));
            if (firstSeen[i].isEmpty()) firstSeen[i] = url;
            else ASSERT_EQ(url, firstSeen[i]);
        }
    }
    discovery.join();
    std::set<QString> urls;
    for (int i = 0; i < kEntries; ++i) {
        const QString url = cache.iconUrl(QStringLiteral("/apps/app%1.exe").arg(i));
        ASSERT_TRUE(url.startsWith("image://appicons/")) << i;
        if (!firstSeen[i].isEmpty()) EXPECT_EQ(url, firstSeen[i]);
        urls.insert(url);
    }
    EXPECT_EQ(urls.size(), static_cast<std::size_t>(kEntries));
}

}  // namespace
