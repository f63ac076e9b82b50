// Graph construction, change documents, lookups, node details, share text and statistics,
// against python3's codecs and the cmp and xxd tools.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DUri.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GlTestContext.h"
#include "ostragui/tests/trackers/GraphTestSupport.h"
#include "ostragui/trackers/HLXTrackersGraphView.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Builds tracker graphs in an HLXTrackersGraphView and checks what comes out: nodes, links,
// counts, layout masses, atlas limits, lookups, text and statistics. Calls to addTracker,
// addUnsafeSite or applyTrackingChanges go in, and the view's own maps, its outputs, the recording
// delegate and the captured log are read back. Where the expected answer should not come from the
// view itself, a command or Python script supplies or compares it. The last two tests also need a
// GL context and a resized view, and the animation test moves the fixture's wall clock by hand
// before each renderer update.
const std::string kTestDir = std::string(JV_SOURCE_DIR) + "/ostragui/tests/trackers";

// Keeps the view's callbacks in order of arrival, so a test can look at the newest details or
// search the requested hosts. Clicks are ignored because the tests using it here add nodes and ask
// for details directly, without pointer input.
struct Recorder : HLXTrackersGraphViewDelegate {
    void onNodeDetails(HLXTrackersGraphView&, const NodeDetails& value) override { details.push_back(value); }
    void onCheckForSpecialImage(const std::string& host) override { imageRequests.push_back(host); }
    void onNodeClicked(HLXTrackersGraphView&, int32_t, const std::string&) override {}
    std::vector<NodeDetails> details;
    std::vector<std::string> imageRequests;
};

class GraphConstruction : public jvgraphtest::ClockedTest {
protected:
    // Binary mode keeps CR LF as written, which matters because the file is compared byte for
    // byte. The stream is a temporary that closes at the end of its statement, so the file is
    // complete before a command opens it. A repeated name overwrites the earlier file.
    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = plat::stateRoot() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// Flattens the entries to "name=count" without sorting them, so a comparison with a list checks
// their order as well as their values.
std::vector<std::string> details(const NodeDetails& d) {
    std::vector<std::string> out;
    for (const auto& e : d.trackers) out.push_back(e.name + "=" + std::to_string(e.count));
    return out;
}

}  // namespace

TEST_F(GraphConstruction, ShareTextOfTheExampleIsByteForByteTheFixture) {
    HLXTrackersGraphView view(nullptr, HLXTrackersGraphViewConfig{});
    view.addUnsafeSite("u", 1, false);
    view.addTracker("s", "t1", 3, 0, false);
    view.addTracker("s", "t2", 0, 0, false);
    const std::string text = view.getHumanReadableTextStats();
    const std::string path = writeFile("share.txt", text);
    // cmp exits with 0 only for identical files. Its message and the text itself go into the
    // failure output, so a difference can be read without rerunning anything.
    const auto compared = jvtest::runCommand("cmp '" + path + "' '" + kTestDir + "/share_text_example.txt'");
    EXPECT_EQ(compared.exitCode, 0) << compared.output << text;
    // xxd: a CR LF closes each of lines 1-9, the last line has none.
    const auto dump = jvtest::runCommand("xxd -p -c1 '" + path + "' | tr '\\n' ' '");
    ASSERT_EQ(dump.exitCode, 0);
    size_t breaks = 0;
    // Each byte is dumped as two hex digits and a space, so the spaces in the pattern let it match
    // only at a byte boundary. Going on by a single character therefore cannot count a break
    // twice.
    for (size_t at = dump.output.find("0d 0a "); at != std::string::npos; at = dump.output.find("0d 0a ", at + 1)) ++breaks;
    EXPECT_EQ(breaks, 9u) << dump.output;
    EXPECT_EQ(dump.output.substr(dump.output.size() - 3), "29 ");  // ends with ")"

    // A 0/0 link: 1 in the text and the details, 0 in the statistics.
    HLXTrackingStatistics stats;
    view.trackingStatistics(stats);
    // The pairs hold the count first and the name second. The site's 3 below is the sum over its
    // links, 3 + 0, so the empty link adds nothing there.
    EXPECT_EQ(stats.trackers, (HLXTrackingStatistics::List{{3, "t1"}, {0, "t2"}}));
    EXPECT_EQ(stats.sites, (HLXTrackingStatistics::List{{3, "s"}}));
    EXPECT_EQ(stats.unsafeSites, (HLXTrackingStatistics::List{{1, "u"}}));
    NodeDetails site;
    ASSERT_TRUE(view.fillNodeDetails(view.sites.at("s")->entity, site));
    EXPECT_EQ(details(site), (std::vector<std::string>{"t1=3", "t2=1"}));

    // Empty graph: the header line alone; only unsafe sites: no tracking section.
    HLXTrackersGraphView empty(nullptr, HLXTrackersGraphViewConfig{});
    EXPECT_EQ(empty.getHumanReadableTextStats(), "Trace Atlas results from Corvalt Velmora\r\n");
    empty.addUnsafeSite("b.com", 0, false);
    // Added after b.com yet expected before it: the text does not follow the order of the calls.
    // b.com is listed although its count is 0.
    empty.addUnsafeSite("a.com", 2, false);
    EXPECT_EQ(empty.getHumanReadableTextStats(),
              "Trace Atlas results from Corvalt Velmora\r\n\r\nMalicious sites blocked:\r\na.com\r\nb.com\r\n");
}

