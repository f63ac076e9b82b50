#pragma once
// Rendered strings in GL_LUMINANCE texture atlases, found again by font, style, size and
// text; another atlas of the first one's size is added when the current one is full. Textures
// are made at upload and deleted on destruction: render thread with the context current.
#include <qopengl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ostragui/engine/JV3DBitmap.h"
#include "ostragui/engine/JV3DTextureAtlas.h"

class JV3DRenderer;

struct JV3DTextBitmapOptions {
    int width = 128;  // largest size of the result
    int height = 128;
    std::string fontFamily = "Arial";
    float fontSize = 8.0f;  // pixels
    bool italic = false;
    bool bold = false;
};

namespace JV3DUtils {
// White antialiased text centred on black, one byte of coverage per pixel, rows bottom-up.
bool renderText(std::vector<unsigned char>& destination, int& width, int& height, const std::string& text,
                int maxWidth, int maxHeight, const std::string& fontFamily, float fontSize, bool italic, bool bold);
JV3DBitmap renderTextBitmap(const std::string& text, const JV3DTextBitmapOptions& options);
}  // namespace JV3DUtils

class JV3DTextureAtlasManager {
public:
    JV3DTextureAtlasManager(std::weak_ptr<JV3DRenderer> owner, int width, int height, GLenum format);
    virtual ~JV3DTextureAtlasManager();

    std::shared_ptr<JV3DTextureAtlasNode> addBitmap(const JV3DBitmap& bitmap, int width, int height);
    std::shared_ptr<JV3DTextureAtlasNode> findNode(int id) const;
    bool upload();
    void releaseTextures();
    const std::vector<std::shared_ptr<JV3DTextureAtlas>>& atlases() const { return atlases_; }

protected:
    std::vector<std::shared_ptr<JV3DTextureAtlas>> atlases_;
    std::map<std::shared_ptr<JV3DTextureAtlas>, GLuint> textures_;
    std::weak_ptr<JV3DRenderer> owner_;
};

class JV3DTextAtlas : public JV3DTextureAtlasManager {
public:
    JV3DTextAtlas(std::weak_ptr<JV3DRenderer> owner, int width, int height);
    ~JV3DTextAtlas() override = default;

    static std::string glyphKey(const std::string& text, const std::string& fontFamily, unsigned italic, unsigned bold,
                                float fontSize);
    std::shared_ptr<JV3DTextureAtlasNode> insertGlyph(const std::string& text, const std::string& fontFamily,
                                                      unsigned italic, unsigned bold, float fontSize,
                                                      const JV3DBitmap& bitmap, int width, int height);
    std::shared_ptr<JV3DTextureAtlasNode> findGlyph(const std::string& text, const std::string& fontFamily,
                                                    unsigned italic, unsigned bold, float fontSize);
    const std::map<std::string, int>& glyphs() const { return glyphs_; }

private:
    std::map<std::string, int> glyphs_;
};
