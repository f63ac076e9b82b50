// Pointer input, gestures, hover cards and selection of the trackers graph. Called under the
// view's mutex (GUI thread); animation steps run in the frame's renderer update.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/trackers/HLXTrackersGraphView.h"
#include "ostragui/trackers/HLXGraphConstants.h"

namespace {
using HLXGraph::kTag;
using HLXGraph::kNearestCamera;
using HLXGraph::kFarthestCamera;
using HLXGraph::kOpeningCameraHeight;

constexpr float kSelectedLinkWidth = 0.07f;
// Half the side of the square framed around a single node, so 30 by 30 graph units.
constexpr float kFocusHalfSide = 15.0f;
constexpr int64_t kSelectionMs = 250;
constexpr int32_t kFocusNodeMs = 250;
constexpr int32_t kFocusSelectionMs = 500;
constexpr int32_t kDoubleTapMs = 100;

// Column 3 of the matrix is the translation. The result is relative to the parent transform,
// whereas the hit tests use worldPosition().
glm::vec3 positionOf(const JV3DParticle& particle) {
    return glm::vec3(particle.transform.localMatrix()[3]);
}

// Colours are stored in the owning renderer's array, indexed by slot, and not in the particle. A
// particle without an owner or with a slot out of range is left alone.
void setParticleColor(JV3DParticle& particle, const glm::vec4& color) {
    auto owner = particle.owner.lock();
    const int slot = particle.slot();
    if (owner && slot >= 0 && slot < owner->particleCount()) owner->backgroundColors[static_cast<size_t>(slot)] = color;
}

// Box as (min x, max y, max x, min y).
void widen(glm::vec4& box, const glm::vec3& centre, float r) {
    box.x = std::min(box.x, centre.x - r);
    box.z = std::max(box.z, centre.x + r);
    box.y = std::max(box.y, centre.y + r);
    box.w = std::min(box.w, centre.y - r);
}

}  // namespace

void HLXTrackersGraphView::setState(int32_t value) {
    const int32_t old = priv->state;
    // Stored before the delegate is called, so a delegate that reads the state sees the new one.
    // Setting the same value again notifies nobody.
    priv->state = value;
    if (old != value && delegate) delegate->onStateChanged(*this, old, value);
}

void HLXTrackersGraphView::leaveOpeningState() {
    // Only state 1, set by doInitialAnimation, falls back to 0; a selection in state 2 or 4 is not
    // disturbed.
    if (priv->state == 1) setState(0);
}

void HLXTrackersGraphView::setDimAmount(float value) {
    dimAmount = value;
    // The layer is switched off at 0, so every change of the amount has to go through here to keep
    // the two in step.
    m_backgroundItemBlurLayer->setVisible(value > 0);
}

// A null reason stops the animation silently. Otherwise the reason is logged, but only if the
// animation had not already finished.
void HLXTrackersGraphView::stopCameraAnimation(const char* reason) {
    if (!cameraAnimation) return;
    if (cameraAnimation->state() != JV3DAnimation::Finished && reason) JV3DLogDebug(kTag, "%s", reason);
    cameraAnimation->stop();
}

// Null for a null entity or when the maps hold no entry for it, so callers test the result before
// using it.
PDNode* HLXTrackersGraphView::layoutNodeOf(const std::shared_ptr<HLXTrackerNodeEntity>& entity) const {
    return entity ? findLayoutNode(entity->kind, entity->name()) : nullptr;
}

void HLXTrackersGraphView::handleManipulationInputs(const std::vector<JV3DGestureInput>& inputs) {
    if (inputs.empty()) {
        JV3DLogWarning(kTag, "empty manipulation input");
        return;
    }
    stopCameraAnimation("zoom anim stopped by manipulation event");
    setBlurAmount(0);
    JV3DGestureInputs set;
    set.inputs = inputs;
    // The gesture handler gets the complete set before handleManipulation can clear draggedEntity
    // on a release. selectNode relies on draggedEntity and dragStarted to tell a drag from a tap.
    gestureHandler->handleInput(set, JV3DUtils::nowMs());
    // A lone input goes on whatever its type: a single release must end a drag or a pan.
    if (inputs.size() == 1) {
        handleManipulation(inputs[0].x, inputs[0].y, inputs[0].type);
        return;
    }
    // With several fingers down single-pointer handling stays out of the way until one of them
    // lifts.
    const bool anyUp = std::any_of(inputs.begin(), inputs.end(), [](const JV3DGestureInput& i) { return i.type == 2; });
    if (!anyUp) return;
    // Searches from the back for an input that is still pressed (0) or moving (1). If two inputs
    // came in and one is a release, the other is passed on as a press, which resets the last
    // pointer position and avoids a jump on its next move. With three or more it keeps its own
    // type.
    for (auto it = inputs.rbegin(); it != inputs.rend(); ++it) {
        if (it->type != 0 && it->type != 1) continue;
        // The finger left on the glass starts afresh.
        handleManipulation(it->x, it->y, inputs.size() == 2 ? 0 : it->type);
        return;
    }
}

