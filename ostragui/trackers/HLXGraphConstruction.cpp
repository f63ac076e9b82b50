// Graph construction: sites, trackers, their links and unsafe sites become node entities and
// layout nodes; site icons and initials. Called under the view's mutex.
#include <algorithm>
#include <limits>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DTextAtlas.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/trackers/HLXPunycode.h"
#include "ostragui/trackers/HLXSiteNodeEntity.h"
#include "ostragui/trackers/HLXTrackersGraphView.h"
#include "ostragui/trackers/HLXGraphConstants.h"

namespace {
using HLXGraph::kTag;
using HLXGraph::kLinkGrey;
using HLXGraph::kLinkWidth;

// Builds the graph incrementally from reported counts. Each report finds or creates its entries by
// decoded name, gives new ones an entity in a renderer, a node in the layout and a tile in an
// atlas, then recomputes counts and masses. Site icons come from a named texture or from drawn
// initials and are shared through a slot cache. A node whose tile cannot be had is dropped and
// counted, and new nodes rise into view in a staggered animation.
constexpr int kSpecialIconSide = 128;
constexpr int kInitialsSide = 64;
constexpr int64_t kAppearMs = 600;
constexpr int64_t kAppearStaggerMs = 10;
constexpr int64_t kAppearMaxDelayMs = 1000;

// The decoded form is the key of the site and tracker maps, so a lookup with an undecoded host
// name would miss its entry.
std::string displayName(const std::string& host) {
    std::string display;
    HLXPunycode::decodeDomain(host, display);
    return display;
}

// Adds in 64 bits and caps: 4294967290 + 10 gives 4294967295, where a 32-bit sum would wrap to 4.
uint32_t saturatingAdd(uint32_t a, uint32_t b) {
    const uint64_t sum = static_cast<uint64_t>(a) + b;
    return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(sum);
}

// Column 3 of the matrix holds the translation. Changing only z lets the appearance animation run
// without disturbing the x and y that setXY writes.
void setZ(JV3DTransformNode& transform, float z) {
    glm::mat4 local = transform.localMatrix();
    local[3].z = z;
    transform.setLocalMatrix(local);
}

void setXY(JV3DTransformNode& transform, float x, float y) {
    glm::mat4 local = transform.localMatrix();
    local[3].x = x;
    local[3].y = y;
    transform.setLocalMatrix(local);
}

void removeEntity(const std::shared_ptr<HLXTrackerNodeEntity>& entity) {
    entity->detach();
    if (auto owner = entity->owner.lock()) owner->removeParticle(entity.get());
}

}  // namespace

// Returns the existing entry, a new one with `created` true, or null when no icon could be made
// for the site.
std::shared_ptr<SiteEntry> HLXTrackersGraphView::addSiteNode(const std::string& site, bool& created) {
    created = false;
    auto found = sites.find(site);
    if (found != sites.end()) return found->second;
    auto entry = std::make_shared<SiteEntry>();
    entry->name = site;
    auto entity = siteNodeRenderer->addParticle<HLXSiteNodeEntity>(siteNodeRenderer->particleCount());
    entry->entity = entity;
    // The icon comes before the layout node and the map entry, so a failure has only the entity to
    // take back.
    if (!applySiteIcon(site, entity)) {
        removeEntity(entity);
        ++priv->droppedSites;
        return nullptr;
    }
    entity->setName(site);
    const float width = std::fabs(layout->maxX - layout->minX);
    const float height = std::fabs(layout->maxY - layout->minY);
    const float x = randomCentered(width / 2);
    const float y = randomCentered(height);
    entry->layoutNode = layout->addNode(x, y, 1.0f);
    setXY(entity->transform, x, y);
    entity->setNodeKind(TypeSite, nodeBackgroundNode);
    entity->setName(site);  // the palette colour goes with the kind
    animateAppearance(entity);
    sites[site] = entry;
    created = true;
    return entry;
}

