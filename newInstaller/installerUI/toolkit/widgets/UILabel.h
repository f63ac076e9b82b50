#pragma once
// An element that shows a text through a texture the font renders; the texture is rebuilt
// only after a change (text, colour, font, alignment, wrapping). GUI thread only.
#include <string>

#include "newInstaller/installerUI/toolkit/Renderable.h"
#include "newInstaller/installerUI/toolkit/gl/OpenGLFont.h"

class OpenGLTexture;

class UILabel : public Renderable {
public:
    // 12 points, regular, the default face; a transparent background.
    UILabel();
    ~UILabel() override;

    void draw() override;
    // A new box size makes the text laid out again.
    Renderable* setSize(Vec2 size) override;
    virtual void setText(const std::u16string& text);
    virtual std::u16string getText() const;
    virtual void setTextColor(float r, float g, float b, float a);
    virtual Color getTextColor() const;
    virtual void setFontSize(int size);
    virtual void setFont(int size, bool bold, bool italic, bool underline, bool strikeout, const std::string& face);
    // horizontal: 0 left, 1 right, 2 centred; vertical: 1 centred, else top.
    virtual void setAlignment(int horizontal, int vertical);
    virtual void setMultiline(bool multiline);
    // The text's extent within the box, measured again after a change.
    virtual TextRect getTextRect();

    OpenGLFont* getFont() const { return font; }
    bool isDirty() const { return dirty; }
    OpenGLTexture* getTextTexture() const { return textTexture; }
    unsigned textFlags() const;

private:
    void releaseTextTexture();

    bool dirty = true;
    std::u16string text = u"<<Empty UILabel>>";
    Color textColor = Color::white();
    bool multiline = false;
    TextRect textRect;
    OpenGLFont* font = nullptr;
    OpenGLTexture* textTexture = nullptr;
    int horizontalAlignment = 0;
    int verticalAlignment = 0;
};
