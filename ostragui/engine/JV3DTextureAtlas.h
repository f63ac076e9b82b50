#pragma once
// Many small images packed into one GL texture so a sprite renderer draws them in one
// instanced call. Nodes are reserved and filled on the scene-building thread; `upload` runs
// on the render thread. No lock: the owner serialises access.
#include <qopengl.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "ostragui/engine/JV3DBitmap.h"

// Corners in this order: (left, top), (left, bottom), (right, top), (right, bottom).
struct JV3DQuadUVCoordinates {
    glm::vec2 corners[4];
};

class JV3DTextureAtlas;

class JV3DTextureAtlasNode {
public:
    JV3DTextureAtlasNode(JV3DTextureAtlas* atlas, int x, int y, int width, int height);

    // A fresh zero-filled buffer, and the node waits for upload.
    void allocateData();
    // The bitmap centred into the node's buffer; false when the bitmap has no pixels.
    bool copyBitmap(const JV3DBitmap& bitmap);
    std::pair<int, int> size() const { return {width, height}; }

    const int id;
    JV3DTextureAtlas* const atlas;
    std::string tag;
    const int x;
    const int y;
    const int width;
    const int height;
    const int stride;
    JV3DQuadUVCoordinates uv;
    std::shared_ptr<std::vector<unsigned char>> data;
};

class JV3DTextureAtlas {
public:
    JV3DTextureAtlas(int width, int height, GLenum format);

    // Shelf packing; an empty pointer when the node is too wide or the atlas is full.
    std::shared_ptr<JV3DTextureAtlasNode> allocateNode(int width, int height);
    // The node shares the bitmap's buffer (no copy) and waits for upload.
    // Refused (null, an error line) when the buffer holds fewer than width x height x
    // components bytes or a side is negative; an empty picture gets an empty node.
    std::shared_ptr<JV3DTextureAtlasNode> addBitmap(const JV3DBitmap& bitmap);
    static bool holdsPixels(const JV3DBitmap& bitmap, int components);
    std::shared_ptr<JV3DTextureAtlasNode> findNode(int id) const;
    void setTexture(GLenum target, GLuint texture);
    void setMinFilter(GLenum filter) { minFilter_ = filter; }
    GLenum minFilter() const { return minFilter_; }
    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }
    // Render thread: storage on first use, one sub-image per pending node, mipmaps.
    void upload();

    void markPending(JV3DTextureAtlasNode* node) { pending_.insert(node); }
    bool hasPending() const { return !pending_.empty(); }
    std::size_t nodeCount() const { return nodes_.size(); }
    int width() const { return width_; }
    int height() const { return height_; }
    GLenum format() const { return format_; }
    int components() const { return components_; }
    GLenum target() const { return target_; }
    GLuint texture() const { return texture_; }
    bool uploaded() const { return uploaded_; }

private:
    std::list<std::shared_ptr<JV3DTextureAtlasNode>> nodes_;  // newest first
    std::set<JV3DTextureAtlasNode*> pending_;
    std::map<int, std::shared_ptr<JV3DTextureAtlasNode>> byId_;
    const int width_;
    const int height_;
    bool uploaded_ = false;
    const GLenum format_;
    GLenum target_ = 0x500;
    const int components_;
    GLenum minFilter_ = GL_LINEAR;
    GLuint texture_ = 0;
    bool quiet_ = false;
};