// Records one site and tracker pair, creating whichever of site, tracker and link does not exist
// yet, then refreshes the counts of both ends. When the tracker atlas is full the call ends early,
// and a site created by it stays in the graph without this tracker.
void HLXTrackersGraphView::addTracker(const std::string& siteIn, const std::string& trackerIn,
                                      uint32_t trackingBlocks, uint32_t trackingCookies, bool isIncrementalCounter) {
    std::string site = displayName(siteIn);
    if (site.empty()) site = "Unknown";
    const std::string trackerName = displayName(trackerIn);

    bool siteCreated = false;
    std::shared_ptr<SiteEntry> siteEntry = addSiteNode(site, siteCreated);
    if (!siteEntry) return;
    // Marked here as well as below, because a full tracker atlas returns before the later call and
    // the new site would go unnoticed.
    if (siteCreated) markCountsTouched();
    // The page hands over the whole log again at every refresh: a call that changes nothing
    // must not wake the layout, or a settled graph would run again every minute.
    bool changed = siteCreated;

    std::shared_ptr<TrackerEntry> tracker;
    auto foundTracker = trackers.find(trackerName);
    if (foundTracker != trackers.end()) {
        tracker = foundTracker->second;
        // A new site reached by a known tracker gives up its random place and starts beside that
        // tracker, with a small random offset so the two nodes do not coincide.
        if (siteCreated && tracker->layoutNode) {
            siteEntry->layoutNode->x = tracker->layoutNode->x + randomCentered(1) - 0.5f;
            siteEntry->layoutNode->y = tracker->layoutNode->y + randomCentered(1) - 0.5f;
            setXY(siteEntry->entity->transform, siteEntry->layoutNode->x, siteEntry->layoutNode->y);
        }
    } else {
        // A tile is a sixteenth of the atlas side, so a configured size of 2048 gives 128. It is
        // allocated before any entity or layout node, so a failure leaves nothing of the tracker
        // to undo.
        const int side = config.atlasSize / 16;
        std::shared_ptr<JV3DTextureAtlasNode> tile = trackerAtlas.allocateNode(side, side);
        if (!tile) {
            ++priv->droppedTrackers;
            return;
        }
        tracker = std::make_shared<TrackerEntry>();
        tracker->name = trackerName;
        auto entity = trackerNodeRenderer->addParticle<HLXTrackerNodeEntity>(trackerNodeRenderer->particleCount());
        entity->setNodeKind(TypeTracker, nodeBackgroundNode);
        entity->setName(trackerName);
        const float x = siteEntry->layoutNode->x + randomCentered(1) - 0.5f;
        const float y = siteEntry->layoutNode->y + randomCentered(1) - 0.5f;
        tracker->layoutNode = layout->addNode(x, y, 1.0f);
        setXY(entity->transform, x, y);
        entity->setLabelTile(tile);
        tracker->entity = entity;
        animateAppearance(entity);
        trackers[trackerName] = tracker;
        changed = true;
    }

    // The reference is to the map's own slot, which is null for a new pair; assigning to it below
    // stores the link in the tracker.
    std::shared_ptr<LinkEntry>& link = tracker->links[site];
    if (!link) {
        link = std::make_shared<LinkEntry>();
        auto line = lineRenderer->addParticle<JV3DLineEntity>(lineRenderer->particleCount());
        lineRenderer->backgroundColors[static_cast<size_t>(line->slot())] = JV3DUtils::rgbaToVec4(kLinkGrey);
        line->setWidth(kLinkWidth);
        line->setStart(&tracker->entity->transform);
        line->setEnd(&siteEntry->entity->transform);
        line->setTag(trackerName + "_" + site);
        link->line = line;
        layout->addLink(tracker->layoutNode, siteEntry->layoutNode, line.get());
        // Added only when the link is created, so the site lists each tracker once and the sum
        // below does not count it twice.
        siteEntry->trackers.push_back(tracker);
        changed = true;
    }
    const uint64_t linkBefore = link->sum();
    if (isIncrementalCounter) {
        link->blocks = saturatingAdd(link->blocks, trackingBlocks);
        link->cookies = saturatingAdd(link->cookies, trackingCookies);
    } else {
        // In this mode zero means not reported and leaves the stored value. Calls with (5, 0) and
        // then (0, 3) end at 5 blocks and 3 cookies, a sum of 8.
        if (trackingBlocks != 0) link->blocks = trackingBlocks;
        if (trackingCookies != 0) link->cookies = trackingCookies;
    }
    if (link->sum() != linkBefore) changed = true;
    if (changed) markCountsTouched();
    // The tracker's count is the sum over its links: a non-incremental walk that sends blocks
    // and cookies of one pair in two calls keeps both halves.
    uint64_t total = 0;
    for (const auto& [name, each] : tracker->links) total += each->sum();
    tracker->count = HLXGraph::saturate(total);
    // A tracker's mass is the number of its links, not its count, and stops at 100.
    tracker->layoutNode->mass = static_cast<float>(std::min<size_t>(tracker->links.size(), 100));

    uint64_t siteSum = 0;
    for (const auto& weak : siteEntry->trackers) {
        auto each = weak.lock();
        if (!each) continue;
        std::shared_ptr<LinkEntry>& toSite = each->links[site];
        if (!toSite) toSite = std::make_shared<LinkEntry>();
        // A link without counts still adds one, so a site with links of 0, 4 and 0 shows 6.
        siteSum += toSite->sum() == 0 ? 1 : toSite->sum();
    }
    // Only the mass stops at 100; the number shown keeps the whole sum up to the 32-bit limit.
    siteEntry->layoutNode->mass = static_cast<float>(std::min<uint64_t>(siteSum, 100));
    siteEntry->entity->setCount(HLXGraph::saturate(siteSum));

    const auto& selected = priv->selectedEntity;
    // With this site selected, the tracker shows just what it did there; otherwise it shows its
    // total. unselect puts the total back.
    tracker->entity->setCount(selected && selected == siteEntry->entity ? HLXGraph::saturate(link->sum()) : tracker->count);
    if (selected && (selected == tracker->entity || selected == siteEntry->entity)) priv->detailsPending = true;
}