// The script prints one JSON document per line: 300 calls to replay, then a last one with the
// share text and statistics it worked out for them. The view replays the calls and must reach the
// same results, for three seeds that the failure messages name.
TEST_F(GraphConstruction, RandomCallsGiveTheStatisticsAndShareTextOfPython) {
    for (const int seed : {1, 7, 42}) {
        const auto peer = jvtest::runCommand("python3 '" + kTestDir + "/graph_peer.py' calls 300 " + std::to_string(seed));
        ASSERT_EQ(peer.exitCode, 0);
        std::istringstream lines(peer.output);
        std::string line;
        std::vector<nlohmann::json> docs;
        while (std::getline(lines, line)) docs.push_back(nlohmann::json::parse(line));
        // 300 calls and one result document. This has to hold before the loop indexes the calls
        // and before the last document is taken as the expected outcome.
        ASSERT_EQ(docs.size(), 301u);
        HLXTrackersGraphView view(nullptr, HLXTrackersGraphViewConfig{});
        for (size_t i = 0; i < 300; ++i) {
            const auto& call = docs[i];
            if (call["op"] == "unsafe")
                view.addUnsafeSite(call["site"], call["count"], call["incremental"]);
            else
                view.addTracker(call["site"], call["tracker"], call["blocks"], call["cookies"], call["incremental"]);
        }
        const nlohmann::json& expected = docs.back();
        EXPECT_EQ(view.getHumanReadableTextStats(), expected["share"].get<std::string>()) << "seed " << seed;
        HLXTrackingStatistics stats;
        view.trackingStatistics(stats);
        // Gives the pairs the shape of the script's lists, so that JSON equality compares counts,
        // names and order in one go.
        auto asJson = [](const HLXTrackingStatistics::List& list) {
            // Starting from an explicit array makes an empty list equal to []; a default JSON
            // value would be null and differ.
            nlohmann::json out = nlohmann::json::array();
            for (const auto& [n, name] : list) out.push_back({n, name});
            return out;
        };
        EXPECT_EQ(asJson(stats.unsafeSites), expected["stats"]["unsafe"]) << "seed " << seed;
        EXPECT_EQ(asJson(stats.trackers), expected["stats"]["trackers"]) << "seed " << seed;
        EXPECT_EQ(asJson(stats.sites), expected["stats"]["sites"]) << "seed " << seed;
        // Every tracker's own count is the sum over its links.
        for (const auto& [name, tracker] : view.trackers) {
            uint64_t sum = 0;
            for (const auto& [site, link] : tracker->links) sum += link->sum();
            EXPECT_EQ(tracker->count, sum) << name;
            // A tracker's mass is the number of sites it is linked to, capped at 100, and does not
            // depend on its attempts: three sites give 3 however large the counts are.
            EXPECT_EQ(tracker->layoutNode->mass, std::min<float>(static_cast<float>(tracker->links.size()), 100.0f));
        }
    }
}