// Handles one pointer, with type 0 a press, 1 a move and 2 a release. A press on a node starts a
// drag and a press elsewhere starts a pan; a move without either is a hover. An active pan takes
// every event until its release, so nodes are not picked or hovered meanwhile.
void HLXTrackersGraphView::handleManipulation(float x, float y, int type) {
    JV3DCamera& camera = renderer->camera();
    camera.updateView();
    if (panning) {
        if (type == 0) {
            // A press during a pan only moves the reference point, so the next delta is measured
            // from the new finger.
            lastPointerX = x;
            lastPointerY = y;
        } else if (type == 2) {
            panning = false;
        } else if (type == 1) {
            stopCameraAnimation("zoom anim stopped by move event");
            setBlurAmount(0);
            userMovedCamera = true;
            glm::vec3 previous(0.0f), current(0.0f);
            // Both pointer positions are projected onto the plane z = 0 with the same camera.
            // Moving the camera by previous minus current keeps the grabbed point under the
            // pointer at any height. If either ray misses, the camera stays put.
            if (camera.intersectRayWithPlane(glm::vec2(lastPointerX, lastPointerY), glm::vec3(0.0f), glm::vec3(0, 0, 1), previous) &&
                camera.intersectRayWithPlane(glm::vec2(x, y), glm::vec3(0.0f), glm::vec3(0, 0, 1), current)) {
                const glm::vec3 d(previous.x - current.x, previous.y - current.y, 0.0f);
                camera.setPosition(camera.position() + d);
                // Position and target move by the same amount, so the viewing direction does not
                // change.
                camera.setTarget(camera.target() + d);
                camera.updateView();
                // The product of the absolute and the signed value squares the speed but keeps its
                // direction: a step of 5 adds 1, a step of 10 adds 4 and a step of -10 adds -4.
                cameraVelocity.x += std::fabs(0.2f * d.x) * 0.2f * d.x;
                cameraVelocity.y += std::fabs(0.2f * d.y) * 0.2f * d.y;
            }
            lastPointerX = x;
            lastPointerY = y;
        }
        return;
    }
    if (type == 0) {
        leaveOpeningState();
        if (auto hit = pickNode(x, y, false)) {
            draggedEntity = hit;
            // Fixed in the layout while it is held, so that the layout and the pointer do not both
            // place the node.
            if (PDNode* node = layoutNodeOf(hit)) layout->setFixed(node, true);
            // The press alone is not yet a drag; that takes a move beyond the threshold below.
            dragStarted = false;
        } else {
            panning = true;
            userMovedCamera = false;
        }
        // The press position stays as the origin for the drag threshold, while the last position
        // follows the pointer during a pan.
        lastPointerX = pressX = x;
        lastPointerY = pressY = y;
    } else if (type == 1 && draggedEntity) {
        markGraphChanged();
        const float threshold = 4.0f * config.pixelRatio;
        // Small jitters leave a press usable as a tap. With a pixel ratio of 2 the threshold is 8:
        // a move of 5 by 7 is ignored and one of 8 by 0 starts the drag. Once dragStarted is set,
        // moves back towards the press point count too.
        if (!dragStarted && std::fabs(x - pressX) < threshold && std::fabs(y - pressY) < threshold) return;
        const glm::vec3 at = positionOf(*draggedEntity);
        glm::vec3 hit(0.0f);
        // The plane lies at the node's own z, so the node follows the pointer without changing
        // depth.
        if (!camera.intersectRayWithPlane(glm::vec2(x, y), glm::vec3(0, 0, at.z), glm::vec3(0, 0, 1), hit)) {
            JV3DLogWarning(kTag, "not intersect");
            return;
        }
        glm::mat4 local = draggedEntity->transform.localMatrix();
        local[3].x = hit.x;
        local[3].y = hit.y;
        draggedEntity->transform.setLocalMatrix(local);
        // The layout node gets the same position as the drawn one; otherwise the layout would keep
        // the old coordinates for it.
        if (PDNode* node = layoutNodeOf(draggedEntity)) {
            node->x = hit.x;
            node->y = hit.y;
        }
        dragStarted = true;
    } else if (type == 1 && config.mode == 0) {
        // Hover looks at trackers only and stops at the first hit. The selected tracker, or one
        // already on the card, ends the search without restarting the card's fade.
        for (auto& [name, tracker] : trackers) {
            if (!tracker->entity) continue;
            const auto& entity = tracker->entity;
            const float radius = (entity->extraSize + entity->size) * config.hitScale;
            if (!renderer->hitTest(x, y, entity->transform.worldPosition(), radius)) continue;
            if (entity != priv->selectedEntity && priv->secondSiteInfoCard->tracker != entity) showHoverCard(entity);
            return;
        }
        // No tracker is under the pointer, so the card is emptied, but only if it still shows one.
        if (priv->secondSiteInfoCard->tracker) showHoverCard(nullptr);
    } else if (type == 2 && draggedEntity) {
        // A node pinned by a selection stays fixed after the drag; others are handed back to the
        // layout.
        if (!draggedEntity->pinned)
            if (PDNode* node = layoutNodeOf(draggedEntity)) layout->setFixed(node, false);
        draggedEntity.reset();
    }
}

