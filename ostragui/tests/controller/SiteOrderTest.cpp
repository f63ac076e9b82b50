// The site list's order on its own, built with the standard library's debug mode, which checks
// that std::sort is handed a strict weak ordering.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ostragui/controller/SiteOrder.h"
#include "ostragui/models/SiteInfo.h"

namespace {

const QString kAutomatic = "Automatic";
const QString kRecent = "Recent";

// The id also serves as the fourth argument and the group as the third, so a row differs from
// another only in id, group, long name and the two flags.
SiteInfo row(const QString& id, const QString& group, const QString& longName, bool automatic = false,
             bool recent = false) {
    return SiteInfo(id, "nil", group, id, longName, "", "", 0, 0, automatic, recent);
}

SiteOrder orderFor(const QString& topGroup, const QString& topSite, const std::vector<std::string>& recent) {
    SiteOrder order;
    order.automaticHeading = kAutomatic;
    order.recentHeading = kRecent;
    order.topGroup = topGroup;
    order.topSiteId = topSite;
    order.recentIds = recent;
    return order;
}

// Writes the whole order as one string, so a single comparison covers every row and a failure
// prints the full list. Each entry ends in a space, so the expected text must too. Two rows with
// the same group and id look alike here, which suits std::sort, as it may swap equivalent rows.
std::string describe(const std::vector<SiteInfo>& rows) {
    std::string text;
    for (const SiteInfo& r : rows) text += (r.localizedGroup() + "/" + r.id() + " ").toStdString();
    return text;
}

// Five sites in two groups, default s3, recent [s5, s1], and a recent row (s9) whose id the
// recent ids do not list, with a second row for the top site's id in its group.
std::vector<SiteInfo> fixture() {
    return {row("s3", kAutomatic, "Zurich", true), row("s1", "Europe", "Oslo"),    row("s1", kRecent, "Oslo", false, true),
            row("s2", "Europe", "Berlin"),         row("s3", "Europe", "Zurich"),  row("s4", "Americas", "Toronto"),
            row("s5", "Americas", "Boston"),       row("s5", kRecent, "Boston", false, true),
            row("s9", kRecent, "Nowhere", false, true), row("s8", kRecent, "Elsewhere", false, true),
            row("s3", "Europe", "Zurich")};
}

}  // namespace

TEST(SiteOrder, ShufflesSortAlikeInTheDocumentedOrder) {
    const SiteOrder order = orderFor("Europe", "s3", {"s5", "s1"});
    const auto less = [&](const SiteInfo& a, const SiteInfo& b) { return compareSites(a, b, order); };
    std::vector<SiteInfo> rows = fixture();
    std::sort(rows.begin(), rows.end(), less);
    // Listed recent rows come first by position (s5 at 0, s1 at 1), then s8 and s9 by id. Top
    // group Europe precedes Americas although it sorts later by name. In Europe the top site s3
    // leads despite its long name Zurich, then Berlin (s2) comes before Oslo (s1).
    const std::string expected =
        "Automatic/s3 Recent/s5 Recent/s1 Recent/s8 Recent/s9 Europe/s3 Europe/s3 Europe/s2 Europe/s1 "
        "Americas/s5 Americas/s4 ";
    EXPECT_EQ(expected, describe(rows));
    // The fixed seed gives the same generator sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 random(68);
    for (int round = 0; round < 20; ++round) {
        std::vector<SiteInfo> shuffled = fixture();
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::sort(shuffled.begin(), shuffled.end(), less);
        EXPECT_EQ(expected, describe(shuffled)) << "round " << round;
    }
}

TEST(SiteOrder, OrderingLawsHoldOnEveryTriple) {
    const std::vector<SiteInfo> rows = fixture();
    // The second order makes the automatic heading the top group and lists s1 twice; the third
    // leaves top group, top site and recent ids empty.
    for (const SiteOrder& order : {orderFor("Europe", "s3", {"s5", "s1"}), orderFor(kAutomatic, "s3", {"s1", "s5", "s1"}),
                                   orderFor("", "", {})}) {
        const auto less = [&](const SiteInfo& a, const SiteInfo& b) { return compareSites(a, b, order); };
        // Equivalent means neither row comes before the other. A strict weak ordering needs this
        // to be transitive as well, or std::sort has undefined behavior.
        const auto equivalent = [&](const SiteInfo& a, const SiteInfo& b) { return !less(a, b) && !less(b, a); };
        for (const SiteInfo& a : rows) {
            EXPECT_FALSE(less(a, a)) << a.id().toStdString();
            for (const SiteInfo& b : rows) {
                if (less(a, b)) EXPECT_FALSE(less(b, a));
                // Eleven rows give 1331 triples for each order.
                for (const SiteInfo& c : rows) {
                    if (less(a, b) && less(b, c)) EXPECT_TRUE(less(a, c));
                    if (equivalent(a, b) && equivalent(b, c)) EXPECT_TRUE(equivalent(a, c));
                }
            }
        }
    }
}

TEST(SiteOrder, RecentRowsFollowTheRecentIds) {
    // The repeated b tells first position from last: by its first, 0, it precedes a at 1; by its
    // last, 2, it would follow.
    const std::vector<std::string> recent = {"b", "a", "b"};
    struct Case {
        const char* a;
        const char* b;
        bool aFirst;
    };
    // Listed ids by their first position; unlisted ones after them, by id.
    for (const Case& c : {Case{"b", "a", true}, Case{"a", "b", false}, Case{"a", "a", false}, Case{"a", "z", true},
                          Case{"z", "a", false}, Case{"x", "y", true}, Case{"y", "x", false}, Case{"x", "x", false}}) {
        // Long names are empty on both sides, so only the ids can decide.
        EXPECT_EQ(c.aFirst, compareRecentSites(row(c.a, kRecent, ""), row(c.b, kRecent, ""), recent))
            << c.a << " before " << c.b;
    }
}
