// The incremental hash table and the intrusive list: growth and shrink points, migration
// one item per operation, lookups that move their item, enumeration order across the two
// arrays, release of replaced items, and a randomised comparison with std::unordered_set.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "jvlib/jvhash.h"
#include "jvlib/jvlist.h"
#include "lib/c/tests/jvlog_capture.h"

namespace {

struct Item {
    uint32_t key;
    int generation;
    jvlistlink link;
};

// The hash of an item is its key, so the slot of key k in an array of n slots is k % n.
struct Table {
    Table()
    {
        hash = jv_hash_create(offsetof(Item, link), &Table::calc, &Table::compare, &Table::destroy, this);
    }
    ~Table()
    {
        if (hash != nullptr) {
            jv_hash_destroy(hash);
        }
    }
    Item *make(uint32_t key, int generation = 0)
    {
        items.push_back(std::make_unique<Item>(Item{key, generation, {nullptr, nullptr}}));
        return items.back().get();
    }
    Item *add(uint32_t key, int generation = 0)
    {
        Item *item = make(key, generation);
        jv_hash_add(hash, item);
        return item;
    }
    Item *lookup(uint32_t key)
    {
        Item search{key, 0, {nullptr, nullptr}};
        return static_cast<Item *>(jv_hash_lookup(hash, &search));
    }
    std::vector<uint32_t> enumerate()
    {
        std::vector<uint32_t> keys;
        for (void *i = jv_hash_enumerate_start(hash); i != nullptr; i = jv_hash_enumerate_next(hash, i)) {
            keys.push_back(static_cast<Item *>(i)->key);
        }
        return keys;
    }
    struct Stats {
        uint32_t mainEntries, mainSlots, biggerEntries, biggerSlots, smallerEntries, smallerSlots;
    };
    Stats stats() const
    {
        Stats s{};
        jv_hash_get_statistics(hash, &s.mainEntries, &s.mainSlots, &s.biggerEntries, &s.biggerSlots,
                               &s.smallerEntries, &s.smallerSlots);
        return s;
    }

    static uint32_t calc(const void *item, void *) { return static_cast<const Item *>(item)->key; }
    static int compare(const void *a, const void *b, void *)
    {
        return static_cast<const Item *>(a)->key == static_cast<const Item *>(b)->key ? 0 : 1;
    }
    static void destroy(void *item, void *user)
    {
        static_cast<Table *>(user)->destroyed.push_back(static_cast<Item *>(item));
    }

    jvhash *hash = nullptr;
    std::vector<std::unique_ptr<Item>> items;
    std::vector<Item *> destroyed;
};

std::vector<std::string> resizeLines(const JvLogCapture &log)
{
    std::vector<std::string> lines;
    for (const auto &l : log.lines()) {
        if (l.second.rfind("start ", 0) == 0 || l.second.rfind("replacing ", 0) == 0) {
            lines.push_back(l.second);
        }
    }
    return lines;
}

}  // namespace

TEST(JvList, AddsAtBothEndsAndUnlinks)
{
    struct Node {
        jvlistlink link;
        int value;
    } a{{nullptr, nullptr}, 1}, b{{nullptr, nullptr}, 2}, c{{nullptr, nullptr}, 3};
    jvlist *list = jv_list_create();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->head, nullptr);
    jv_list_add_tail(list, &b);
    jv_list_add_head(list, &a);
    jv_list_add_tail(list, &c);
    std::vector<int> forward, backward;
    for (jvlistlink *l = list->head; l; l = l->next) forward.push_back(reinterpret_cast<Node *>(l)->value);
    for (jvlistlink *l = list->tail; l; l = l->prev) backward.push_back(reinterpret_cast<Node *>(l)->value);
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(backward, (std::vector<int>{3, 2, 1}));

    jv_list_remove(list, &b);
    EXPECT_EQ(b.link.next, nullptr);
    EXPECT_EQ(b.link.prev, nullptr);
    EXPECT_EQ(a.link.next, &c.link);
    EXPECT_EQ(c.link.prev, &a.link);
    jv_list_remove(list, &a);
    jv_list_remove(list, &c);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, nullptr);
    jv_list_destroy(list);

    jvlist embedded{&a.link, &c.link};
    jv_list_init(&embedded);
    EXPECT_EQ(embedded.head, nullptr);
    EXPECT_EQ(embedded.tail, nullptr);
}

