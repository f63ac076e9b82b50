#pragma once
// A node of the scene tree: geometry, GL buffers, up to four textures, a program from the
// renderer's cache and a transform node under its parent's. Owned by std::shared_ptr; the
// parent owns its children. GL work happens only in init, createBuffers, draw and release.
// Render thread only.
#include <qopengl.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "ostragui/engine/JV3DMesh.h"
#include "ostragui/engine/JV3DTransformNode.h"

class JV3DRenderer;
class JV3DShaderProgram;
class JV3DCamera;

enum JV3DRenderableFlags : uint32_t {
    JV3DChanged2 = 2,
    JV3DChanged4 = 4,
    JV3DNeedsInit = 8,
};

class alignas(16) JV3DRenderable : public std::enable_shared_from_this<JV3DRenderable> {
public:
    explicit JV3DRenderable(std::weak_ptr<JV3DRenderer> renderer);
    virtual ~JV3DRenderable();
    JV3DRenderable(const JV3DRenderable&) = delete;
    JV3DRenderable& operator=(const JV3DRenderable&) = delete;

    virtual bool init() { return true; }
    virtual void update(float /*dtSeconds*/) {}
    virtual void draw(JV3DCamera& camera);
    virtual void drawAfterChildren(JV3DCamera& /*camera*/) {}
    virtual bool prepareDraw();
    virtual void release();
    virtual void onChildAdded(const std::shared_ptr<JV3DRenderable>& child);
    virtual void createBuffers();
    virtual void invalidate(uint32_t flags);

    // Traversals (each over a copy of the child list). initTree/updateTree return false when
    // an init failed (the needs-init flag stays for the next try).
    bool initTree();
    bool updateTree(float dtSeconds);
    void drawTree(JV3DCamera& camera);

    std::shared_ptr<JV3DRenderable> addChild(std::shared_ptr<JV3DRenderable> child);
    std::shared_ptr<JV3DRenderable> adoptChild(JV3DRenderable* child);
    static void removeChild(JV3DRenderable* parent, JV3DRenderable* child);
    void removeFromParent();
    // A copy: traversals over it may change the tree.
    std::vector<std::shared_ptr<JV3DRenderable>> children() const { return children_; }
    std::shared_ptr<JV3DRenderable> parent() const { return parent_.lock(); }
    JV3DCamera& camera();
    std::weak_ptr<JV3DRenderer> renderer() const { return renderer_; }

    uint32_t flags() const { return flags_; }
    void clearFlags(uint32_t flags) { flags_ &= ~flags; }
    JV3DTransformNode& transform() { return transform_; }
    JV3DMesh& mesh() { return mesh_; }
    JV3DShaderProgram* program() const { return program_; }
    void setTexture(int index, GLuint texture) { textures_[index] = texture; }
    void setTextureTarget(GLenum target) { textureTarget_ = target; }

    float radius = 1.0f;
    float opacity = 1.0f;
    bool hidden = false;
    std::string name;
    int tag = 0;  // an owner's integer mark (e.g. the graph's permanent info cards)
    std::string vertexShaderFile;
    std::string fragmentShaderFile;

protected:
    // The base release, whatever the dynamic type (the destructor's part).
    void releaseBase();

    std::weak_ptr<JV3DRenderable> parent_;
    std::vector<std::shared_ptr<JV3DRenderable>> children_;
    uint32_t flags_ = JV3DChanged2 | JV3DChanged4 | JV3DNeedsInit;
    GLuint vertexBuffer_ = 0;
    GLuint indexBuffer_ = 0;
    GLuint normalBuffer_ = 0;
    GLuint uvBuffer_ = 0;
    JV3DTransformNode transform_;
    JV3DMesh mesh_;
    GLuint textures_[4] = {0, 0, 0, 0};
    GLenum textureTarget_ = 0x500;
    GLenum drawMode_ = GL_TRIANGLES;
    int indexCount_ = 0;
    JV3DShaderProgram* program_ = nullptr;
    std::weak_ptr<JV3DRenderer> renderer_;
};

class JV3DEntity : public JV3DRenderable {
public:
    using JV3DRenderable::JV3DRenderable;

    bool init() override;
    bool prepareDraw() override;
    virtual bool isHidden() { return hidden; }
    virtual void setHidden(bool value) { hidden = value; }
    virtual void setForegroundColor(const glm::vec4& color);
    virtual void setBackgroundColor(const glm::vec4& color);
    glm::vec4 foregroundColor() const { return foreground_; }
    glm::vec4 backgroundColor() const { return background_; }

protected:
    glm::vec4 background_{0.0f};
    glm::vec4 foreground_{0.0f};
    const char* tag_ = "JV3DEntity";
};

class JV3DQuadEntity : public JV3DEntity {
public:
    explicit JV3DQuadEntity(std::weak_ptr<JV3DRenderer> renderer);
    bool init() override;
    void draw(JV3DCamera& camera) override;
};

class JV3DEmptyEntity : public JV3DEntity {
public:
    using JV3DEntity::JV3DEntity;
    bool init() override { return true; }
    void draw(JV3DCamera&) override {}
};

// Renderables are made 16-byte aligned and owned at once.
template <typename T, typename... Args>
std::shared_ptr<T> makeRenderable(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...));
}
