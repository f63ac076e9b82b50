// Change documents into the graph, lookups by kind and name, the selection marker, the
// centering margins and the plane under a screen point. Called under the view's mutex.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <glm/gtx/string_cast.hpp>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/trackers/HLXTrackersGraphView.h"
#include "ostragui/trackers/HLXGraphConstants.h"

namespace {
using HLXGraph::kTag;

// Base-10 like strtol, limited to 32 bits; false when no number starts the text or it is out
// of range.
bool parseIndex(const std::string& text, int32_t& index) {
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Text after the digits is accepted: "12abc" gives 12. On failure the index is left unchanged.
    if (end == text.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    index = static_cast<int32_t>(value);
    return true;
}

// Element 0 of an entry as a count: booleans, integers and truncated floats.
bool readCount(const nlohmann::json& entry, uint32_t& count) {
    if (!entry.is_array() || entry.empty()) return false;
    const nlohmann::json& first = entry[0];
    if (first.is_boolean()) {
        count = first.get<bool>() ? 1 : 0;
    } else if (first.is_number_unsigned()) {
        count = static_cast<uint32_t>(std::min<uint64_t>(first.get<uint64_t>(), UINT32_MAX));
    } else if (first.is_number_integer()) {
        const int64_t value = first.get<int64_t>();
        count = static_cast<uint32_t>(value);  // a negative count wraps as the counters do
    } else if (first.is_number_float()) {
        const double value = first.get<double>();
        // Fractions are cut off, so 2.9 counts as 2. Negative values, NaN and anything from 2^32
        // up become 0, because converting them to uint32_t would be undefined.
        count = value >= 0 && value < 4294967296.0 ? static_cast<uint32_t>(value) : 0;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Adds the counts of a change document to the graph and returns how many entries were applied, not
// the sum of their counts. Malformed entries are skipped one by one, so one bad entry does not
// hold back the rest.
int32_t HLXTrackersGraphView::applyTrackingChanges(const nlohmann::json& changes) {
    if (!changes.is_object()) return 0;
    const nlohmann::json referers = changes.value("referers", nlohmann::json::array());
    int32_t applied = 0;
    for (const char* category : {"trackingBlocks", "trackingCookies"}) {
        // Character 8 is the first one after "tracking": 'B' in trackingBlocks and 'C' in
        // trackingCookies.
        const bool blocks = category[8] == 'B';
        auto found = changes.find(category);
        if (found == changes.end() || !found->is_object()) continue;
        for (const auto& [tracker, byReferer] : found->items()) {
            if (!byReferer.is_object()) continue;
            // Keys are positions in referers written as text. With referers ["s"], the entry "0":
            // [3] under tracker "t" in trackingBlocks becomes addTracker("s", "t", 3, 0, true).
            for (const auto& [indexText, entry] : byReferer.items()) {
                int32_t index = 0;
                if (!parseIndex(indexText, index)) continue;
                // An index that is negative, past the end or not a string entry still counts,
                // under this shared name. Only a key that is no number at all, or out of 32-bit
                // range, drops the entry.
                std::string site = "Unknown";
                if (index >= 0 && referers.is_array() && static_cast<size_t>(index) < referers.size() &&
                    referers[static_cast<size_t>(index)].is_string())
                    site = referers[static_cast<size_t>(index)].get<std::string>();
                uint32_t count = 0;
                if (!readCount(entry, count)) continue;
                if (blocks)
                    addTracker(site, tracker, count, 0, true);
                else
                    addTracker(site, tracker, 0, count, true);
                ++applied;
            }
        }
    }
    auto unsafe = changes.find("unsafeBlocks");
    if (unsafe != changes.end() && unsafe->is_object()) {
        for (const auto& [host, value] : unsafe->items()) {
            if (!value.is_object()) continue;
            // Unsafe hosts have no referer: only the key "-1" is read. Its count must be an
            // unsigned integer; booleans and floats, which readCount takes, are skipped here.
            auto entry = value.find("-1");
            if (entry == value.end() || !entry->is_array() || entry->empty() || !(*entry)[0].is_number_unsigned())
                continue;
            addUnsafeSite(host, static_cast<uint32_t>(std::min<uint64_t>((*entry)[0].get<uint64_t>(), UINT32_MAX)), true);
            ++applied;
        }
    }
    return applied;
}

// Looks in the one map that belongs to the kind. An unknown kind gives null, just as an unknown
// name does.
std::shared_ptr<HLXGraphEntry> HLXTrackersGraphView::findEntry(int32_t kind, const std::string& name) const {
    auto lookup = [&name](const auto& map) -> std::shared_ptr<HLXGraphEntry> {
        auto found = map.find(name);
        return found == map.end() ? nullptr : found->second;
    };
    switch (kind) {
        case TypeTracker: return lookup(trackers);
        case TypeSite: return lookup(sites);
        case TypeUnsafe: return lookup(unsafeSites);
        default: return nullptr;
    }
}

PDNode* HLXTrackersGraphView::findLayoutNode(int32_t kind, const std::string& name) const {
    std::shared_ptr<HLXGraphEntry> entry = findEntry(kind, name);
    // Null either when there is no entry or when the entry has no layout node.
    return entry ? entry->layoutNode : nullptr;
}

void HLXTrackersGraphView::setSelectedEntity(const std::shared_ptr<HLXTrackerNodeEntity>& entity) {
    // Selecting the same entity again must not take the marker out and insert it once more.
    if (entity == priv->selectedEntity) return;
    const auto& marker = priv->selectionMarker;
    // Detached from the old node first, so the marker does not stay tied to its transform.
    marker->transform.removeFromParent();
    priv->selectedEntity = entity;
    if (!entity) {
        // Zero scale collapses the marker to a point, which hides it without taking it out of its
        // renderer.
        marker->transform.setLocalMatrix(glm::mat4(glm::vec4(0), glm::vec4(0), glm::vec4(0), glm::vec4(0, 0, 0, 1)));
        return;
    }
    // As a child of the entity the marker follows its moves, and the local scale of 1.2 makes it
    // stand out 20 percent beyond the node's outline.
    entity->transform.addChild(&marker->transform);
    glm::mat4 local(1.0f);
    local[0] *= 1.2f;
    local[1] *= 1.2f;
    local[2] *= 1.2f;
    marker->transform.setLocalMatrix(local);
    // Drawn just before the entity, so behind it.
    if (auto sprites = entity->owner.lock()) {
        // Out first, so the entity's slot is read after the renumbering.
        if (marker->owner.lock() == sprites) sprites->removeParticle(marker.get());
        // With the marker in slot 2 and the entity in 5, the removal moves the entity to 4, and
        // inserting there puts the marker directly before it. Using the old slot 5 would draw it
        // in front.
        sprites->insertParticle(marker, entity->slot());
        // Slots shift on insertion, so the marker's own slot is read afterwards to colour the
        // right element.
        sprites->backgroundColors[static_cast<size_t>(marker->slot())] = entity->backgroundColor();
    }
    marker->setTextureNode(entity->getTextureNode());
}

// Shifts a camera position sideways so that what it looks at appears in the middle of the area the
// margins leave free. The height in z is not changed, and the point stays as it was if either
// projection fails.
void HLXTrackersGraphView::applyCenteringMargins(glm::vec3& point) {
    const float* m = priv->centeringMargins;
    if (m[0] == 0 && m[1] == 0 && m[2] == 0 && m[3] == 0) return;  // the whole view is free
    JV3DCamera& camera = renderer->camera();
    const glm::uvec2 viewport = camera.viewportSize();
    const float displayScale = 1.0f;
    const glm::vec4 margins(priv->centeringMargins[0] * displayScale, priv->centeringMargins[1] * displayScale,
                            priv->centeringMargins[2] * displayScale, priv->centeringMargins[3] * displayScale);
    JV3DLogVerbose(kTag, "centering margin %s", glm::to_string(margins).c_str());
    const uint32_t w = viewport.x - static_cast<uint32_t>(static_cast<int>(margins.x + margins.z));
    const uint32_t h = viewport.y - static_cast<uint32_t>(static_cast<int>(margins.y + margins.w));
    if (w == 0 || h == 0) {
        JV3DLogWarning(kTag, "invalid centering margin %s, viewport:%s", glm::to_string(margins).c_str(),
                       glm::to_string(glm::uvec2(w, h)).c_str());
        return;
    }
    camera.updateView();
    const glm::vec2 a(static_cast<float>(w / 2), static_cast<float>(h / 2));
    // Only the difference between opposite margins counts, so equal ones cancel out. With m[0] =
    // 200 and the rest 0, b lies 200 pixels to the right of a.
    const glm::vec2 b = a + glm::vec2(margins.x - margins.z, margins.w - margins.y);
    glm::vec3 hitA(0.0f), hitB(0.0f);
    if (!camera.screenPointOnTargetPlane(a, point.z, glm::vec3(0, 0, 1), hitA) ||
        !camera.screenPointOnTargetPlane(b, point.z, glm::vec3(0, 0, 1), hitB))
        return;
    // Half the distance is enough, since the middle of the free area moves by half the margin: for
    // those 200 pixels the camera goes left by the graph width of 100, and the content appears
    // that much further right.
    point.x -= (hitB.x - hitA.x) * 0.5f;
    point.y += (hitB.y - hitA.y) * 0.5f;
}

glm::vec3 HLXTrackersGraphView::screenToGraphPlane(float x, float y) {
    JV3DCamera& camera = renderer->camera();
    camera.updateView();
    glm::vec3 hit(0.0f);
    if (!camera.intersectRayWithPlane(glm::vec2(x, y), glm::vec3(0.0f), glm::vec3(0, 0, 1), hit)) {
        JV3DLogError(kTag, "Invalid camera position!");
        // A miss gives the origin, which the caller cannot tell from a real hit there; only the
        // log shows the difference.
        return glm::vec3(0.0f);
    }
    return hit;
}

// Spreads a random value around zero, between -a/2 and a/2: with a = 4, u = 0.25 gives -1 and u =
// 0.5 gives 0.
float HLXTrackersGraphView::randomCentered(float a) {
    const float u = std::generate_canonical<float, std::numeric_limits<float>::digits>(priv->random);
    return -a / 2 + u * a;
}
