/*
 * Fills an info card with a node's text and keeps it below that node on screen. showSite and
 * showTracker write the texts, cut a long name to the view's width and size the panel; update then
 * reads the panel's scale to place the card. draw and drawAfterChildren enclose the drawing of the
 * children, switching the camera to an orthographic view and back. Visibility depends on the
 * opacity, the `shown` flag and whether a node is set, which updateHidden combines.
 */
#include "ostragui/trackers/HLXSiteInfoEntity.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DAnimation.h"
#include "ostragui/engine/JV3DCamera.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DUtils.h"

namespace {

constexpr const char* kSubtitleKey = "tracking_protection_log_graph_site_info_subtitle";
const glm::vec4 kSubtitleColor(0.66f, 0.66f, 0.66f, 1.0f);
constexpr float kFrameMargin = 8.0f;  // density pixels kept clear between a card and the view's edge
const char* const kEllipsis = "\xE2\x80\xA6";

// The camera the card's children were drawn around, restored after them (one per process:
// cards draw one at a time on the render thread).
glm::vec3 savedPosition(0.0f);
glm::vec3 savedTarget(0.0f);

// Overwrites the three axis columns, so a rotation would be lost, while the translation in column
// 3 stays.
void setScale(JV3DTransformNode& node, float x, float y, float z) {
    glm::mat4 local = node.localMatrix();
    local[0] = glm::vec4(x, 0, 0, 0);
    local[1] = glm::vec4(0, y, 0, 0);
    local[2] = glm::vec4(0, 0, z, 0);
    node.setLocalMatrix(local);
}

void setTranslation(JV3DTransformNode& node, const glm::vec3& position) {
    glm::mat4 local = node.localMatrix();
    local[3] = glm::vec4(position, 1.0f);
    node.setLocalMatrix(local);
}

}  // namespace

HLXSiteInfoEntity::HLXSiteInfoEntity(std::weak_ptr<JV3DRenderer> renderer) : JV3DRenderable(renderer) {
    background = makeRenderable<JV3DQuadEntity>(renderer);
    radius = 0;
    opacity = 0;
    hidden = true;
}

bool HLXSiteInfoEntity::init() {
    addChild(background);
    // The anchors hang under the card's own transform, so the translation set in update carries
    // both texts along.
    transform_.addChild(&titleAnchor);
    transform_.addChild(&subtitleAnchor);
    return true;
}

std::shared_ptr<JV3DTextEntity> HLXSiteInfoEntity::makeText(JV3DTransformNode& anchor, float size) {
    auto text = makeRenderable<JV3DTextEntity>(renderer_);
    addChild(text);
    // The text remains a child entity of the card, but its transform now hangs under the anchor,
    // so placing the anchor places the text.
    text->transform().removeFromParent();
    anchor.addChild(&text->transform());
    text->fontSize = static_cast<float>(JV3DDensityPixels{size}.toPixels());
    text->hidden = true;
    return text;
}

void HLXSiteInfoEntity::setAlpha(JV3DEntity& entity, float alpha) {
    glm::vec4 color = entity.backgroundColor();
    color.a = alpha;
    entity.setBackgroundColor(color);
}

float HLXSiteInfoEntity::frameMargin() { return static_cast<float>(JV3DDensityPixels{kFrameMargin}.toPixels()); }

// FLT_MAX means no limit, for the time when there is no renderer or the viewport has no width. A
// 1080 pixel view with a margin of 24 pixels allows 1032.
float HLXSiteInfoEntity::widestCard() const {
    auto owner = renderer_.lock();
    if (!owner) return FLT_MAX;
    const float width = static_cast<float>(owner->camera().viewportSize().x);
    return width > 0 ? std::max(width - 2.0f * frameMargin(), 0.0f) : FLT_MAX;
}

