/*
 * Lays out a string as one textured quad per character. setText drops the old particles, walks the
 * UTF-8 text, takes each glyph from the renderer's atlas or renders and inserts it, and advances a
 * pen by the glyph's width. The finished row is then shifted as a whole through glyphRoot
 * according to anchorMode, and particles are grouped by atlas when the glyphs span more than one.
 * Font fields and anchorMode are read only in setText, so a change to them shows after the next
 * call, while setColor acts on the existing glyphs at once.
 */
#include "ostragui/engine/JV3DTextEntity.h"

#include <algorithm>
#include <set>

#include <glm/gtc/matrix_transform.hpp>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JV3DRenderer.h"
#include "ostragui/engine/JV3DTextAtlas.h"
#include "ostragui/engine/JV3DUtils.h"

namespace {
const char* const kJV3DTextEntityTag = "JV3DTextEntity";
}

JV3DTextEntity::JV3DTextEntity(std::weak_ptr<JV3DRenderer> renderer) : JV3DSpriteRenderer(std::move(renderer)) {
    fragmentShaderFile = "shaders/text.frag";
    name = "JV3DTextEntity";
    tag_ = kJV3DTextEntityTag;
    mesh_.makeQuad(1.0f, 0.5f, 0, 0);
}

// The parent was given a plain pointer to this member, so the link must go before the member is
// destroyed.
JV3DTextEntity::~JV3DTextEntity() { glyphRoot.removeFromParent(); }

bool JV3DTextEntity::init() {
    if (!JV3DSpriteRenderer::init()) return false;
    deleteOwnTexture();  // each batch binds its glyphs' atlas texture instead
    // The check keeps a repeated init from adding the root twice.
    if (glyphRoot.parent() != &transform_) transform_.addChild(&glyphRoot);
    clearFlags(JV3DChanged2);
    return true;
}

void JV3DTextEntity::setColor(const glm::vec4& value) {
    // Kept as well for glyphs that a later setText makes.
    color = value;
    for (size_t slot = 0; slot < particles.size(); ++slot)
        if (particles[slot]->getRenderer()) foregroundColors[slot] = color;
}

// Without a live renderer or its atlas nothing changes, not even the stored text.
void JV3DTextEntity::setText(const std::string& value) {
    std::shared_ptr<JV3DRenderer> renderer = renderer_.lock();
    if (!renderer) return;
    std::shared_ptr<JV3DTextAtlas> atlas = renderer->textAtlas();
    if (!atlas) return;
    text = value;
    clear();
    int pen = 0;
    int lineHeight = 0;
    std::vector<JV3DTextureAtlas*> used;  // in order of first use
    // Limit for a glyph's width and height: 32 pixels at font size 16. A larger glyph is scaled
    // down, and its advance shrinks with it.
    const int box = static_cast<int>(fontSize) * 2;
    for (size_t position = 0; position < text.size();) {
        const std::string ch = JV3DUtils::utf8CharAt(text, position);  // position in bytes
        // An empty result would leave position where it is and the loop would not end.
        if (ch.empty()) break;
        position += ch.size();
        // Added before its glyph is known, so a failure below leaves this last particle without a
        // texture node. The glyphs before it are still placed.
        auto particle = addParticle<JV3DParticle>(particleCount());
        glyphRoot.addChild(&particle->transform);
        std::shared_ptr<JV3DTextureAtlasNode> node = atlas->findGlyph(ch, fontFamily, italic, bold, fontSize);
        if (!node) {
            JV3DBitmap bitmap = JV3DUtils::renderTextBitmap(ch, {box, box, fontFamily, fontSize, italic, bold});
            if (!bitmap.data || bitmap.width == 0 || bitmap.height == 0) {
                JV3DLogError(kJV3DTextEntityTag, "Unable to draw glyph: %s", ch.c_str());
                break;
            }
            node = atlas->insertGlyph(ch, fontFamily, italic, bold, fontSize, bitmap, bitmap.width, bitmap.height);
            if (!node) {
                JV3DLogError(kJV3DTextEntityTag, "Failed to insert glyph to atlas: %s", ch.c_str());
                break;
            }
        }
        if (std::find(used.begin(), used.end(), node->atlas) == used.end()) used.push_back(node->atlas);
        particle->setTextureNode(node);
        // A new slot starts with transparent colours, so the text colour has to be written for
        // each glyph.
        foregroundColors[static_cast<size_t>(particle->slot())] = color;
        lineHeight = std::max(lineHeight, node->height);
        glm::mat4 local(1.0f);
        // Columns 0 and 1 scale the quad to the node's pixel size and column 3 moves it to the
        // pen. After glyphs 10 and 8 wide, the pen stands at 18.
        local[0][0] = static_cast<float>(node->width);
        local[1][1] = static_cast<float>(node->height);
        local[3] = glm::vec4(static_cast<float>(pen), 0, 0, 1);
        particle->transform.setLocalMatrix(local);
        pen += node->width;
    }
    const float w = static_cast<float>(pen);
    const float halfW = static_cast<float>(pen / 2);
    const float halfH = static_cast<float>(lineHeight / 2);
    // With a pen of 25 and a line height of 21, the centred case moves the root by -12.5 and sets
    // bounds of -12, 10, 12, -10. An anchorMode other than 0, 1 or 2 leaves the root and the
    // bounds as they were.
    auto place = [&](float x, float left, float right) {
        glyphRoot.setLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0)));
        bounds[0] = left;
        bounds[1] = halfH;
        bounds[2] = right;
        bounds[3] = -halfH;
    };
    // The root moves by the exact half width; the bounds take integer halves.
    if (anchorMode == 1) place(-w / 2, -halfW, halfW);
    else if (anchorMode == 0) place(-w, -w, 0);
    else if (anchorMode == 2) place(0, 0, w);
    // Grouping by atlas puts glyphs with the same texture next to each other; with a single atlas
    // there is nothing to group.
    if (used.size() > 1) {
        sortParticles([&used](const JV3DParticle& a, const JV3DParticle& b) -> int64_t {
            auto rank = [&used](const JV3DParticle& p) {
                // The rank is the atlas's place in order of first use. A particle without a node
                // finds no match and ranks after the others.
                return std::find(used.begin(), used.end(), p.textureNode ? p.textureNode->atlas : nullptr) - used.begin();
            };
            return static_cast<int64_t>(rank(a)) - static_cast<int64_t>(rank(b));
        });
    }
}
