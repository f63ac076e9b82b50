// Camera moves (immediate or animated, inside the allowed box) and undoing a selection.
// Called under the view's mutex; the animations step in the frame's renderer update.
#include <algorithm>
#include <cmath>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/trackers/HLXTrackersGraphView.h"
#include "ostragui/trackers/HLXGraphConstants.h"

namespace {
using HLXGraph::kTag;
using HLXGraph::kLinkGrey;
using HLXGraph::kLinkWidth;
using HLXGraph::kNearestCamera;
using HLXGraph::kFarthestCamera;

// Moves the camera over the graph and undoes a selection. Camera moves are resolved to a target,
// clamped to a box sized from the viewport and the layout, then applied at once or by an animation
// that writes the camera each step. Undoing runs in two stages: unselect resets highlights, link
// looks and overlays while the dimming fades, then finishUnselection returns nodes and lines to
// the base renderers. The selected entity has to stay set between the two, because the second
// stage looks its entry up by that entity's name.
constexpr int64_t kUnselectMs = 250;

// A link's colour lives in its renderer's per-slot array, not in the line, so it can be reset only
// while a renderer owns the line and the slot is within that renderer's particles. The width
// belongs to the line and is reset either way.
void restoreLine(const std::shared_ptr<LinkEntry>& link) {
    if (!link || !link->line) return;
    auto owner = link->line->owner.lock();
    const int slot = link->line->slot();
    if (owner && slot >= 0 && slot < owner->particleCount())
        owner->backgroundColors[static_cast<size_t>(slot)] = JV3DUtils::rgbaToVec4(kLinkGrey);
    link->line->setWidth(kLinkWidth);
}

}  // namespace

// The reach on each side of the origin is the largest of an eighth of the viewport's sides and the
// layout's full width and height. With a 1920x1080 viewport and a 100x60 layout the candidates are
// 240, 135, 100 and 60, so x and y may run from -240 to 240.
float HLXTrackersGraphView::cameraLimit(JV3DCamera& camera, const PDGraph& graph) {
    const glm::uvec2 viewport = camera.viewportSize();
    return std::max({static_cast<float>(viewport.x) / 8.0f, static_cast<float>(viewport.y) / 8.0f,
                     std::fabs(graph.maxX - graph.minX), std::fabs(graph.maxY - graph.minY)});
}

glm::vec3 HLXTrackersGraphView::clampCameraPosition(JV3DCamera& camera, const PDGraph& graph,
                                                    const glm::vec3& position) const {
    const float limit = cameraLimit(camera, graph);
    return glm::vec3(std::clamp(position.x, -limit, limit), std::clamp(position.y, -limit, limit),
                     std::clamp(position.z, kNearestCamera, kFarthestCamera));
}

glm::vec3 HLXTrackersGraphView::translateCamera(float x, float y, float z, int32_t durationMs, bool fadeBlur,
                                                bool absolute) {
    return translateCamera(glm::vec3(x, y, z), durationMs, fadeBlur, absolute);
}

// Returns the clamped end point, which an animated move has not reached yet. A relative move
// counts from where the camera is now, even halfway through an earlier animation.
glm::vec3 HLXTrackersGraphView::translateCamera(const glm::vec3& move, int32_t durationMs, bool fadeBlur, bool absolute) {
    cameraVelocity = glm::vec3(0.0f);
    JV3DCamera& camera = renderer->camera();
    glm::vec3 target = absolute ? move : camera.position() + move;
    // Clamping after the move is resolved holds relative and absolute calls to the same box:
    // height 480 plus a move of 50 gives 530 and ends at 500.
    target = clampCameraPosition(camera, *layout, target);
    // A running animation writes positions interpolated from its own start and target, so it has
    // to stop before the new position is set or it would pull the camera back.
    stopCameraAnimation("zoom anim stopped by new translation");
    if (durationMs <= 0) {
        camera.setPosition(target);
        cameraAnimation.reset();
        return target;
    }
    moveCamera(target, durationMs, &JV3DEasing::linear, fadeBlur);
    return target;
}

// Does not clamp: the target has to be inside the allowed box already, as translateCamera ensures.
// The start is captured once here, so each step is computed from fixed ends and rounding does not
// build up.
void HLXTrackersGraphView::moveCamera(const glm::vec3& target, int32_t durationMs, float (*easing)(float), bool fadeBlur) {
    cameraTarget = target;
    const glm::vec3 start = renderer->camera().position();
    const bool blur = fadeBlur && config.mode == 0;
    cameraAnimation = std::make_shared<JV3DAnimation>(durationMs, [this, start, target, blur](JV3DAnimationCallbackArgs_t& args) {
        const float p = args.value;
        const glm::vec3 position = start + (target - start) * p;
        JV3DCamera& camera = renderer->camera();
        camera.setPosition(position);
        // The look-at point follows the camera's x and y on the plane z = 0, which keeps the view
        // straight down; a fixed point would tilt the graph during a sideways move.
        camera.setTarget(glm::vec3(position.x, position.y, 0));
        // Blur falls from 0.5 at the start to 0 at the target; at p = 0.5 it is 0.25.
        if (blur) setBlurAmount((1.0f - p) * 0.5f);
    });
    cameraAnimation->setEasing(easing);
    cameraAnimation->start(*renderer);
}