// Returns the first hit and not the nearest one: sites come before unsafe sites and those before
// trackers, each in map order. Entries without an entity cannot be hit. Null means that nothing is
// there.
std::shared_ptr<HLXTrackerNodeEntity> HLXTrackersGraphView::pickNode(float x, float y, bool select) {
    renderer->camera().updateView();
    std::shared_ptr<HLXTrackerNodeEntity> hit;
    auto test = [&](const auto& map) {
        for (const auto& [name, entry] : map) {
            const auto& entity = entry->entity;
            if (!entity) continue;
            const float radius = (entity->extraSize + entity->size) * config.hitScale;
            if (renderer->hitTest(x, y, entity->transform.worldPosition(), radius)) {
                hit = entity;
                return true;
            }
        }
        return false;
    };
    if (!test(sites) && !test(unsafeSites)) test(trackers);
    if (hit && select) selectNode(hit);
    return hit;
}

void HLXTrackersGraphView::onGesture(JV3DGestureHandler::OnGestureArgs& gesture) {
    const auto [x, y] = JV3DGestureHandler::averagePosition(gesture.inputs);
    JV3DCamera& camera = renderer->camera();
    camera.updateView();
    if (gesture.state == Tap) {
        JV3DLogDebug(kTag, "gesture %d", gesture.state);
        if (auto node = pickNode(x, y, false)) {
            // The click is reported even when the node is already selected; only the change of
            // selection is skipped.
            if (delegate) delegate->onNodeClicked(*this, node->kind, node->name());
            if (node != priv->selectedEntity) {
                // The old selection is cleared first, because selectNode in state 4 repeats the
                // current selection instead of taking a new one.
                unselect();
                selectNode(node);
            }
        } else if (priv->selectedEntity) {
            unselect();
        }
    } else if (gesture.state == DoubleTap) {
        JV3DLogDebug(kTag, "gesture %d", gesture.state);
        const glm::vec3 ray = camera.screenPointToRay(x, y);
        glm::vec3 hit(0.0f);
        // A level ray meets the plane nowhere (or at infinity): no zoom.
        if (ray.z < FLT_EPSILON && camera.intersectRayWithPlane(glm::vec2(x, y), glm::vec3(0.0f), glm::vec3(0, 0, 1), hit) &&
            std::isfinite(hit.x) && std::isfinite(hit.y) && std::isfinite(hit.z))
            translateCamera(camera.position() + (hit - camera.position()) * 0.5f, kDoubleTapMs, false, true);
    } else if (gesture.state == Pinch) {
        // Discards the velocity gathered by earlier pan moves, so it does not add to the zoom.
        cameraVelocity = glm::vec3(0.0f);
        const glm::vec3 ray = glm::normalize(camera.screenPointToRay(x, y));
        glm::vec3 hit(0.0f);
        if (!camera.intersectRayWithPlane(glm::vec2(x, y), glm::vec3(0.0f), glm::vec3(0, 0, 1), hit)) return;
        // Distance from the camera to the plane along the pointer's ray. It makes the zoom step
        // larger the farther away the camera is.
        const float c = glm::length(hit - camera.position());
        // With a pixel ratio of 1 the factor is 1 up to a tenth of kNearestCamera +
        // kFarthestCamera, 5 at half that sum and 10 from the full sum on. A ratio of 2 halves the
        // middle value to 2.5.
        const float factor = std::clamp(std::max(c, 1.0f) / (kNearestCamera + kFarthestCamera) * 10.0f / config.pixelRatio,
                                        1.0f, 10.0f);
        const glm::vec3 before = camera.position();
        // Moving along the ray instead of straight down zooms about the point between the fingers.
        camera.setPosition(before + ray * gesture.pinchChange * factor);
        clampCamera();
        if (std::fabs(camera.position().z - before.z) < 0.01f) {
            // At a height limit: no sliding sideways.
            camera.setPosition(before);
            clampCamera();
        }
    }
}

