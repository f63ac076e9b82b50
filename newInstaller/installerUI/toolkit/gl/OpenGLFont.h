#pragma once
// A font of the installer's UI (face, points, style) that measures text and renders it into
// a GL texture with QPainter. Fonts are made and owned by OpenGLFontManager. GUI thread only.
#include <QFont>

#include <string>

#include "newInstaller/installerUI/toolkit/UITypes.h"

class OpenGLTexture;

// Text layout flags (the values of the Windows DrawText flags the labels use).
namespace textflags {
constexpr unsigned Left = 0;
constexpr unsigned Center = 1;
constexpr unsigned Right = 2;
constexpr unsigned VCenter = 4;
constexpr unsigned WordBreak = 16;
constexpr unsigned SingleLine = 32;
}  // namespace textflags

struct TextRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const TextRect& other) const {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

class OpenGLFont {
public:
    OpenGLFont(const std::string& face, int points, bool bold, bool italic, bool underline, bool strikeout);
    virtual ~OpenGLFont() = default;
    OpenGLFont(const OpenGLFont&) = delete;
    OpenGLFont& operator=(const OpenGLFont&) = delete;

    // The extent of `text` laid out in a width x height box from (0, 0); empty for an empty box.
    TextRect measureText(const std::u16string& text, int width, int height, unsigned flags) const;
    // A new text texture (owned by the texture manager) with the text in the box's part of it,
    // or null for an empty box. Call with a GL context current.
    OpenGLTexture* generateTextureForString(const std::u16string& text, int width, int height, unsigned flags,
                                            Color color) const;

    const QFont& qfont() const { return font; }
    int getSize() const { return size; }
    const std::string& getFace() const { return face; }
    bool isBold() const { return bold; }
    bool isItalic() const { return italic; }
    bool isUnderline() const { return underline; }
    bool isStrikeout() const { return strikeout; }

    // Qt's alignment and wrapping for the layout flags.
    static int qtFlags(unsigned flags);
    // Points to pixels at the screen's vertical DPI (rounded as MulDiv does).
    static int pixelHeight(int points);

private:
    bool bold;
    bool italic;
    bool underline;
    bool strikeout;
    std::string face;
    int size;
    QFont font;
};
