#pragma once
// The info card under a selected or hovered node: a light panel with the node's name and, for
// a site, its number of tracking attempts, drawn in screen space. Render thread, or the GUI
// thread under the view's mutex.
#include <memory>
#include <string>

#include "ostragui/engine/JV3DRenderable.h"
#include "ostragui/engine/JV3DTextEntity.h"
#include "ostragui/trackers/HLXSiteNodeEntity.h"

class HLXSiteInfoEntity : public JV3DRenderable {
public:
    explicit HLXSiteInfoEntity(std::weak_ptr<JV3DRenderer> renderer);

    bool init() override;
    void update(float dtSeconds) override;
    void draw(JV3DCamera& camera) override;
    void drawAfterChildren(JV3DCamera& camera) override;

    void showSite(const std::shared_ptr<HLXSiteNodeEntity>& node);
    void showTracker(const std::shared_ptr<HLXTrackerNodeEntity>& node);
    void setOpacity(float value);
    float getOpacity() const { return opacity; }
    void setShown(bool value);
    bool isShown() const { return shown; }

    static constexpr float kBaseTextSize = 27.0f;  // density pixels

    std::shared_ptr<HLXSiteNodeEntity> site;
    std::shared_ptr<HLXTrackerNodeEntity> tracker;
    JV3DTransformNode titleAnchor;
    JV3DTransformNode subtitleAnchor;
    std::shared_ptr<JV3DTextEntity> title;
    std::shared_ptr<JV3DTextEntity> subtitle;
    std::shared_ptr<JV3DQuadEntity> background;
    bool shown = true;

private:
    std::shared_ptr<JV3DTextEntity> makeText(JV3DTransformNode& anchor, float size);
    void updateHidden(bool hide);
    void hideEmptyCard();
    float widestCard() const;
    static float frameMargin();
    static void setFittedText(JV3DTextEntity& text, const std::string& value, float maxWidth);
    static void setAlpha(JV3DEntity& entity, float alpha);
    static float textWidth(const JV3DTextEntity& text) { return text.bounds[2] - text.bounds[0]; }
    static float textHeight(const JV3DTextEntity& text) { return std::abs(text.bounds[3] - text.bounds[1]); }
};