// Selects a node, pins it and its neighbours, and lifts them with their links into the overlay
// renderers above the dim. The state is 2 while the dim grows and 4 once it is complete. Calls
// during a started drag or in state 2 are ignored.
void HLXTrackersGraphView::selectNode(const std::shared_ptr<HLXTrackerNodeEntity>& entity) {
    if (!entity || (draggedEntity && dragStarted)) return;
    JV3DLogInfo(kTag, "onSelected");
    JV3DLogDebug(kTag, "User selected %s", entity->name().c_str());
    const auto selected = priv->selectedEntity;
    // A selection is already complete: its details are sent again and the entity passed in is not
    // used. Without a selected entity the state only returns to 0, and the caller has to ask
    // again.
    if (priv->state == 4) {
        if (selected) {
            sendNodeDetails(selected);
            if (selected->kind == TypeSite) priv->siteInfoCard->showSite(std::static_pointer_cast<HLXSiteNodeEntity>(selected));
            if (config.mode == 1) focusOnNode(selected);
        } else {
            setState(0);
        }
        return;
    }
    if (priv->state == 2 || entity == selected) return;
    JV3DLogInfo(kTag, "Sending site details");
    sendNodeDetails(entity);
    // Stopped before the state changes, so the callback of an earlier selection does not go on
    // writing the dim amount.
    if (selectionAnimation) selectionAnimation->stop();
    // An unsafe site takes the short way: no pinning, no dim and no neighbours, and straight to
    // state 4.
    if (entity->kind == TypeUnsafe) {
        setSelectedEntity(entity);
        setState(4);
        focusOnNode(entity);
        return;
    }
    // This flag is what keeps the node fixed when a later drag of it is released.
    entity->pinned = true;
    if (entity->kind == TypeSite)
        priv->siteInfoCard->showSite(std::static_pointer_cast<HLXSiteNodeEntity>(entity));
    else
        priv->secondSiteInfoCard->showTracker(entity);
    if (PDNode* node = layoutNodeOf(entity)) layout->setFixed(node, true);
    stopCameraAnimation(nullptr);
    setSelectedEntity(entity);
    setState(2);
    selectionAnimation = std::make_shared<JV3DAnimation>(kSelectionMs, [this](JV3DAnimationCallbackArgs_t& args) {
        // The dim rises linearly to 2.0 over 250 ms, for example 1.0 after 125 ms.
        setDimAmount(2.0f * args.value);
        // The state may have moved on while the animation ran, so only a selection still in
        // progress is completed.
        if (args.value >= 1.0f && priv->state == 2) setState(4);
    });
    selectionAnimation->setEasing(JV3DEasing::linear);
    selectionAnimation->start(*renderer);

    const glm::vec3 centre = positionOf(*entity);
    // Starts as a square around the node itself, so a node without neighbours still gives a box
    // with an extent.
    glm::vec4 box(centre.x - kFocusHalfSide, centre.y + kFocusHalfSide, centre.x + kFocusHalfSide, centre.y - kFocusHalfSide);
    const glm::vec4 colour = entity->backgroundColor();
    // Brings one neighbour into the selection: it widens the box, joins the overlay, is pinned and
    // takes the selected node's colour, as does the link between them.
    auto takeNeighbour = [&](const std::shared_ptr<HLXTrackerNodeEntity>& neighbour, PDNode* node,
                             const std::shared_ptr<LinkEntry>& link, JV3DSpriteRenderer& overlay) {
        widen(box, positionOf(*neighbour), neighbour->extraSize + 2.0f * neighbour->size);
        neighbour->addToRenderers(overlay);
        if (node) layout->setFixed(node, true);
        neighbour->pinned = true;
        neighbour->setBackgroundColor(colour);
        if (link && link->line) {
            setParticleColor(*link->line, colour);
            link->line->setWidth(kSelectedLinkWidth);
            selectedTrackerLineRenderer->insertParticle(link->line, selectedTrackerLineRenderer->particleCount());
            // Written again because the colour belongs to an owner and slot, and the insert into
            // the overlay can change both.
            setParticleColor(*link->line, colour);
        }
    };
    if (entity->kind == TypeTracker) {
        auto found = trackers.find(entity->name());
        if (found != trackers.end()) {
            for (const auto& [siteName, link] : found->second->links) {
                auto site = sites.find(siteName);
                // A link whose site has no entry or is not drawn adds nothing to the overlay or
                // the box.
                if (site == sites.end() || !site->second->entity) continue;
                takeNeighbour(site->second->entity, site->second->layoutNode, link, *selectedSiteNodeRenderer);
            }
        }
        // Added after its neighbours; the site branch below keeps the same order.
        entity->addToRenderers(*selectedTrackerNodeRenderer);
    } else {
        auto found = sites.find(entity->name());
        if (found != sites.end()) {
            for (const auto& weak : found->second->trackers) {
                auto tracker = weak.lock();
                if (!tracker || !tracker->entity) continue;
                auto link = tracker->links.find(entity->name());
                if (link == tracker->links.end()) {
                    JV3DLogWarning(kTag, "link entry not found");
                    continue;
                }
                takeNeighbour(tracker->entity, tracker->layoutNode, link->second, *selectedTrackerNodeRenderer);
                // While a site is selected, each of its trackers shows the count for this site
                // alone, capped at the 32-bit maximum.
                tracker->entity->setCount(static_cast<uint32_t>(std::min<uint64_t>(link->second->sum(), UINT32_MAX)));
            }
        }
        entity->addToRenderers(*selectedSiteNodeRenderer);
    }
    if (config.widenSelectionBox) {
        // Pushes every edge out by half the box's size, doubling both sides: x from -15 to 15
        // becomes -30 to 30.
        const float halfWidth = (box.z - box.x) / 2;
        const float halfHeight = (box.y - box.w) / 2;
        box += glm::vec4(-halfWidth, halfHeight, halfWidth, -halfHeight);
    }
    focusOnBounds(box, kFocusSelectionMs);
}