// True means a selection is being undone or has just been undone; false means there was none, or
// state 2 refused it. With a selection animation present the end comes later, in
// finishUnselection; without one, state and selection are cleared before returning.
bool HLXTrackersGraphView::unselect() {
    sendNodeDetails(nullptr);
    const auto selected = priv->selectedEntity;
    if (!selected) {
        JV3DLogInfo(kTag, "Already unselected");
        return false;
    }
    // State 3 is set below while the fade runs, so a repeated call leaves that fade alone instead
    // of restarting it.
    if (priv->state == 3) {
        JV3DLogInfo(kTag, "Already unselecting");
        return true;
    }
    if (priv->state == 2) return false;
    priv->siteInfoCard->showSite(nullptr);
    if (selectionAnimation) {
        selectionAnimation->finish();
        selectionAnimation = std::make_shared<JV3DAnimation>(kUnselectMs, [this](JV3DAnimationCallbackArgs_t& args) {
            // Dimming runs from 2 down to 0, so a value of 0.25 gives 1.5. The step that reaches 1
            // clears it and then starts the second stage.
            setDimAmount((1.0f - args.value) * 2.0f);
            if (args.value >= 1.0f) finishUnselection();
        });
        selectionAnimation->setEasing(JV3DEasing::linear);
        selectionAnimation->start(*renderer);
        setState(3);
        if (selected->kind == TypeSite) {
            auto found = sites.find(selected->name());
            if (found != sites.end()) {
                for (const auto& weak : found->second->trackers) {
                    auto tracker = weak.lock();
                    if (!tracker || !tracker->entity) continue;
                    tracker->entity->setHighlighted(false);
                    // While a site is selected, addTracker shows on a tracker only its count for
                    // that site; this brings back the sum over all its links.
                    tracker->entity->setCount(tracker->count);
                    for (const auto& [site, link] : tracker->links) restoreLine(link);
                }
            }
        } else if (selected->kind == TypeTracker) {
            auto found = trackers.find(selected->name());
            if (found != trackers.end()) {
                if (found->second->layoutNode) layout->setFixed(found->second->layoutNode, false);
                selected->setHighlighted(false);
                for (const auto& [siteName, link] : found->second->links) {
                    restoreLine(link);
                    auto site = sites.find(siteName);
                    if (site == sites.end() || !site->second->entity) continue;
                    site->second->entity->setHighlighted(false);
                    if (site->second->layoutNode) layout->setFixed(site->second->layoutNode, false);
                }
            }
        }
    }
    for (const auto& child : selectedTrackerLineRenderer->children())
        if (child->tag == 1) {
            // The child hangs in both the transform tree and the renderable tree and has to leave
            // both.
            child->transform().removeFromParent();
            JV3DRenderable::removeChild(selectedTrackerLineRenderer.get(), child.get());
        }
    for (const auto& child : infoOverlay->children())
        if (child->tag != 2 && child->tag != 3) {
            child->transform().removeFromParent();
            JV3DRenderable::removeChild(infoOverlay.get(), child.get());
        }
    priv->siteInfoCard->showSite(nullptr);
    priv->secondSiteInfoCard->showTracker(nullptr);
    selected->setHighlighted(false);
    // While the fade runs, the selected entity must survive this call: finishUnselection reads it
    // to know which nodes and lines to give back.
    if (selectionAnimation) return true;
    setState(0);
    setSelectedEntity(nullptr);
    return true;
}

void HLXTrackersGraphView::finishUnselection() {
    selectionAnimation.reset();
    const auto selected = priv->selectedEntity;
    // Lets the layout move the node again and puts its entity back among the ordinary nodes of the
    // given renderer.
    auto release = [this](const std::shared_ptr<HLXTrackerNodeEntity>& entity, PDNode* node, JV3DSpriteRenderer& base) {
        if (node) layout->setFixed(node, false);
        entity->pinned = false;
        entity->addToRenderers(base);
    };
    auto linesBack = [this](const TrackerEntry& tracker) {
        // Inserting at the current particle count appends the line, so lines already in the
        // renderer keep their slots and the colours stored by slot.
        for (const auto& [site, link] : tracker.links)
            if (link->line) lineRenderer->insertParticle(link->line, lineRenderer->particleCount());
    };
    if (selected && selected->kind == TypeSite) {
        auto found = sites.find(selected->name());
        if (found != sites.end()) {
            release(selected, found->second->layoutNode, *siteNodeRenderer);
            for (const auto& weak : found->second->trackers) {
                auto tracker = weak.lock();
                if (!tracker || !tracker->entity) continue;
                release(tracker->entity, tracker->layoutNode, *trackerNodeRenderer);
                linesBack(*tracker);
            }
        }
    } else if (selected && selected->kind == TypeTracker) {
        auto found = trackers.find(selected->name());
        if (found != trackers.end()) {
            release(selected, found->second->layoutNode, *trackerNodeRenderer);
            linesBack(*found->second);
            for (const auto& [siteName, link] : found->second->links) {
                auto site = sites.find(siteName);
                if (site != sites.end() && site->second->entity)
                    release(site->second->entity, site->second->layoutNode, *siteNodeRenderer);
            }
        }
    }
    // Cleared even when the entry is no longer in the maps, so the view cannot stay stuck in state
    // 3.
    setState(0);
    setSelectedEntity(nullptr);
}
