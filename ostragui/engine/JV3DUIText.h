#pragma once
// A text entity shown in screen space: the camera is switched to an orthographic projection
// around the child and restored after. Render thread only.
#include <memory>

#include "ostragui/engine/JV3DRenderable.h"

class JV3DTextEntity;

class alignas(16) JV3DUIText : public JV3DRenderable {
public:
    using JV3DRenderable::JV3DRenderable;
    ~JV3DUIText() override;

    bool init() override;
    void draw(JV3DCamera& camera) override;
    void drawAfterChildren(JV3DCamera& camera) override;
    std::shared_ptr<JV3DTextEntity> textEntity() const { return textEntity_; }

private:
    glm::vec3 savedPosition_{0.0f};
    glm::vec3 savedTarget_{0.0f};
    std::shared_ptr<JV3DTextEntity> textEntity_;
};
