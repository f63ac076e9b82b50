#pragma once
// A renderable that draws its children into framebuffer A and composites them into the
// framebuffer below through a chain of full-screen passes, ping-ponging between A and B.
// Render thread only; pass callbacks run mid-draw and only set uniforms.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ostragui/engine/JV3DRenderable.h"

class JV3DRenderLayer;

class JV3DRenderPass {
public:
    using Callback = std::function<void(JV3DRenderLayer&, JV3DRenderPass&)>;
    JV3DRenderPass(std::string vertexShaderFile, std::string fragmentShaderFile, Callback callback);
    ~JV3DRenderPass();

    bool initProgram(const std::weak_ptr<JV3DRenderer>& renderer);
    void release();

    JV3DShaderProgram* program = nullptr;
    Callback callback;
    std::string vertexShaderFile;
    std::string fragmentShaderFile;
};

class JV3DRenderLayer : public JV3DRenderable {
public:
    explicit JV3DRenderLayer(std::weak_ptr<JV3DRenderer> renderer);
    ~JV3DRenderLayer() override;

    // Passes are added before the layer is initialised.
    std::shared_ptr<JV3DRenderPass> addPass(JV3DRenderPass* pass);
    void setVisible(bool visible) { enabled_ = visible; }
    bool visible() const { return enabled_; }
    const std::vector<std::shared_ptr<JV3DRenderPass>>& passes() const { return passes_; }
    void setSize(int width, int height);
    std::pair<int, int> size() const { return {width_, height_}; }

    bool init() override;
    void draw(JV3DCamera& camera) override;
    void drawAfterChildren(JV3DCamera& camera) override;
    void release() override;

    GLuint framebufferA() const { return framebufferA_; }
    GLuint framebufferB() const { return framebufferB_; }
    GLuint textureA() const { return textures_[0]; }
    GLuint textureB() const { return textureB_; }

private:
    bool active() const;
    void allocateColour(GLuint texture) const;
    void allocateDepth(GLuint renderbuffer) const;
    // Framebuffer, colour texture and depth renderbuffer of one side.
    void buildTarget(GLuint& framebuffer, GLuint texture, GLuint& depth);
    void releaseTargets();

    std::vector<std::shared_ptr<JV3DRenderPass>> passes_;
    GLuint framebufferA_ = 0;
    GLuint framebufferB_ = 0;
    GLuint depthA_ = 0;
    GLuint depthB_ = 0;
    GLuint textureB_ = 0;
    int width_ = 0;
    int height_ = 0;
    glm::uvec2 savedViewport_{0, 0};
    bool enabled_ = true;
};
