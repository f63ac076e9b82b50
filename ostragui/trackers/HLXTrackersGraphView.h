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
#include "ostragui/engine/JV3DLineEntity.h"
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

// The selected (or asked-for) node as the details panel shows it.
struct NodeDetails {
    struct Entry {
        std::string name;
        int32_t count = 0;
    };
    int32_t nodeType = 1;  // 0 tracker, 1 site, 2 unsafe site; 1 with nothing selected
    std::string nodeName;  // empty: nothing selected
    glm::vec4 nodeColor{0.0f};
    std::vector<Entry> trackers;
    bool isSelected = false;
};

// Statistics: per list (count, name), highest count first, equal counts in name order.
struct HLXTrackingStatistics {
    using List = std::vector<std::pair<uint32_t, std::string>>;
    List unsafeSites;
    List trackers;
    List sites;
};

class HLXTrackersGraphView;

// How the graph reports to its view item (slot order as the item implements it). Called with
// the view's mutex held.
class HLXTrackersGraphViewDelegate {
public:
    virtual ~HLXTrackersGraphViewDelegate() = default;
    virtual void onNodeDetails(HLXTrackersGraphView& view, const NodeDetails& details) = 0;
    virtual void onCheckForSpecialImage(const std::string& host) = 0;
    virtual void onNodeClicked(HLXTrackersGraphView& view, int32_t kind, const std::string& name) = 0;
    virtual void onStateChanged(HLXTrackersGraphView&, int32_t, int32_t) {}
};

// The graph's records: a node's entity and layout record, a tracker's links to its sites.
struct HLXGraphEntry {
    std::string name;
    std::shared_ptr<HLXTrackerNodeEntity> entity;
    PDNode* layoutNode = nullptr;
};

struct LinkEntry {
    std::shared_ptr<JV3DLineEntity> line;
    uint32_t blocks = 0;
    uint32_t cookies = 0;
    uint64_t sum() const { return static_cast<uint64_t>(blocks) + cookies; }
};

struct TrackerEntry : HLXGraphEntry {
    std::map<std::string, std::shared_ptr<LinkEntry>> links;  // by site name
    uint32_t count = 0;  // blocks + cookies over all links
};

struct SiteEntry : HLXGraphEntry {
    std::vector<std::weak_ptr<TrackerEntry>> trackers;
};

struct UnsafeSiteEntry : HLXGraphEntry {
    uint32_t count = 0;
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
    int64_t lastGraphChangeMs = 0;  // monotonic milliseconds (see markGraphChanged)
    // Counts or nodes touched since the last frame (markCountsTouched), and the layout's
    // nodes, links and masses as the last frame found them: only a real difference wakes it.
    bool countsTouched = false;
    int64_t countsTouchedMs = 0;
    uint64_t layoutSignature = 0;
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
    // Nodes the atlas had no room for since the last frame: logged once a frame, not each.
    int droppedSites = 0;
    int droppedTrackers = 0;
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
    // One line for each kind of node dropped since the last call, with how many (a refresh of
    // a large log drops thousands). Each frame calls it.
    void reportDroppedNodes();
    // After a frame: true while the next one would differ (data waiting, layout settling, camera
    // gliding, a gesture or timed animation running (the lines' endless followers move only
    // with their ends), the selection marker pulsing, the FPS overlay).
    bool wantsNextFrame();
    void applyPendingUpdates();
    std::shared_ptr<HLXTrackingData> trackingData() const { return priv->trackingData; }
    void setBlurAmount(float x);
    void setCenteringMargins(float left, float top, float right, float bottom);
    void centeringMargins(float& left, float& top, float& right, float& bottom) const;
    // Graph data changed: the layout runs at full strength again (monotonic clock).
    void markGraphChanged();
    // The data may have changed the layout's nodes, links or masses: the next frame compares
    // and wakes the layout only when they differ. The page walks the whole log again at each
    // refresh, setting each count through the same values, which must not wake a still graph.
    void markCountsTouched();
    uint64_t currentLayoutSignature() const;
    float dampingFor(int64_t ageMs);

    // Graph construction (one tracker on one site, one unsafe site) and site icons.
    void addTracker(const std::string& site, const std::string& tracker, uint32_t trackingBlocks,
                    uint32_t trackingCookies, bool isIncrementalCounter);
    void addUnsafeSite(const std::string& site, uint32_t count, bool isIncrementalCounter);
    void setSiteTexture(const std::string& site, const std::string& textureName);
    std::string siteTextureName(const std::string& name, const std::string& hostName);
    bool applySiteIcon(const std::string& name, const std::shared_ptr<HLXTrackerNodeEntity>& entity);
    JV3DBitmap drawSiteInitials(const std::string& text);
    void animateAppearance(const std::shared_ptr<HLXTrackerNodeEntity>& entity);