bool HLXTrackersGraphView::selectNodeWithName(const std::string& name, int32_t nodeType) {
    std::shared_ptr<HLXGraphEntry> entry = findEntry(nodeType, name);
    // An unsafe site lives in its own map, so a name asked for as a site is looked up there as
    // well.
    if (!entry && nodeType == TypeSite) entry = findEntry(TypeUnsafe, name);
    if (!entry || !entry->entity) {
        JV3DLogVerbose(kTag, "Node not found");
        return false;
    }
    if (entry->entity != priv->selectedEntity) unselect();
    selectNode(entry->entity);
    // True means that the node was found; selectNode may still have ignored the request, for
    // instance in state 2.
    return true;
}

// Height from which a half extent fits the view, plus 10 units of clearance. The half angle is
// scaled by the shorter side over the longer one. With a field of view of 60 degrees and a half
// extent of 15, a square view gives about 36, and a 2:1 or 1:2 view, with 15 degrees left, about
// 66.
float HLXTrackersGraphView::heightToFrame(float halfExtent) {
    JV3DCamera& camera = renderer->camera();
    const glm::uvec2 viewport = camera.viewportSize();
    // A viewport without height counts as square, which avoids a division by zero.
    const float aspect = viewport.y > 0 ? static_cast<float>(viewport.x) / static_cast<float>(viewport.y) : 1.0f;
    float half = glm::radians(camera.fieldOfView()) / 2.0f;
    if (aspect < 1.0f)
        half *= aspect;
    else if (aspect > 1.0f)
        half /= aspect;
    return halfExtent / std::tan(half) + 10.0f;
}