void HLXSiteInfoEntity::setFittedText(JV3DTextEntity& text, const std::string& value, float maxWidth) {
    text.setText(value);
    if (textWidth(text) <= maxWidth) return;
    // The longest prefix (whole characters) that still fits with the ellipsis.
    std::vector<size_t> ends;
    for (size_t position = 0; position < value.size();) {
        const size_t length = JV3DUtils::utf8CharAt(value, position).size();
        // A zero length would never advance the position, so the loop stops there.
        if (length == 0) break;
        position += length;
        ends.push_back(position);
    }
    size_t low = 0;  // characters known to fit
    size_t high = ends.size();
    while (low < high) {
        // Rounds up so that low = middle makes progress: with low 3 and high 4, rounding down
        // would try 3 forever.
        const size_t middle = (low + high + 1) / 2;
        text.setText(value.substr(0, ends[middle - 1]) + kEllipsis);
        if (textWidth(text) <= maxWidth) low = middle;
        else high = middle - 1;
    }
    // Set once more because the last trial may have been one that was too wide. If no character
    // fits, only the ellipsis remains.
    text.setText((low ? value.substr(0, ends[low - 1]) : std::string()) + kEllipsis);
}

void HLXSiteInfoEntity::hideEmptyCard() {
    hidden = true;
    if (title && !shown) title->hidden = true;
    if (subtitle && !shown) subtitle->hidden = true;
}

void HLXSiteInfoEntity::showSite(const std::shared_ptr<HLXSiteNodeEntity>& node) {
    if (!node) {
        site.reset();
        hideEmptyCard();
        return;
    }
    if (!title) title = makeText(titleAnchor, kBaseTextSize + 2.0f);
    if (!subtitle) subtitle = makeText(subtitleAnchor, kBaseTextSize);
    tracker.reset();
    site = node;
    title->setColor(node->backgroundColor());
    title->setText(node->name());
    const std::string count = std::to_string(node->count);
    subtitle->setText(JV3DUtils::Formatter::createTranslated(kSubtitleKey, static_cast<int>(node->count))->arg(count)->str());
    subtitle->setColor(kSubtitleColor);
    // A long name is cut to what the view can show beside the card's padding.
    const float padding = (textHeight(*subtitle) + textHeight(*title)) * 0.5f;
    if (textWidth(*title) + padding > widestCard()) setFittedText(*title, node->name(), widestCard() - padding);

    const float width = textWidth(*title);
    const float height = textHeight(*title);
    setTranslation(titleAnchor, glm::vec3(0, height * 0.5f, 0));
    // An absolute position before the translate below keeps repeated calls from pushing the
    // subtitle further down each time.
    setTranslation(subtitleAnchor, glm::vec3(0, height * 0.5f, 0));
    subtitleAnchor.translate(glm::vec3(0, -static_cast<float>(JV3DDensityPixels{1.25f * kBaseTextSize}.toPixels()), 0));
    const float q = textHeight(*subtitle) + height;
    // Text heights of 30 and 20 give q = 50; with the wider text at 240 the panel becomes 265 by
    // 75.
    setScale(background->transform(), q * 0.5f + std::max(textWidth(*subtitle), width), 1.5f * q, 1.0f);
    background->setBackgroundColor(JV3DUtils::rgbaToVec4(HLXGraphColors::kCardPanel));

    hidden = !shown;
    title->hidden = !shown;
    subtitle->hidden = !shown;
    // Comes last because it replaces the alpha of the colours set above, and updateHidden needs
    // the node to be stored already.
    setOpacity(shown ? 1.0f : 0.0f);
}

void HLXSiteInfoEntity::showTracker(const std::shared_ptr<HLXTrackerNodeEntity>& node) {
    if (!node) {
        tracker.reset();
        hideEmptyCard();
        return;
    }
    if (!title) title = makeText(titleAnchor, kBaseTextSize + 2.0f);
    background->setBackgroundColor(JV3DUtils::rgbaToVec4(HLXGraphColors::kCardPanel));
    // Set before the title is measured, since the cut and the panel size depend on its bounds.
    title->fontSize = static_cast<float>(JV3DDensityPixels{kBaseTextSize}.toPixels());
    // A tracker's card has a single line; clearing the pointer makes the next showSite build a new
    // subtitle.
    if (subtitle) {
        removeChild(this, subtitle.get());
        subtitle.reset();
    }
    // update prefers site over tracker, so a site left here would keep the card under the old
    // node.
    site.reset();
    tracker = node;
    title->hidden = false;
    title->setColor(JV3DUtils::rgbaToVec4(node->kind != TypeTracker ? HLXGraphColors::kUnsafeRed
                                                                     : HLXGraphColors::kCardTitleGrey));
    title->setText(node->name());
    if (textWidth(*title) + textHeight(*title) > widestCard())
        setFittedText(*title, node->name(), widestCard() - textHeight(*title));
    const float width = textWidth(*title);
    const float height = textHeight(*title);
    // The title's height serves as padding: a title of 200 by 30 gets a panel of 230 by 60.
    setScale(background->transform(), width + height, 2.0f * height, 1.0f);
    setOpacity(shown ? 1.0f : 0.0f);
}