    // Change documents and lookups.
    int32_t applyTrackingChanges(const nlohmann::json& changes);
    std::shared_ptr<HLXGraphEntry> findEntry(int32_t kind, const std::string& name) const;
    PDNode* findLayoutNode(int32_t kind, const std::string& name) const;
    void setSelectedEntity(const std::shared_ptr<HLXTrackerNodeEntity>& entity);
    void applyCenteringMargins(glm::vec3& point);
    glm::vec3 screenToGraphPlane(float x, float y);
    float randomCentered(float a);

    // Details, share text and statistics.
    bool fillNodeDetails(const std::shared_ptr<HLXTrackerNodeEntity>& entity, NodeDetails& details);
    void sendNodeDetails(const std::shared_ptr<HLXTrackerNodeEntity>& entity);
    std::string getHumanReadableTextStats();
    void trackingStatistics(HLXTrackingStatistics& result);

    // Pointer input, gestures and selection.
    void handleManipulation(float x, float y, int type);
    void handleManipulationInputs(const std::vector<JV3DGestureInput>& inputs);
    void onGesture(JV3DGestureHandler::OnGestureArgs& gesture);
    std::shared_ptr<HLXTrackerNodeEntity> pickNode(float x, float y, bool select);
    void selectNode(const std::shared_ptr<HLXTrackerNodeEntity>& entity);
    bool selectNodeWithName(const std::string& name, int32_t nodeType);
    void focusOnBounds(const glm::vec4& box, int32_t durationMs);
    // The camera height at which a square of that half side fills the view.
    float heightToFrame(float halfExtent);
    void focusOnNode(const std::shared_ptr<HLXTrackerNodeEntity>& entity);
    void resetView(int32_t durationMs);
    void doInitialAnimation();
    // Where the opening view puts the camera: over the nodes' centre of mass, as low as still
    // shows every node inside the area the centering margins leave free (never below the
    // opening height).
    glm::vec3 openingView();
    void clampCamera();
    void showHoverCard(const std::shared_ptr<HLXTrackerNodeEntity>& entity);
    void setSelectionInfoVisibility(bool visible, int64_t fadeDurationMs);
    PDNode* layoutNodeOf(const std::shared_ptr<HLXTrackerNodeEntity>& entity) const;
    void setState(int32_t value);
    void leaveOpeningState();

    // Camera moves and unselection.
    glm::vec3 translateCamera(const glm::vec3& move, int32_t durationMs, bool fadeBlur, bool absolute);
    glm::vec3 translateCamera(float x, float y, float z, int32_t durationMs, bool fadeBlur, bool absolute);
    glm::vec3 clampCameraPosition(JV3DCamera& camera, const PDGraph& graph, const glm::vec3& position) const;
    // L of the allowed camera box: the largest of viewport / 8 and the layout's bounds.
    static float cameraLimit(JV3DCamera& camera, const PDGraph& graph);
    bool unselect();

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
    std::map<std::string, std::shared_ptr<TrackerEntry>> trackers;
    std::map<std::string, std::shared_ptr<SiteEntry>> sites;
    std::map<std::string, std::shared_ptr<UnsafeSiteEntry>> unsafeSites;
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
    std::map<std::string, std::shared_ptr<JV3DTextureAtlasNode>> iconSlots;  // icon key -> site atlas tile
    std::map<std::string, std::string> siteTextureNames;  // lower-case site -> special image
    int appearCounter = 0;  // appear animations still running

    // Interaction (pointer, drag, pan) and the running animations.
    std::shared_ptr<HLXTrackerNodeEntity> draggedEntity;
    bool dragStarted = false;
    bool panning = false;
    bool userMovedCamera = false;
    float lastPointerX = 0;
    float lastPointerY = 0;
    float pressX = 0;
    float pressY = 0;
    std::shared_ptr<JV3DAnimation> cameraAnimation;
    glm::vec3 cameraTarget{0.0f};
    std::shared_ptr<JV3DAnimation> selectionAnimation;
    std::shared_ptr<JV3DAnimation> cardAnimation;
    std::shared_ptr<JV3DAnimation> openingDimAnimation;
    // The opening view is framed again once, when the layout first comes to rest: the nodes
    // spread out after the fly-in was aimed.
    bool openingReframePending = false;

private:
    template <typename Entries>
    void copyPositions(Entries& entries);
    void moveCamera(const glm::vec3& target, int32_t durationMs, float (*easing)(float), bool fadeBlur);
    void stopCameraAnimation(const char* reason);
    void setDimAmount(float value);
    void finishUnselection();
    std::shared_ptr<SiteEntry> addSiteNode(const std::string& site, bool& created);

    void firstFrame();
    void glideCamera();
    void pulseSelectionMarker();
    std::shared_ptr<JV3DSpriteRenderer> addSpriteRenderer(JV3DRenderable& parent, const char* fragmentShader,
                                                          const char* name);
    std::shared_ptr<JV3DTextureAtlasNode> loadBaseImage(JV3DTextureAtlas& atlas, const char* uri, const char* tag);
};