// Aims at the middle of the box, from a height set by its longer side: (-15, 15, 45, -15) has its
// centre at (15, 0) and a half extent of 30. The margins are applied last because they need the
// final height.
void HLXTrackersGraphView::focusOnBounds(const glm::vec4& box, int32_t durationMs) {
    glm::vec3 target((box.x + box.z) / 2.0f, (box.y + box.w) / 2.0f,
                     heightToFrame(std::max(std::fabs(box.y - box.w) / 2.0f, std::fabs(box.z - box.x) / 2.0f)));
    applyCenteringMargins(target);
    JV3DLogDebug(kTag, "bounds [%f, %f, %f, %f], pos:[%f,%f,%f]", static_cast<double>(box.x), static_cast<double>(box.y),
                 static_cast<double>(box.z), static_cast<double>(box.w), static_cast<double>(target.x),
                 static_cast<double>(target.y), static_cast<double>(target.z));
    stopCameraAnimation(nullptr);
    moveCamera(target, durationMs, &JV3DEasing::cubicOut, false);
}

void HLXTrackersGraphView::focusOnNode(const std::shared_ptr<HLXTrackerNodeEntity>& entity) {
    if (!entity) return;
    const glm::vec3 centre = positionOf(*entity);
    focusOnBounds(glm::vec4(centre.x - kFocusHalfSide, centre.y + kFocusHalfSide, centre.x + kFocusHalfSide,
                            centre.y - kFocusHalfSide),
                  kFocusNodeMs);
}

void HLXTrackersGraphView::resetView(int32_t durationMs) {
    // The layout's limits go in as min x, max y, max x, min y, the order focusOnBounds expects.
    focusOnBounds(glm::vec4(layout->minX, layout->maxY, layout->maxX, layout->minY), durationMs);
}

// Finds a camera position over the centre of mass that shows every drawn node in the part of the
// view left free by the margins.
glm::vec3 HLXTrackersGraphView::openingView() {
    float x = 0, y = 0;
    layout->centreOfMass(x, y);
    float reach = 0;
    auto widenReach = [&](const auto& entries) {
        for (const auto& [name, entry] : entries) {
            if (!entry || !entry->entity) continue;
            const glm::vec3 at = positionOf(*entry->entity);
            const float r = entry->entity->extraSize + 2.0f * entry->entity->size;
            // The greatest distance on either axis from the centre of mass to a node's outer edge.
            // Measuring from there and not from the box centre makes a lopsided graph fit on its
            // wider side too.
            reach = std::max({reach, std::fabs(at.x - x) + r, std::fabs(at.y - y) + r});
        }
    };
    widenReach(sites);
    widenReach(unsafeSites);
    widenReach(trackers);
    // The panel and the buttons cover part of the view: the nodes must fit in what is left.
    const glm::uvec2 viewport = renderer->camera().viewportSize();
    const float* m = priv->centeringMargins;
    const float freeWidth = static_cast<float>(viewport.x) - m[0] - m[2];
    const float freeHeight = static_cast<float>(viewport.y) - m[1] - m[3];
    float widen = 1.0f;
    // A view 1000 wide with 200 covered has 800 free, so the reach grows by 1.25; the tighter axis
    // decides. If the margins leave nothing free, the factor stays 1.
    if (freeWidth > 0 && freeHeight > 0 && viewport.x > 0 && viewport.y > 0)
        widen = std::max(static_cast<float>(viewport.x) / freeWidth, static_cast<float>(viewport.y) / freeHeight);
    glm::vec3 target(x, y, std::clamp(heightToFrame(reach * widen), kOpeningCameraHeight, kFarthestCamera));
    applyCenteringMargins(target);
    return target;
}