TEST(JvHash, GrowthStartsAtNineTenthsAndSizesRunFourNPlusOne)
{
    JvLogCapture log;
    Table t;
    ASSERT_NE(t.hash, nullptr);
    EXPECT_TRUE(log.contains(13, "create an initial hash array of size 5"));

    // Item count whose add starts each growth, and the new size. Between growths each add
    // moves one item, so the old array is empty after as many adds as it held.
    const std::map<uint32_t, uint32_t> growthAt = {{5, 21}, {19, 85}, {77, 341}, {307, 1365}, {1229, 5461}};
    uint32_t slots = 5;
    for (uint32_t n = 1; n <= 1300; n++) {
        log.clear();
        t.add(n);
        auto it = growthAt.find(n);
        if (it != growthAt.end()) {
            EXPECT_EQ(resizeLines(log), std::vector<std::string>{"start growing hashtable to " +
                                                                 std::to_string(it->second) + " slots"})
                << "at item " << n;
            Table::Stats s = t.stats();
            EXPECT_EQ(s.mainSlots, slots);
            EXPECT_EQ(s.mainEntries, n);
            EXPECT_EQ(s.biggerSlots, it->second);
            EXPECT_EQ(s.biggerEntries, 0u);
            slots = it->second;
        } else if (n == 10) {
            // Five more adds after the first growth emptied the 5-slot array.
            EXPECT_EQ(resizeLines(log), std::vector<std::string>{"replacing the main hash array with the bigger one"});
            Table::Stats s = t.stats();
            EXPECT_EQ(s.mainSlots, 21u);
            EXPECT_EQ(s.mainEntries, 10u);
            EXPECT_EQ(s.biggerSlots, 0u);
        } else if (n > 5 && n < 10) {
            // Each add during the growth goes to the bigger array and moves one item there.
            Table::Stats s = t.stats();
            EXPECT_EQ(s.mainEntries, 10 - n);
            EXPECT_EQ(s.biggerEntries, 2 * (n - 5));
        }
    }
    for (uint32_t n = 1; n <= 1300; n++) {
        ASSERT_NE(t.lookup(n), nullptr) << n;
    }
    EXPECT_TRUE(t.destroyed.empty());
}

TEST(JvHash, ShrinksAtOneTenthBackToFiveSlots)
{
    JvLogCapture log;
    Table t;
    for (uint32_t n = 0; n < 10; n++) {
        t.add(n);
    }
    ASSERT_EQ(t.stats().mainSlots, 21u);
    ASSERT_EQ(t.stats().biggerSlots, 0u);

    // 21 / 10 = 2: the remove that leaves two items starts the shrink.
    for (uint32_t n = 0; n < 7; n++) {
        jv_hash_remove(t.hash, t.items[n].get());
        EXPECT_EQ(t.stats().smallerSlots, 0u) << n;
    }
    log.clear();
    jv_hash_remove(t.hash, t.items[7].get());
    EXPECT_EQ(resizeLines(log), std::vector<std::string>{"start shrinking hashtable to 5 slots"});
    Table::Stats s = t.stats();
    EXPECT_EQ(s.mainSlots, 21u);
    EXPECT_EQ(s.mainEntries, 2u);
    EXPECT_EQ(s.smallerSlots, 5u);
    EXPECT_EQ(s.smallerEntries, 0u);

    // The next add goes to the smaller array and moves key 8 (the lower slot) there; a
    // lookup of key 9, still in the old array, moves it too and so ends the shrink.
    t.add(100);
    s = t.stats();
    EXPECT_EQ(s.mainEntries, 1u);
    EXPECT_EQ(s.smallerEntries, 2u);
    log.clear();
    EXPECT_EQ(t.lookup(9), t.items[9].get());
    s = t.stats();
    EXPECT_EQ(s.mainSlots, 5u);
    EXPECT_EQ(s.mainEntries, 3u);
    EXPECT_EQ(s.smallerSlots, 0u);
    EXPECT_EQ(resizeLines(log), std::vector<std::string>{"replacing the main hash array with the smaller one"});
    EXPECT_EQ(t.lookup(8), t.items[8].get());
    EXPECT_EQ(t.lookup(100), t.items[10].get());

    // Removing everything from a table of 5 slots never starts a shrink.
    log.clear();
    jv_hash_remove(t.hash, t.items[8].get());
    jv_hash_remove(t.hash, t.items[9].get());
    jv_hash_remove(t.hash, t.items[10].get());
    EXPECT_TRUE(resizeLines(log).empty()) << log.all();
    EXPECT_EQ(t.stats().mainSlots, 5u);
    EXPECT_EQ(t.stats().mainEntries, 0u);
    EXPECT_EQ(jv_hash_enumerate_start(t.hash), nullptr);
}