// Blocks and cookies of a pair are stored apart, and a non-incremental call passing 0 for one of
// them leaves that one alone. So 5 blocks and then 3 cookies give 8. Were the 0 to overwrite, the
// result would be 3; were the second walk to add, it would be 16.
TEST_F(GraphConstruction, BlocksThenCookiesOfOnePairWalkedTwiceShowTheSum) {
    Recorder delegate;
    HLXTrackersGraphView view(&delegate, HLXTrackersGraphViewConfig{});
    for (int walk = 0; walk < 2; ++walk) {
        // The page's walk: the pair's blocks, then its cookies, never incremental.
        view.addTracker("site.com", "tracker.net", 5, 0, false);
        view.addTracker("site.com", "tracker.net", 0, 3, false);
        const auto& tracker = view.trackers.at("tracker.net");
        EXPECT_EQ(tracker->count, 8u) << "walk " << walk;
        // The entity carries a count of its own, which has to follow the tracker's after every
        // call.
        EXPECT_EQ(tracker->entity->count, 8u);
        view.sendNodeDetails(tracker->entity);
        ASSERT_FALSE(delegate.details.empty());
        EXPECT_EQ(details(delegate.details.back()), (std::vector<std::string>{"site.com=8"}));
        EXPECT_NE(view.getHumanReadableTextStats().find("'tracker.net': 8 attempt(s)"), std::string::npos);
    }
    // Repeating a non-incremental call changes nothing; an incremental one grows.
    view.addTracker("site.com", "tracker.net", 5, 0, false);
    EXPECT_EQ(view.trackers.at("tracker.net")->count, 8u);
    // Adds 5 to the 5 stored blocks and leaves the 3 cookies: 10 + 3 = 13.
    view.addTracker("site.com", "tracker.net", 5, 0, true);
    EXPECT_EQ(view.trackers.at("tracker.net")->count, 13u);
    // Masses: a tracker on one site 1, the site min(sum, 100); an unsafe site count x 0.2 + 3.
    EXPECT_EQ(view.trackers.at("tracker.net")->layoutNode->mass, 1.0f);
    EXPECT_EQ(view.sites.at("site.com")->layoutNode->mass, 13.0f);
    view.addUnsafeSite("bad.com", 10, false);
    // 10 x 0.2 + 3 = 5.
    EXPECT_FLOAT_EQ(view.unsafeSites.at("bad.com")->layoutNode->mass, 5.0f);
    view.addUnsafeSite("bad.com", 0, true);  // 0 keeps the stored count
    EXPECT_EQ(view.unsafeSites.at("bad.com")->count, 10u);
    // Unknown details send nothing but an error.
    NodeDetails none;
    auto stray = view.trackers.at("tracker.net")->entity;
    // The copied pointer keeps the entity alive after its entry is gone, which gives an entity
    // that the view can no longer trace to a tracker.
    view.trackers.erase("tracker.net");
    const size_t sent = delegate.details.size();
    view.sendNodeDetails(stray);
    EXPECT_EQ(delegate.details.size(), sent);
    // The captured lines begin with their level: 2 for this error, 3 for the margin warning in the
    // last test.
    EXPECT_TRUE(log.has("2 HLXTrackersGraphView: Failed to get node details")) << log.all();
    view.sendNodeDetails(nullptr);
    // Null is not treated like an unknown entity: it sends one more value, of type 1 and without a
    // name. The size is asserted first because the lines below read the last element.
    ASSERT_EQ(delegate.details.size(), sent + 1);
    EXPECT_EQ(delegate.details.back().nodeType, 1);
    EXPECT_TRUE(delegate.details.back().nodeName.empty());
}