void HLXSiteInfoEntity::setOpacity(float value) {
    opacity = std::clamp(value, 0.0f, 1.0f);
    // The colours take the argument as given; only the stored opacity is clamped.
    setAlpha(*background, 0.95f * value);
    if (title) title->setColor(glm::vec4(glm::vec3(title->color), value));
    if (subtitle) subtitle->setColor(glm::vec4(glm::vec3(subtitle->color), value));
    updateHidden(opacity <= FLT_EPSILON);
}

// The opacity is left alone, so a card at opacity 0 stays hidden after setShown(true) until
// setOpacity raises it.
void HLXSiteInfoEntity::setShown(bool value) {
    shown = value;
    updateHidden(!value);
}

void HLXSiteInfoEntity::updateHidden(bool hide) {
    // Opacity 0 or a missing node hides the card whatever the caller asks for. The texts are
    // flagged hidden only while `shown` is off as well.
    hidden = opacity == 0 || (!site && !tracker) || hide;
    const bool textHidden = hidden && !shown;
    if (title) title->hidden = textHidden;
    if (subtitle) subtitle->hidden = textHidden;
}

void HLXSiteInfoEntity::update(float) {
    const std::shared_ptr<HLXTrackerNodeEntity> node = site ? site : tracker;
    auto owner = renderer_.lock();
    if (!node || !owner) return;
    const glm::mat4& local = node->transform.localMatrix();
    // The length of column 1 is the node's vertical scale. Half of it reaches the lower edge and
    // the factor 1.2 adds a gap: a scale of 5 puts the anchor 3 units below the centre.
    const float scale = glm::length(glm::vec3(local[1]));
    glm::vec3 anchor = glm::vec3(local[3]);
    anchor.y -= scale * 0.5f * 1.2f;
    const glm::vec3 screen = owner->camera().projectToScreen(anchor);
    const float halfHeight = glm::length(glm::vec3(background->transform().localMatrix()[1])) * 0.5f;
    // Under its node, yet kept inside the view's frame when the node is near an edge.
    const float halfWidth = glm::length(glm::vec3(background->transform().localMatrix()[0])) * 0.5f;
    const float frameWidth = static_cast<float>(owner->camera().viewportSize().x);
    float x = screen.x;
    if (frameWidth > 0) {
        const float low = halfWidth + frameMargin();
        const float high = frameWidth - halfWidth - frameMargin();
        // std::clamp requires low <= high, so a card too wide for the frame is centred instead. A
        // frame of 1080, half width 200 and margin 24 keep x between 224 and 856.
        x = low <= high ? std::clamp(x, low, high) : frameWidth * 0.5f;
    }
    // Taking off half the height puts the card's top edge, not its centre, at the projected point.
    setTranslation(transform_, glm::vec3(x, screen.y - halfHeight, 0));
}

// The card is placed in screen coordinates, so its children need this orthographic camera.
// drawAfterChildren must follow, or later drawing would keep using it.
void HLXSiteInfoEntity::draw(JV3DCamera& camera) {
    savedPosition = camera.position();
    savedTarget = camera.target();
    camera.setTarget(glm::vec3(0, 0, 0));
    camera.setPosition(glm::vec3(0, 0, 10));
    camera.setOrthographic();
}

void HLXSiteInfoEntity::drawAfterChildren(JV3DCamera& camera) {
    camera.setPosition(savedPosition);
    camera.setTarget(savedTarget);
    camera.setPerspective();
}
