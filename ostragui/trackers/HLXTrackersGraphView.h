#pragma once
// The scene behind the trackers graph: one renderer with two framebuffer layers (dim and blur),
// six sprite renderers, three luminance atlases, two info cards, the gesture recogniser and
// the force-directed layout; its private part queues the tracking data's change documents.
// Two threads use it, the GUI thread and the render thread, always under the view item's
// mutex (then the data's mutex): it has no lock of its own. GL only from drawFrame.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostragui/engine/JV3DGestureHandler.h"
#include "ostragui/engine/JV3DRenderLayer.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DSpriteRenderer.h"
#include "ostragui/engine/JV3DTextureAtlas.h"
#include "ostragui/trackers/HLXSiteInfoEntity.h"
#include "ostragui/trackers/HLXTrackingData.h"
#include "ostragui/trackers/PDGraph.h"

struct HLXTrackersGraphViewConfig {
    float layerScale = 1.0f;
    int32_t atlasSize = 1024;
    bool blurEnabled = true;
    int32_t mode = 0;  // 0 desktop, 1 mobile
    float pixelRatio = 1.0f;
    float hitScale = 1.0f;
    bool widenSelectionBox = true;
};

// How the graph reports to its view item (slot order as the item implements it).
class HLXTrackersGraphViewDelegate {
public:
    virtual ~HLXTrackersGraphViewDelegate() = default;
    virtual void onNodeDetails(class HLXTrackersGraphView& view, const nlohmann::json& details) = 0;
    virtual void onCheckForSpecialImage(const std::string& host) = 0;
    virtual void onNodeClicked(class HLXTrackersGraphView& view, int32_t kind, const std::string& name) = 0;
    virtual void onStateChanged(class HLXTrackersGraphView&, int32_t, int32_t) {}
};

// One node of the graph's registries: its entity and its layout record.
struct HLXGraphEntry {
    std::shared_ptr<HLXTrackerNodeEntity> entity;
    PDNode* layoutNode = nullptr;
};

class HLXTrackersGraphView;

class HLXTrackersGraphViewPrivate : public HLXTrackingDataListener {
public:
    explicit HLXTrackersGraphViewPrivate(HLXTrackersGraphView* owner);
    void onTrackingDataUpdateStarted(HLXTrackingData& data) override;
    void onTrackingDataUpdated(HLXTrackingData& data, const nlohmann::json& changes,
                               const HLXTrackingUpdateCounts& counts) override;

    int32_t state = 0;
    std::shared_ptr<HLXTrackerNodeEntity> selectedEntity;
    int64_t lastGraphChangeMs = 0;  // monotonic milliseconds
    std::shared_ptr<HLXTrackingData> trackingData;
    float centeringMargins[4] = {0, 0, 0, 0};
    std::mt19937 random{0};
    std::vector<nlohmann::json> pendingChanges;
    bool wasEmpty = false;
    std::shared_ptr<HLXSiteInfoEntity> siteInfoCard;
    std::shared_ptr<HLXSiteInfoEntity> secondSiteInfoCard;
    std::shared_ptr<JV3DParticle> selectionMarker;
    std::shared_ptr<JV3DAnimation> infoFadeAnimation;
    bool selectionInfoVisible = false;
    bool detailsPending = false;
    HLXTrackersGraphView* graphView = nullptr;
};

class HLXTrackersGraphView {
public:
    HLXTrackersGraphView(HLXTrackersGraphViewDelegate* delegate, const HLXTrackersGraphViewConfig& config);
    ~HLXTrackersGraphView();
    HLXTrackersGraphView(const HLXTrackersGraphView&) = delete;
    HLXTrackersGraphView& operator=(const HLXTrackersGraphView&) = delete;

    void setConfig(const HLXTrackersGraphViewConfig& value);
    bool resize(int width, int height);
    void stepFrame();
    void drawFrame();
    void applyPendingUpdates();
    std::shared_ptr<HLXTrackingData> trackingData() const { return priv->trackingData; }
    void setBlurAmount(float x);
    void setCenteringMargins(float left, float top, float right, float bottom);
    void centeringMargins(float& left, float& top, float& right, float& bottom) const;
    // Graph data changed: the layout runs at full strength again (monotonic clock).
    void markGraphChanged();
    float dampingFor(int64_t ageMs);

    // Seams for the graph construction, camera and details code built on top of this scene:
    // how one change document enters the graph (entries applied), the fly-in after an empty log.
    std::function<int(const nlohmann::json& changes)> applyTrackingChanges;
    std::function<void()> startInitialCameraAnimation;
    // Sends the selected node's details again (the details code fills it in).
    std::function<void(const std::shared_ptr<HLXTrackerNodeEntity>&)> sendSelectedDetails;

    std::shared_ptr<JV3DRenderer> renderer;
    std::shared_ptr<HLXTrackersGraphViewPrivate> priv;
    int64_t frameWorkTimeUs = 0;
    std::shared_ptr<JV3DSpriteRenderer> siteNodeRenderer;
    std::shared_ptr<JV3DSpriteRenderer> lineRenderer;
    std::shared_ptr<JV3DSpriteRenderer> trackerNodeRenderer;
    std::shared_ptr<JV3DSpriteRenderer> selectedTrackerLineRenderer;
    std::shared_ptr<JV3DSpriteRenderer> selectedTrackerNodeRenderer;
    std::shared_ptr<JV3DSpriteRenderer> selectedSiteNodeRenderer;
    std::shared_ptr<JV3DRenderLayer> m_baseLayer;
    std::shared_ptr<JV3DRenderLayer> m_backgroundItemBlurLayer;
    std::map<std::string, std::shared_ptr<HLXGraphEntry>> trackers;
    std::map<std::string, std::shared_ptr<HLXGraphEntry>> sites;
    std::map<std::string, std::shared_ptr<HLXGraphEntry>> unsafeSites;
    std::shared_ptr<JV3DEmptyEntity> infoOverlay;
    PDNode* centreNode = nullptr;
    bool initialized = false;
    float dimAmount = 0;
    float blurAmount = 0;
    int64_t lastFrameTimeUs = 0;
    HLXTrackersGraphViewDelegate* delegate = nullptr;
    std::unique_ptr<PDGraph> layout;
    glm::vec3 cameraVelocity{0.0f};
    JV3DTextureAtlas shapeAtlas;
    JV3DTextureAtlas siteAtlas;
    JV3DTextureAtlas trackerAtlas;
    std::shared_ptr<JV3DTextureAtlasNode> unsafeBackgroundNode;
    std::shared_ptr<JV3DTextureAtlasNode> nodeBackgroundNode;
    std::shared_ptr<JV3DTextureAtlasNode> unsafeBugNode;
    std::unique_ptr<JV3DGestureHandler> gestureHandler;
    HLXTrackersGraphViewConfig config;

private:
    void firstFrame();
    void glideCamera();
    void copyPositions(std::map<std::string, std::shared_ptr<HLXGraphEntry>>& entries);
    void pulseSelectionMarker();
    std::shared_ptr<JV3DSpriteRenderer> addSpriteRenderer(JV3DRenderable& parent, const char* fragmentShader,
                                                          const char* name);
    std::shared_ptr<JV3DTextureAtlasNode> loadBaseImage(JV3DTextureAtlas& atlas, const char* uri, const char* tag);
};