// Each row gives a document, the number of entries that applyTrackingChanges must report as
// applied, and where their counts must end up.
TEST_F(GraphConstruction, ChangeDocumentsCallTheConstructionPerEntry) {
    struct Case {
        const char* document;
        int applied;
        const char* site;  // where tracker t landed, or ""
        uint32_t blocks, cookies, unsafeCount;
    };
    // The key inside a tracker is an index into referers. Index 0 gives "a"; 5, -1 or a referer
    // that is no string gives "Unknown", and the entry still counts. A key that is no number, or
    // 4294967296, which is 2^32 and too large for 32 bits, drops the entry. The count is the first
    // number of the pair, with 3.9 cut to 3. Of the unsafe entries, the one with key -1 and a
    // positive count is taken; key 0 or a count of -2 is refused.
    const Case cases[] = {
        {R"({"referers":["a"],"trackingBlocks":{"t":{"0":[3,100]}}})", 1, "a", 3, 0, 0},
        {R"({"referers":["a"],"trackingBlocks":{"t":{"5":[3,100]}}})", 1, "Unknown", 3, 0, 0},
        {R"({"referers":["a"],"trackingBlocks":{"t":{"-1":[3,100]}}})", 1, "Unknown", 3, 0, 0},
        {R"({"referers":[7],"trackingBlocks":{"t":{"0":[3,100]}}})", 1, "Unknown", 3, 0, 0},
        {R"({"referers":["a"],"trackingBlocks":{"t":{"x":[3,100]}}})", 0, "", 0, 0, 0},
        {R"({"referers":["a"],"trackingBlocks":{"t":{"4294967296":[3,100]}}})", 0, "", 0, 0, 0},
        {R"({"referers":["a"],"trackingBlocks":{"t":{"0":[3.9,100]}}})", 1, "a", 3, 0, 0},
        {R"({"referers":["a"],"trackingCookies":{"t":{"0":[3,100]}}})", 1, "a", 0, 3, 0},
        {R"({"unsafeBlocks":{"bad":{"-1":[2,100]}}})", 1, "", 0, 0, 2},
        {R"({"unsafeBlocks":{"bad":{"0":[2,100]}}})", 0, "", 0, 0, 0},
        {R"({"unsafeBlocks":{"bad":{"-1":[-2,100]}}})", 0, "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh view for each row: the rows reuse the same names and changes add up, so a shared
        // view would carry counts over.
        HLXTrackersGraphView view(nullptr, HLXTrackersGraphViewConfig{});
        EXPECT_EQ(view.applyTrackingChanges(nlohmann::json::parse(c.document)), c.applied) << c.document;
        if (*c.site) {
            ASSERT_EQ(view.trackers.count("t"), 1u) << c.document;
            const auto& links = view.trackers.at("t")->links;
            ASSERT_EQ(links.count(c.site), 1u) << c.document;
            EXPECT_EQ(links.at(c.site)->blocks, c.blocks) << c.document;
            EXPECT_EQ(links.at(c.site)->cookies, c.cookies) << c.document;
        } else {
            // A refused entry must not leave a tracker behind, not even one without links.
            EXPECT_TRUE(view.trackers.empty()) << c.document;
        }
        EXPECT_EQ(view.unsafeSites.count("bad"), c.unsafeCount ? 1u : 0u) << c.document;
        if (c.unsafeCount) EXPECT_EQ(view.unsafeSites.at("bad")->count, c.unsafeCount);
        // Lookups by kind.
        if (*c.site) {
            EXPECT_EQ(view.findLayoutNode(TypeTracker, "t"), view.trackers.at("t")->layoutNode);
            EXPECT_EQ(view.findEntry(TypeSite, c.site), view.sites.at(c.site));
        }
        // In the rows where a tracker "t" exists, null can only come from the unknown kind, so the
        // lookup does not fall back to another map.
        EXPECT_EQ(view.findEntry(7, "t"), nullptr);
    }
    // Incremental: the same document twice adds up.
    HLXTrackersGraphView view(nullptr, HLXTrackersGraphViewConfig{});
    // The referer is in Punycode. The link is looked up below as bücher.de, so the host must be
    // decoded before it becomes a key, and 3 + 3 makes 6 blocks.
    const auto doc = nlohmann::json::parse(R"({"referers":["xn--bcher-kva.de"],"trackingBlocks":{"t":{"0":[3,1]}}})");
    view.applyTrackingChanges(doc);
    view.applyTrackingChanges(doc);
    EXPECT_EQ(view.trackers.at("t")->links.at("bücher.de")->blocks, 6u);
}

TEST_F(GraphConstruction, AtlasLimitsDropWhatDoesNotFitAndIconsShareTiles) {
    Recorder delegate;
    HLXTrackersGraphView view(&delegate, HLXTrackersGraphViewConfig{});
    // The names run from t0 to t259. The first 256 take the tiles, so t256 to t259 are the 4
    // refused ones reported below.
    for (int i = 0; i < 260; ++i) view.addTracker("host.com", "t" + std::to_string(i) + ".net", 1, 0, false);
    EXPECT_EQ(view.trackers.size(), 256u);
    EXPECT_EQ(view.trackers.count("t256.net"), 0u);
    // The drops are told once a frame with their count, not one line each.
    view.reportDroppedNodes();
    // The first report uses up the number of drops, so this second one must log nothing.
    view.reportDroppedNodes();
    EXPECT_EQ(count("2 HLXTrackersGraphView: texture atlas is full, maximum tracker limit reached, not drawn: 4"), 1u)
        << log.all();
    // Searches for the wording shared by the limit messages, so a line for each dropped node, or
    // one about sites, would also be noticed.
    EXPECT_EQ(1, std::count_if(log.lines.begin(), log.lines.end(),
                               [](const std::string& line) { return line.find("limit reached") != std::string::npos; }))
        << log.all();
    // The site of that call stays.
    view.addTracker("other.org", "t999.net", 1, 0, false);
    EXPECT_EQ(view.sites.count("other.org"), 1u);
    view.reportDroppedNodes();
    // 1 and not 5: counting starts again after each report.
    EXPECT_EQ(count("2 HLXTrackersGraphView: texture atlas is full, maximum tracker limit reached, not drawn: 1"), 1u);

    // Sites that share their first two letters share one initials tile.
    view.addTracker("abc.com", "t1.net", 1, 0, false);
    view.addTracker("www.abd.org", "t1.net", 1, 0, false);
    const auto abc = view.sites.at("abc.com")->entity;
    const auto abd = view.sites.at("www.abd.org")->entity;
    EXPECT_EQ(abc->label->getTextureNode(), abd->label->getTextureNode());
    EXPECT_FLOAT_EQ(abc->labelSizeFactor, 1.4f);
    // The image check went to the delegate with the host form.
    EXPECT_NE(std::find(delegate.imageRequests.begin(), delegate.imageRequests.end(), "abc"), delegate.imageRequests.end());
    // A special image arriving later re-skins the first match at 2.0; the other keeps its tile.
    const auto shared = abc->label->getTextureNode();
    view.setSiteTexture("abc.com", "images/sites/site_abc.svg");
    EXPECT_NE(abc->label->getTextureNode(), shared);
    EXPECT_FLOAT_EQ(abc->labelSizeFactor, 2.0f);
    EXPECT_EQ(abd->label->getTextureNode(), shared);
    EXPECT_EQ(abc->label->getTextureNode()->width, 128) << log.all();

    // A full site atlas: the next site and its tracker are dropped.
    HLXTrackersGraphViewConfig small;
    small.atlasSize = 128;
    HLXTrackersGraphView tiny(nullptr, small);
    // Removes the first view's lines, so that the count below reflects the small view alone.
    log.lines.clear();
    size_t added = 0;
    std::string dropped;
    // Doubled letters give each site initials of its own, such as "aa" and "bb", and so a tile of
    // its own. Sites with shared initials would share a tile and never fill the atlas. The loop
    // stops at the first refusal, which is why exactly one dropped site is reported.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const std::string name = std::string(2, letter) + ".com";
        tiny.addTracker(name, "x." + name, 1, 0, false);
        if (tiny.sites.count(name) == 0) {
            dropped = name;
            break;
        }
        ++added;
    }
    ASSERT_FALSE(dropped.empty()) << "the small atlas never filled";
    EXPECT_GT(added, 0u);
    EXPECT_EQ(tiny.sites.size(), added);
    EXPECT_EQ(tiny.trackers.size(), added);  // the dropped site's tracker too
    tiny.reportDroppedNodes();
    EXPECT_EQ(count("2 HLXTrackersGraphView: texture atlas is full, maximum site limit reached, not drawn: 1"), 1u) << log.all();
    EXPECT_EQ(tiny.trackers.count("x." + dropped), 0u);
    // Its entity left the renderer: every site particle belongs to a kept site, the marker or a label.
    EXPECT_EQ(tiny.siteNodeRenderer->particleCount(), static_cast<int>(1 + 2 * added));
}

