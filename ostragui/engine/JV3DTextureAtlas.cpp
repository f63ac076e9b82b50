/*
 * Packs pictures into rows of one fixed-size texture, holding their pixels in memory until they
 * are sent. addBitmap checks the buffer, has allocateNode reserve a rectangle and marks the node
 * pending; a node can also be reserved empty and filled through allocateData and copyBitmap.
 * upload makes the texture storage on first use, sends each pending rectangle and lets go of its
 * buffer. Nodes are not removed one by one: the atlas owns them for its whole life, which keeps
 * the raw pointers in the pending set valid.
 */
#include "ostragui/engine/JV3DTextureAtlas.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/engine/JVGL.h"

namespace {

const char* const kJV3DTextureAtlasTag = "JV3DTextureAtlas";

// Graph nodes are made on the GUI thread and glyphs on the render thread: the ids must not
// repeat across them.
std::atomic<int> nextNodeId{1};

// Bytes per pixel at one byte per channel, which is how upload sends them; a format not listed
// counts as four.
int componentsOf(GLenum format) {
    switch (format) {
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_ALPHA:
    case GL_LUMINANCE: return 1;
    default: return 4;
    }
}

}  // namespace

JV3DTextureAtlasNode::JV3DTextureAtlasNode(JV3DTextureAtlas* owner, int left, int top, int w, int h)
    : id(nextNodeId.fetch_add(1)), atlas(owner), x(left), y(top), width(w), height(h),
      stride(w * owner->components()) {
    // A quarter texel of the atlas width keeps sampling inside the node on both axes.
    const float aw = static_cast<float>(owner->width());
    const float ah = static_cast<float>(owner->height());
    const float e = 0.25f / aw;
    // In a 256x256 atlas, a node at x 64 and 32 wide spans 0.25 to 0.375. The inset of about
    // 0.00098 makes that 0.25098 to 0.37402.
    const float left_ = x / aw + e;
    const float right = (x + width) / aw - e;
    const float topUv = y / ah + e;
    const float bottom = (y + height) / ah - e;
    uv.corners[0] = {left_, topUv};
    uv.corners[1] = {left_, bottom};
    uv.corners[2] = {right, topUv};
    uv.corners[3] = {right, bottom};
}

// Replaces any earlier buffer, so call it before copyBitmap. The zeros remain as the margin around
// a smaller bitmap.
void JV3DTextureAtlasNode::allocateData() {
    data = std::make_shared<std::vector<unsigned char>>(
        static_cast<size_t>(atlas->components()) * height * width, 0);
    atlas->markPending(this);
}

// The bitmap must have the atlas's bytes per pixel. This does not mark the node pending, as
// allocateData has done so; after an upload has dropped the buffer, allocateData is needed again.
bool JV3DTextureAtlasNode::copyBitmap(const JV3DBitmap& bitmap) {
    if (!bitmap.data) return false;
    if (!data) return true;  // nothing to copy into until allocateData
    const int c = atlas->components();
    // A bitmap larger than the node is cropped, keeping its first rows and the start of each row.
    const int copyWidth = std::min(width, bitmap.width);
    const int copyHeight = std::min(height, bitmap.height);
    const size_t rowBytes = static_cast<size_t>(copyWidth) * c;
    const size_t sourceRow = static_cast<size_t>(bitmap.width) * c;
    // For a 4x6 bitmap in a 10x10 node at one byte per pixel, the copy starts at column 3 of row
    // 2, which is byte 23.
    size_t dst = static_cast<size_t>(c) * (width / 2 - copyWidth / 2) +
                 static_cast<size_t>(stride) * (height / 2 - copyHeight / 2);
    const std::vector<unsigned char>& src = *bitmap.data;
    for (int row = 0; row < copyHeight; ++row, dst += stride) {
        const size_t from = sourceRow * row;
        // Source offsets only grow, so the first row that runs past the buffer ends the copy. Rows
        // already copied stay, and the result is still true.
        if (from + rowBytes > src.size()) break;
        if (dst + rowBytes > data->size()) continue;
        std::memcpy(data->data() + dst, src.data() + from, rowBytes);
    }
    return true;
}

JV3DTextureAtlas::JV3DTextureAtlas(int width, int height, GLenum format)
    : width_(width), height_(height), format_(format), components_(componentsOf(format)) {}