// Finds or creates the entry for an unsafe site and updates its count. A count of zero leaves the
// stored one unchanged but still creates a missing entry.
void HLXTrackersGraphView::addUnsafeSite(const std::string& siteIn, uint32_t count, bool isIncrementalCounter) {
    const std::string site = displayName(siteIn);
    std::shared_ptr<UnsafeSiteEntry>& entry = unsafeSites[site];
    bool changed = !entry;
    if (!entry) {
        auto created = std::make_shared<UnsafeSiteEntry>();
        created->name = site;
        auto entity = siteNodeRenderer->addParticle<HLXSiteNodeEntity>(siteNodeRenderer->particleCount());
        // The kind has to be set before the icon, because applySiteIcon picks the label size by
        // it.
        entity->setNodeKind(TypeUnsafe, unsafeBackgroundNode);
        if (!applySiteIcon(site, entity)) {
            removeEntity(entity);
            // The lookup above already put a null entry into the map. It has to go, or other users
            // of the map would meet a null pointer; `entry` refers to that slot and must not be
            // used after this.
            unsafeSites.erase(site);
            ++priv->droppedSites;
            return;
        }
        entity->setName(site);
        const float x = randomCentered(std::fabs(layout->maxX - layout->minX) / 2);
        const float y = randomCentered(std::fabs(layout->maxY - layout->minY) / 2);
        created->layoutNode = layout->addNode(x, y, 1.0f);
        setXY(entity->transform, x, y);
        // An invisible spring keeps unsafe sites around the centre.
        layout->addLink(centreNode, created->layoutNode, nullptr);
        entity->setBadge(unsafeBugNode);
        created->entity = entity;
        animateAppearance(entity);
        entry = created;
    }
    const uint32_t countBefore = entry->count;
    if (count != 0) entry->count = isIncrementalCounter ? saturatingAdd(entry->count, count) : count;
    if (entry->count != countBefore) changed = true;
    if (changed) markCountsTouched();
    entry->entity->setCount(entry->count);
    // Starts at 3 for a count of 0 and grows by a fifth per count, so 10 gives a mass of 5.
    entry->layoutNode->mass = static_cast<float>(entry->count) * 0.2f + 3.0f;
    if (priv->selectedEntity && priv->selectedEntity == entry->entity) priv->detailsPending = true;
}

// Tries the name first, then the host name, both in lower case. On a miss it asks the delegate
// about the host and still returns an empty string, so the caller carries on with initials.
std::string HLXTrackersGraphView::siteTextureName(const std::string& name, const std::string& hostName) {
    for (const std::string& key : {JV3DUtils::toLower(name), JV3DUtils::toLower(hostName)}) {
        auto found = siteTextureNames.find(key);
        if (found != siteTextureNames.end()) return found->second;
    }
    if (delegate) delegate->onCheckForSpecialImage(JV3DUtils::toLower(hostName));
    return std::string();
}