TEST(JvHash, ShrinkSizeIsQuarterOfTheOldSize)
{
    JvLogCapture log;
    Table t;
    for (uint32_t n = 0; n < 60; n++) {
        t.add(n);
    }
    ASSERT_EQ(t.stats().mainSlots, 85u);
    ASSERT_EQ(t.stats().biggerSlots, 0u);
    // 85 / 10 = 8: the remove that leaves 8 items shrinks to (85 - 1) / 4 = 21 slots.
    for (uint32_t n = 0; n < 52; n++) {
        log.clear();
        jv_hash_remove(t.hash, t.items[n].get());
    }
    EXPECT_EQ(resizeLines(log), std::vector<std::string>{"start shrinking hashtable to 21 slots"});
    EXPECT_EQ(t.stats().smallerSlots, 21u);
}

TEST(JvHash, EnumerationVisitsTargetThenMainInSlotOrder)
{
    Table t;
    for (uint32_t n = 0; n < 5; n++) {
        t.add(n);  // key n sits in slot n of the 5-slot array
    }
    // The fifth add started a growth: nothing moved yet.
    EXPECT_EQ(t.enumerate(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    // Key 26 goes to slot 5 of the 21-slot array and moves key 0 (lowest slot) to slot 0.
    t.add(26);
    EXPECT_EQ(t.enumerate(), (std::vector<uint32_t>{0, 26, 1, 2, 3, 4}));
    // A lookup that finds its item in the old array moves it to the end of its new slot.
    t.add(24);  // slot 3 of 21; moves key 1
    EXPECT_EQ(t.enumerate(), (std::vector<uint32_t>{0, 1, 24, 26, 2, 3, 4}));
    ASSERT_NE(t.lookup(3), nullptr);
    Table::Stats s = t.stats();
    EXPECT_EQ(s.mainEntries, 2u);
    EXPECT_EQ(s.biggerEntries, 5u);
    EXPECT_EQ(t.enumerate(), (std::vector<uint32_t>{0, 1, 24, 3, 26, 2, 4}));
    // Items of one slot keep insertion order.
    t.add(47);  // 47 % 21 == 5, after 26; moves key 2
    EXPECT_EQ(t.enumerate(), (std::vector<uint32_t>{0, 1, 2, 24, 3, 26, 47, 4}));
}

TEST(JvHash, ReplacingAnEqualItemReleasesTheOldOnce)
{
    Table t;
    for (uint32_t n = 0; n < 4; n++) {
        t.add(n);
    }
    Item *old2 = t.lookup(2);
    Item *new2 = t.add(2, 1);
    ASSERT_EQ(t.destroyed, std::vector<Item *>{old2});
    EXPECT_EQ(t.lookup(2), new2);
    EXPECT_EQ(t.stats().mainEntries, 4u);

    // Also while migrating, wherever the equal item lives.
    t.add(4);  // starts growth
    Item *old0 = t.lookup(0);
    Item *new0 = t.add(0, 1);
    EXPECT_EQ(t.destroyed.back(), old0);
    EXPECT_EQ(t.lookup(0), new0);
    Table::Stats s = t.stats();
    EXPECT_EQ(s.mainEntries + s.biggerEntries, 5u);
    EXPECT_EQ(t.enumerate().size(), 5u);
}

TEST(JvHash, RemovingUnknownItemsChangesNothing)
{
    Table t;
    for (uint32_t n = 0; n < 3; n++) {
        t.add(n);
    }
    Item *stranger = t.make(1);  // equal key, other identity
    jv_hash_remove(t.hash, stranger);
    EXPECT_EQ(t.stats().mainEntries, 3u);
    EXPECT_EQ(t.lookup(1), t.items[1].get());
    EXPECT_TRUE(t.destroyed.empty());

    // A removed item's successor cannot be asked for.
    JvLogCapture log;
    Item *gone = t.lookup(2);
    jv_hash_remove(t.hash, gone);
    EXPECT_EQ(jv_hash_enumerate_next(t.hash, gone), nullptr);
    EXPECT_TRUE(log.contains(6, "invalid hash item"));
}

TEST(JvHash, ClearReleasesEverythingAndReturnsToFiveSlots)
{
    JvLogCapture log;
    Table t;
    for (uint32_t n = 0; n < 70; n++) {
        t.add(n);
    }
    ASSERT_EQ(t.stats().mainSlots, 85u);
    jv_hash_clear(t.hash);
    EXPECT_EQ(t.destroyed.size(), 70u);
    Table::Stats s = t.stats();
    EXPECT_EQ(s.mainSlots, 5u);
    EXPECT_EQ(s.mainEntries, 0u);
    EXPECT_EQ(s.biggerSlots, 0u);
    EXPECT_EQ(jv_hash_enumerate_start(t.hash), nullptr);

    // Also in the middle of a migration.
    for (uint32_t n = 0; n < 7; n++) {
        t.add(n);
    }
    ASSERT_NE(t.stats().biggerSlots, 0u);
    jv_hash_clear(t.hash);
    EXPECT_EQ(t.destroyed.size(), 77u);
    EXPECT_EQ(t.stats().biggerSlots, 0u);
    EXPECT_EQ(t.stats().mainSlots, 5u);

    // Destroy releases what is left.
    t.add(1);
    t.add(2);
    jv_hash_destroy(t.hash);
    t.hash = nullptr;
    EXPECT_EQ(t.destroyed.size(), 79u);
}

TEST(JvHash, CreateFromGivesAnEmptyTableWithTheSameCallbacks)
{
    Table t;
    t.add(1);
    jvhash *copy = jv_hash_create_from(t.hash);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(jv_hash_enumerate_start(copy), nullptr);
    Item *item = t.make(7);
    jv_hash_add(copy, item);
    Item search{7, 0, {nullptr, nullptr}};
    EXPECT_EQ(jv_hash_lookup(copy, &search), item);
    jv_hash_destroy(copy);
    EXPECT_EQ(t.destroyed, std::vector<Item *>{item});  // same destroy callback and user data
}

TEST(JvHash, RandomOperationsAgreeWithAReferenceSet)
{
    Table t;
    std::unordered_set<uint32_t> model;
    std::map<uint32_t, Item *> live;
    std::mt19937 rng(12345);
    uint32_t peakSlots = 0;
    for (int step = 0; step < 60000; step++) {
        // Grow for a while, then shrink, then mix, so every path is crossed several times.
        const int phase = (step / 5000) % 3;
        const int addWeight = phase == 0 ? 80 : phase == 1 ? 15 : 50;
        const uint32_t key = rng() % 4000;
        const int dice = static_cast<int>(rng() % 100);
        if (dice < addWeight) {
            Item *item = t.add(key);
            if (model.count(key)) {
                ASSERT_EQ(t.destroyed.back(), live[key]);
            }
            model.insert(key);
            live[key] = item;
        } else if (dice < addWeight + (100 - addWeight) / 2) {
            auto it = live.lower_bound(key);
            if (it == live.end()) continue;
            jv_hash_remove(t.hash, it->second);
            model.erase(it->first);
            live.erase(it);
        } else {
            Item *found = t.lookup(key);
            ASSERT_EQ(found != nullptr, model.count(key) == 1);
            if (found) {
                ASSERT_EQ(found, live[key]);
            }
        }
        if (step % 997 == 0) {
            std::vector<uint32_t> seen = t.enumerate();
            ASSERT_EQ(seen.size(), model.size());
            ASSERT_EQ(std::set<uint32_t>(seen.begin(), seen.end()).size(), model.size());
            for (uint32_t k : model) ASSERT_NE(t.lookup(k), nullptr);
        }
        Table::Stats s = t.stats();
        ASSERT_EQ(s.mainEntries + s.biggerEntries + s.smallerEntries, model.size());
        ASSERT_FALSE(s.biggerSlots != 0 && s.smallerSlots != 0);
        peakSlots = std::max(peakSlots, s.mainSlots);
    }
    EXPECT_GE(peakSlots, 1365u);
}