// Nodes start 10 ms apart in the order they were created, a site before its tracker, and each
// rises for 600 ms. The test looks just before each start, then halfway through each rise, then
// after the last one has ended.
TEST_F(GraphConstruction, NewNodesRiseOneAfterAnotherOnTheEngineClock) {
    // Declared before the view, so that the view is destroyed while the context still exists.
    jvguitest::GlTestContext gl{128, 128};
    ASSERT_TRUE(gl.isValid());
    HLXTrackersGraphView view(nullptr, HLXTrackersGraphViewConfig{});
    ASSERT_TRUE(view.resize(128, 128));
    view.addTracker("one.com", "t1.net", 1, 0, false);  // site 0 ms, tracker 10 ms late
    view.addTracker("one.com", "t2.net", 1, 0, false);  // tracker 20 ms
    view.addUnsafeSite("bad.com", 1, false);             // 30 ms
    const std::vector<std::shared_ptr<HLXTrackerNodeEntity>> nodes = {
        view.sites.at("one.com")->entity, view.trackers.at("t1.net")->entity, view.trackers.at("t2.net")->entity,
        view.unsafeSites.at("bad.com")->entity};
    // Column 3 of the matrix is the translation. Before the first update the nodes are parked at z
    // -1000, lower than the -500 where their rise begins.
    for (const auto& node : nodes) EXPECT_EQ(node->transform.localMatrix()[3].z, -1000.0f);
    const int64_t start = wallMs_;
    // Must come before the clock moves: the delays count from this update and not from the
    // addTracker calls.
    view.renderer->update(0, 0);  // the animations take their start time
    // Node n waits 10 n ms below the plane, then rises from -500.
    for (size_t t = 1; t <= 4; ++t) {
        // One millisecond before node t is due: at 9 ms only node 0 has started, at 19 ms nodes 0
        // and 1, and at 39 ms all four.
        wallMs_ = start + 10 * static_cast<int64_t>(t) - 1;
        view.renderer->update(0, 0);
        for (size_t n = 0; n < nodes.size(); ++n) {
            const float z = nodes[n]->transform.localMatrix()[3].z;
            if (n < t)
                EXPECT_GE(z, -500.0f) << "node " << n << " at " << wallMs_ - start;
            else
                EXPECT_EQ(z, -1000.0f) << "node " << n << " at " << wallMs_ - start;
        }
    }
    for (size_t n = 0; n < nodes.size(); ++n) {
        // Node n starts at 10 n ms, so 300 ms later it is halfway. Ease-out gives 1 - 0.5 x 0.5 =
        // 0.75, which leaves a quarter of the way from -500: -125.
        wallMs_ = start + 10 * static_cast<int64_t>(n) + 300;  // halfway: ease-out 0.75
        view.renderer->update(0, 0);
        EXPECT_NEAR(nodes[n]->transform.localMatrix()[3].z, -125.0f, 1e-3f) << "node " << n;
    }
    // Past the last end, which is at 30 + 600 = 630 ms.
    wallMs_ = start + 1000;
    view.renderer->update(0, 0);
    for (const auto& node : nodes) EXPECT_EQ(node->transform.localMatrix()[3].z, 0.0f);
    EXPECT_EQ(view.appearCounter, 0);
    ASSERT_TRUE(gl.makeCurrent());  // as the item's paint has its target bound
    view.stepFrame();
    view.drawFrame();
    gl.readBack(QStringLiteral("graph-nodes-risen"));
}