// Gives the entity its label tile and returns false when no bitmap could be made or the site atlas
// has no room; the functions that add nodes then remove the entity again.
bool HLXTrackersGraphView::applySiteIcon(const std::string& name, const std::shared_ptr<HLXTrackerNodeEntity>& entity) {
    entity->labelSizeFactor = entity->kind == TypeUnsafe ? 1.0f : 1.4f;
    entity->setName(name);
    std::string domain;
    const std::string host = splitRegistrableDomain(JV3DUtils::splitString(name, "."), domain);
    // Initials depend only on the first two characters, so example.com and exit.org share the slot
    // "ex". A site with its own texture is keyed by its whole domain instead, which keeps that
    // picture from being used for others with the same initials.
    std::string key = JV3DUtils::utf8Substring(domain, 0, 2);
    const std::string textureName = siteTextureName(domain, host);
    if (!textureName.empty()) key = domain;

    std::shared_ptr<JV3DTextureAtlasNode> slot;
    auto cached = iconSlots.find(key);
    if (cached != iconSlots.end()) {
        slot = cached->second;
    } else {
        JV3DBitmap bitmap;
        if (!textureName.empty()) {
            JV3DLoadBitmapOptions options;
            options.width = kSpecialIconSide;
            options.height = kSpecialIconSide;
            options.components = 1;
            bitmap = JV3DUtils::loadBitmapSync(textureName, options);
            if (!bitmap.data || bitmap.data->empty()) JV3DLogWarning(kTag, "failed to load specified icon");
        }
        // Covers both a site without a texture and a texture that failed to load.
        if (!bitmap.data || bitmap.data->empty()) bitmap = drawSiteInitials(domain);
        if (!bitmap.data || bitmap.data->empty()) {
            JV3DLogError(kTag, "No icon for site");
            return false;
        }
        slot = siteAtlas.addBitmap(bitmap);
        if (!slot) return false;
        // Stored only after the atlas accepted the bitmap, so a failed attempt is tried again the
        // next time.
        iconSlots[key] = slot;
    }
    if (!textureName.empty()) entity->labelSizeFactor = 2.0f;
    entity->setLabelTile(slot);
    return true;
}

JV3DBitmap HLXTrackersGraphView::drawSiteInitials(const std::string& text) {
    // Upper-cases only the first character: "example.com" becomes "Ex".
    const std::string label = JV3DUtils::toUpper(JV3DUtils::utf8CharAt(text, 0)) + JV3DUtils::utf8Substring(text, 1, 1);
    JV3DTextBitmapOptions options;
    options.width = kInitialsSide;
    options.height = kInitialsSide;
    options.fontFamily = "Arial";
    options.fontSize = JV3DPixels{kInitialsSide / 2}.toDensityPixels();
    JV3DBitmap bitmap = JV3DUtils::renderTextBitmap(label, options);
    if (!bitmap.data || bitmap.data->empty()) {
        JV3DLogError(kTag, "Unable to draw text");
        return JV3DBitmap{};
    }
    return bitmap;
}

// Remembers the texture name for a domain or host and renews the icon of a matching site already
// in the graph. Repeating the same name does nothing.
void HLXTrackersGraphView::setSiteTexture(const std::string& site, const std::string& textureName) {
    const std::string key = JV3DUtils::toLower(site);
    auto found = siteTextureNames.find(key);
    if (found != siteTextureNames.end() && found->second == textureName) return;
    // Has to be stored before the loop, since applySiteIcon finds the name through this map.
    siteTextureNames[key] = textureName;
    for (auto& [name, entry] : sites) {
        std::string domain;
        const std::string host = splitRegistrableDomain(JV3DUtils::splitString(name, "."), domain);
        if (domain != key && host != key) continue;
        applySiteIcon(name, entry->entity);
        break;
    }
}

// Parks the node far below the plane, waits out its delay, then raises it from -500 to 0.
// `appearCounter` is the number of appearances still running, so a lone node starts at once, the
// sixth of a burst waits 50 ms, and from the hundred and first on all wait the full second.
void HLXTrackersGraphView::animateAppearance(const std::shared_ptr<HLXTrackerNodeEntity>& entity) {
    setZ(entity->transform, -1000.0f);
    const int64_t delay = std::min<int64_t>(kAppearStaggerMs * appearCounter, kAppearMaxDelayMs);
    ++appearCounter;
    // The delay is the first part of one linear run; the rise itself eases out.
    const float total = static_cast<float>(delay + kAppearMs);
    // Held weakly so that a node removed during its appearance can be freed; the remaining steps
    // then skip it.
    std::weak_ptr<JV3DParticle> weak = entity;
    auto animation = std::make_shared<JV3DAnimation>(delay + kAppearMs, [this, weak, delay, total](JV3DAnimationCallbackArgs_t& args) {
        // With a delay of 50 ms the run lasts 650 ms; a value of 0.5 is 325 ms elapsed, which is
        // 275 of the 600 ms rise, a progress of about 0.46.
        const float elapsed = args.value * total;
        if (auto node = weak.lock(); node && elapsed >= static_cast<float>(delay)) {
            const float progress = std::min(1.0f, (elapsed - static_cast<float>(delay)) / static_cast<float>(kAppearMs));
            setZ(node->transform, -500.0f * (1.0f - JV3DEasing::quadraticOut(progress)));
        }
        // Outside the node check on purpose: a node that has gone must still lower the counter, or
        // later nodes would wait longer than they need to.
        if (args.value >= 1.0f) --appearCounter;
    });
    // Must stay linear, because the callback reads the value as a share of elapsed time; another
    // curve would distort the delay.
    animation->setEasing(JV3DEasing::linear);
    animation->start(*renderer);
}
