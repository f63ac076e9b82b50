#pragma once
// An element with an image and a title per state (0 normal, 1 pressed, 2 hover, 3 disabled;
// a state without its own falls back to state 0). The title is a centred UILabel whose font
// shrinks while the title is wider than the button less 30 pixels (down to 4 points). The
// state follows the mouse until the owner sets 3. GUI thread only.
#include <map>
#include <string>

#include "newInstaller/installerUI/toolkit/Renderable.h"

class UILabel;

class UIButton : public Renderable {
public:
    enum State { Normal = 0, Pressed = 1, Hover = 2, Disabled = 3 };

    UIButton() = default;

    // The label answers for the button.
    Renderable* hitTestVisible(float x, float y) override;
    Renderable* setSize(Vec2 size) override;
    void updateCursor() override;
    void onMouseEvent(UIMouseEvent* event) override;
    void onKeyboardEvent(UIKeyboardEvent* event) override;

    virtual UILabel* getLabel() const;
    virtual void setLabelPosition(Vec2 position);
    virtual int getState() const;
    virtual void setState(int state);
    virtual void setTextureForState(const std::u16string& imageName, int state);
    virtual void setTitleForState(const std::u16string& title, Color color, int state);
    // The title of `state`, or that of state 0 when it has none.
    virtual std::u16string getTitleForState(int state);
    virtual void setFont(int size, bool bold, bool italic, bool underline, bool strikeout, const std::string& face);

    int getFontSize() const { return fontSize; }

private:
    Color& titleColorFor(int state);

    int state = Normal;
    std::map<int, std::u16string> imageNames;
    std::map<int, std::u16string> titles;
    std::map<int, Color> titleColors;
    int fontSize = 12;
    std::string fontFace;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    UILabel* label = nullptr;
};