std::shared_ptr<JV3DTextureAtlasNode> JV3DTextureAtlas::allocateNode(int width, int height) {
    if (width > width_) {
        JV3DLogError(kJV3DTextureAtlasTag, "Requested texture node wider than atlas %u > %u", static_cast<unsigned>(width),
                     static_cast<unsigned>(width_));
        return nullptr;
    }
    // The current row is the newest node's; its height is the tallest of the newest nodes on it.
    int rowTop = 0;
    // The packing position is not stored but worked out from the node list on each call.
    int cursor = 0;
    int rowHeight = 0;
    if (!nodes_.empty()) {
        const auto& newest = nodes_.front();
        rowTop = newest->y;
        cursor = newest->x + newest->width;
        for (const auto& node : nodes_) {
            if (node->y != rowTop) break;
            rowHeight = std::max(rowHeight, node->height);
        }
    }
    // In a 100x100 atlas holding 60x20 and 30x30 on the first row, the cursor is at 90 and the row
    // is 30 high. A 20x10 node does not fit in the last 10 columns, so it opens a row at y 30. A
    // taller node may still join the current row while the atlas has height left.
    if (width_ - cursor < width || height_ - rowTop < height) {
        if (height_ - rowTop - rowHeight < height) {
            if (!quiet_) JV3DLogWarning(kJV3DTextureAtlasTag, "No more room in atlas");
            return nullptr;
        }
        rowTop += rowHeight;
        cursor = 0;
    }
    auto node = std::make_shared<JV3DTextureAtlasNode>(this, cursor, rowTop, width, height);
    // Adding at the front keeps the newest-first order that the row search above relies on.
    nodes_.push_front(node);
    byId_[node->id] = node;
    return node;
}

bool JV3DTextureAtlas::holdsPixels(const JV3DBitmap& bitmap, int components) {
    if (bitmap.width < 0 || bitmap.height < 0) return false;
    // Widened before multiplying, so the product is not computed in int. A 10x4 RGBA picture needs
    // 160 bytes; a longer buffer is accepted too.
    const size_t needed = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) *
                          static_cast<size_t>(components);
    // An empty picture (a failed load) still gets its empty node, as before.
    return needed == 0 || (bitmap.data && bitmap.data->size() >= needed);
}

std::shared_ptr<JV3DTextureAtlasNode> JV3DTextureAtlas::addBitmap(const JV3DBitmap& bitmap) {
    // The upload reads width x height x components bytes: a shorter buffer would be overread.
    if (!holdsPixels(bitmap, components_)) {
        JV3DLogError(kJV3DTextureAtlasTag, "Bitmap %dx%d has %zu bytes, fewer than its size needs", bitmap.width, bitmap.height,
                     bitmap.data ? bitmap.data->size() : size_t{0});
        return nullptr;
    }
    auto node = allocateNode(bitmap.width, bitmap.height);
    if (!node) {
        if (!quiet_) JV3DLogError(kJV3DTextureAtlasTag, "Failed to allocate texture node");
        return nullptr;
    }
    // The buffer is shared until upload, so changes the caller makes to it before then will show
    // in the texture.
    node->data = bitmap.data;
    markPending(node.get());
    return node;
}

std::shared_ptr<JV3DTextureAtlasNode> JV3DTextureAtlas::findNode(int id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

void JV3DTextureAtlas::setTexture(GLenum target, GLuint texture) {
    target_ = target;
    // A new texture has no storage yet, so the next upload must create it. Pixels sent to the
    // earlier texture are no longer held here; those nodes read as zeros until they are filled and
    // marked again.
    if (texture != texture_) {
        texture_ = texture;
        uploaded_ = false;
    }
}

// Needs the context current and a texture already given through setTexture.
void JV3DTextureAtlas::upload() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    QOpenGLFunctions* f = context ? context->functions() : nullptr;
    JVGL.bindTexture(target_, texture_);
    GLint savedAlignment = 4;
    if (f) {
        f->glGetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
        // Rows in the buffers have no padding. A luminance row 5 pixels wide takes 5 bytes, where
        // an alignment of 4 would make GL step 8.
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, components_);
    }
    // Worked out first, because the steps below set uploaded_ and empty the pending set.
    const bool mipmaps = (minFilter_ == GL_LINEAR_MIPMAP_LINEAR || minFilter_ == GL_LINEAR_MIPMAP_NEAREST) &&
                         (!uploaded_ || !pending_.empty());
    // Storage must exist before sub-images can be written to it. The filter is passed to GL only
    // here, so a later setMinFilter does not reach this texture's parameters.
    if (!uploaded_ && f) {
        f->glTexParameteri(target_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(target_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(target_, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter_));
        f->glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Zeros give defined contents to areas that no node has filled.
        const std::vector<unsigned char> zeros(static_cast<size_t>(components_) * width_ * height_, 0);
        f->glTexImage2D(target_, 0, static_cast<GLint>(format_), width_, height_, 0, format_, GL_UNSIGNED_BYTE,
                        zeros.data());
        uploaded_ = true;
    }
    for (JV3DTextureAtlasNode* node : pending_) {
        if (node->data) {
            if (f) {
                f->glTexSubImage2D(target_, 0, node->x, node->y, node->width, node->height, format_,
                                   GL_UNSIGNED_BYTE, node->data->data());
            }
            // GL has copied the pixels by the time the call returns, so the node can give up its
            // share of the buffer.
            node->data.reset();
        } else {
            JV3DLogError(kJV3DTextureAtlasTag, "texture node with tag %s missing data", node->tag.c_str());
        }
    }
    pending_.clear();
    JVGL_s::checkError("JV3DTextureAtlas::upload");
    // Mipmaps are built from the full-size level, so they come after the last sub-image.
    if (mipmaps) JVGL.generateMipmap(target_);
    // Puts back the alignment found on entry, so that other uploads in this context are not
    // affected.
    if (f) f->glPixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);
    JVGL.bindTexture(target_, 0);
}