void HLXTrackersGraphView::doInitialAnimation() {
    JV3DCamera& camera = renderer->camera();
    // Placed before openingView is called, because the margins are worked out by projecting
    // through this camera.
    camera.setPosition(glm::vec3(0, 0, 500));
    camera.setTarget(glm::vec3(0, 0, 0));
    // Down to the opening height over the centre of mass, or only as low as still shows every
    // node of a graph that is wider than that.
    const glm::vec3 target = openingView();
    openingReframePending = true;
    stopCameraAnimation(nullptr);
    moveCamera(target, 1000, &JV3DEasing::backOut, false);
    if (openingDimAnimation) openingDimAnimation->stop();
    // The scene comes up out of a dim over the first second.
    openingDimAnimation = std::make_shared<JV3DAnimation>(10000, [this](JV3DAnimationCallbackArgs_t& args) {
        // A selection drives the same dim amount, so this animation gives way as soon as the state
        // is neither 0 nor 1.
        if (priv->state != 1 && priv->state != 0) {
            args.animation->stop();
            return;
        }
        // The value covers 10 seconds, so the dim is 1.5 at the start, 0.75 after 500 ms and 0
        // from 1000 ms on, where max keeps it from going negative.
        setDimAmount(std::max(0.0f, 1.5f * (1.0f - args.value * 10.0f)));
    });
    openingDimAnimation->setEasing(JV3DEasing::linear);
    openingDimAnimation->start(*renderer);
    setState(1);
}

void HLXTrackersGraphView::clampCamera() {
    JV3DCamera& camera = renderer->camera();
    const glm::vec3 p = clampCameraPosition(camera, *layout, camera.position());
    camera.setPosition(p);
    // The target is put straight below the clamped position, so the camera looks down at the plane
    // again.
    camera.setTarget(glm::vec3(p.x, p.y, 0));
    camera.updateView();
}

void HLXTrackersGraphView::showHoverCard(const std::shared_ptr<HLXTrackerNodeEntity>& entity) {
    const auto& card = priv->secondSiteInfoCard;
    const bool changed = card->tracker != entity;
    card->showTracker(entity);
    // The card's tracker is updated in any case, but the fade-in runs only for a different tracker
    // and while the cards are meant to be visible.
    if (!changed || !priv->selectionInfoVisible) return;
    card->setOpacity(0);
    if (cardAnimation) cardAnimation->stop();
    // Held weakly, so a running animation neither keeps the card alive nor touches it after it is
    // gone.
    std::weak_ptr<HLXSiteInfoEntity> weak = card;
    cardAnimation = std::make_shared<JV3DAnimation>(100, [weak](JV3DAnimationCallbackArgs_t& args) {
        if (auto alive = weak.lock()) alive->setOpacity(args.value);
    });
    cardAnimation->setEasing(JV3DEasing::quadraticIn);
    cardAnimation->start(*renderer);
}

void HLXTrackersGraphView::setSelectionInfoVisibility(bool visible, int64_t fadeDurationMs) {
    priv->selectionInfoVisible = visible;
    if (priv->infoFadeAnimation) priv->infoFadeAnimation->stop();
    std::weak_ptr<HLXSiteInfoEntity> first = priv->siteInfoCard;
    std::weak_ptr<HLXSiteInfoEntity> second = priv->secondSiteInfoCard;
    // Fading starts from the current opacity, so reversing a running fade causes no jump: from 0.4
    // towards 0, the halfway value is 0.2.
    const float from[2] = {priv->siteInfoCard->getOpacity(), priv->secondSiteInfoCard->getOpacity()};
    const float to = visible ? 1.0f : 0.0f;
    priv->infoFadeAnimation = std::make_shared<JV3DAnimation>(
        std::max<int64_t>(fadeDurationMs, 0), [first, second, from0 = from[0], from1 = from[1], to, visible](JV3DAnimationCallbackArgs_t& args) {
            auto a = first.lock();
            auto b = second.lock();
            if (a) a->setOpacity(from0 + (to - from0) * args.value);
            if (b) b->setOpacity(from1 + (to - from1) * args.value);
            // setShown waits for the end of the fade, so hiding does not cut off the change in
            // opacity.
            if (args.value >= 1.0f) {
                if (a) a->setShown(visible);
                if (b) b->setShown(visible);
            }
        });
    priv->infoFadeAnimation->setEasing(JV3DEasing::linear);
    priv->infoFadeAnimation->start(*renderer);
}