TEST_F(GraphConstruction, MarkerMarginsAndThePlaneUnderAPoint) {
    jvguitest::GlTestContext gl{800, 600};
    ASSERT_TRUE(gl.isValid());
    HLXTrackersGraphView view(nullptr, HLXTrackersGraphViewConfig{});
    ASSERT_TRUE(view.resize(800, 600));
    view.addTracker("site.com", "t.net", 2, 0, false);
    const auto site = view.sites.at("site.com")->entity;
    const auto& marker = view.priv->selectionMarker;

    // The marker: the node's own tile, 1.2 x, in its colour, drawn just before it.
    view.setSelectedEntity(site);
    EXPECT_EQ(view.priv->selectedEntity, site);
    EXPECT_EQ(marker->owner.lock(), view.siteNodeRenderer);
    EXPECT_EQ(marker->slot() + 1, site->slot());
    EXPECT_FLOAT_EQ(marker->transform.localMatrix()[0].x, 1.2f);
    // As a child of the site the marker moves with it, and its scale of 1.2 is relative to the
    // node's own size.
    EXPECT_EQ(marker->transform.parent(), &site->transform);
    EXPECT_EQ(view.siteNodeRenderer->backgroundColors[static_cast<size_t>(marker->slot())], site->backgroundColor());
    view.setSelectedEntity(nullptr);
    // Unselecting hides the marker by scaling it to 0 and detaches it, so it no longer follows the
    // node it marked.
    EXPECT_EQ(marker->transform.localMatrix()[0].x, 0.0f);
    EXPECT_EQ(marker->transform.parent(), nullptr);

    // Margins of 0 keep the point; a left margin of 200 moves it by half of 200 pixels' width.
    JV3DCamera& camera = view.renderer->camera();
    glm::vec3 point(0, 0, 30);
    view.applyCenteringMargins(point);
    EXPECT_NEAR(point.x, 0.0f, 1e-4f);
    EXPECT_NEAR(point.y, 0.0f, 1e-4f);
    // Left is the first margin and right the third, as the warning case below shows.
    view.setCenteringMargins(200, 0, 0, 0);
    view.applyCenteringMargins(point);
    // Works out the expected shift with glm alone, from a camera 30 above the plane with a 60
    // degree field of view.
    const glm::mat4 viewMatrix = glm::lookAt(glm::vec3(0, 0, 30), glm::vec3(0, 0, -1000), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 800.0f / 600.0f, 0.1f, 1000.0f);
    const glm::vec4 viewport(0, 0, 800, 600);
    // The window depth of the graph plane at its origin. Unprojecting at this depth lands on z =
    // 0, so the distance found is measured on the plane.
    const float depth = glm::project(glm::vec3(0), viewMatrix, projection, viewport).z;
    // At distance 30 the view is 2 x 30 x tan 30° = 34.64 units high over 600 pixels, so 200
    // pixels are about 11.55 units. With the left 200 pixels taken, the middle of the free part
    // lies 100 pixels further right, and the camera moves about 5.77 units to the left to centre
    // there.
    const float width200 = glm::unProject(glm::vec3(500, 300, depth), viewMatrix, projection, viewport).x -
                           glm::unProject(glm::vec3(300, 300, depth), viewMatrix, projection, viewport).x;
    EXPECT_NEAR(point.x, -width200 / 2, 1e-3f);
    EXPECT_NEAR(point.y, 0.0f, 1e-4f);
    // Margins as wide as the viewport: a warning, the point unchanged.
    view.setCenteringMargins(400, 0, 400, 0);
    // Off the centre on both axes, so a shift along either would show. The margins leave 800 - 400
    // - 400 = 0 pixels of width, which the warning gives as uvec2(0, 600).
    glm::vec3 kept(1, 2, 30);
    view.applyCenteringMargins(kept);
    EXPECT_EQ(kept, glm::vec3(1, 2, 30));
    EXPECT_TRUE(log.has("3 HLXTrackersGraphView: invalid centering margin vec4(400.000000, 0.000000, 400.000000, 0.000000), viewport:uvec2(0, 600)"))
        << log.all();

    // The plane under the centre, then a level camera whose ray misses it.
    EXPECT_NEAR(glm::length(view.screenToGraphPlane(400, 300)), 0.0f, 1e-3f);
    const glm::vec3 right = view.screenToGraphPlane(600, 300);
    EXPECT_GT(right.x, 1.0f);
    camera.setTarget(glm::vec3(0, 100, 30));
    // The origin is also the proper answer for the centre of the view, as checked above, so only
    // the log line tells a miss from a hit.
    EXPECT_EQ(view.screenToGraphPlane(400, 300), glm::vec3(0.0f));
    EXPECT_TRUE(log.has("2 HLXTrackersGraphView: Invalid camera position!")) << log.all();
    // The centred random source stays inside [-a/2, a/2).
    for (int i = 0; i < 1000; ++i) {
        const float r = view.randomCentered(4);
        // For 4 the range is [-2, 2), with the upper end excluded. ASSERT stops at the first bad
        // draw instead of reporting up to 1000 of them.
        ASSERT_GE(r, -2.0f);
        ASSERT_LT(r, 2.0f);
    }
}
