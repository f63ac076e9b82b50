#pragma once
// One line of text as a sprite renderer whose particles are glyphs from the renderer's glyph
// atlas, laid out along x and anchored at its end, centre or start. Render thread only.
#include <string>

#include "ostragui/engine/JV3DSpriteRenderer.h"

class JV3DTextEntity : public JV3DSpriteRenderer {
public:
    explicit JV3DTextEntity(std::weak_ptr<JV3DRenderer> renderer);
    ~JV3DTextEntity() override;

    bool init() override;
    void setText(const std::string& value);
    void setColor(const glm::vec4& value);

    std::string text;
    std::string fontFamily = "Arial";
    glm::vec4 color{0, 0, 0, 1};
    float fontSize = 16.0f;
    bool italic = false;
    bool bold = false;
    float bounds[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int anchorMode = 1;  // 0 ends at the origin, 1 centred, 2 starts at the origin
    JV3DTransformNode glyphRoot;
};
