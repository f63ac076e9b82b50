#pragma once
// The owner-drawn controls of a page. Each paints into its own buffer and copies it in one
// go; the background is the page's.
#include <QCursor>
#include <QImage>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/jvui/Colours.h"
#include "brx_diagnostics/jvdiag/jvui/LinkText.h"

namespace JvUI {

class Dialog;

class Control : public QWidget {
public:
    enum State : unsigned { kFocus = 1, kHover = 2, kPressed = 4 };
    Control();

    void setId(int id) { id_ = id; }
    int id() const { return id_; }
    void setStyleBits(unsigned style) { style_ = style; }
    unsigned state() const { return state_; }
    void setText(const QString& text) { label_ = text; update(); }
    const QString& text() const { return label_; }

    virtual void OnClick() {}
    virtual void OnStateChanged(unsigned) { update(); }
    virtual void Paint(QPainter& painter, const QRect& rect) = 0;
    // A command to the page: this control's id and `code`.
    void Notify(int code);

protected:
    Dialog* page() const;
    Colour pageBackground() const;
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    // Whether the point takes hover and clicks (the whole control unless overridden).
    virtual bool hitTest(const QPoint&) const { return true; }
    void setState(unsigned bit, bool on);
    void drawFocusFrame(QPainter& painter, const QRect& rect);

    int id_ = 0;
    unsigned style_ = 0;
    unsigned state_ = 0;
    QString label_;
};

class Button : public Control {
public:
    void setAccent(Colour colour) { accent_ = colour; update(); }
    void setFilled(bool filled) { filled_ = filled; update(); }
    void OnClick() override { Notify(0); }
    void Paint(QPainter& painter, const QRect& rect) override;

protected:
    void keyPressEvent(QKeyEvent*) override;

private:
    Colour accent_ = 0x006CD9;
    bool filled_ = true;
};

class TextBlock : public Control {
public:
    // 0: the theme's text colour.
    void setTextColour(Colour colour) { text_ = colour; update(); }
    void Paint(QPainter& painter, const QRect& rect) override;

private:
    Colour text_ = 0;
};

class StaticLink : public Control {
public:
    StaticLink();
    void splitLinkText(const std::u16string& text);
    void setLinkOnly(const std::u16string& text) { splitLinkText(u"[#]" + text + u"[#]"); }
    void setTextColour(Colour colour) { text_ = colour; update(); }
    void setLinkColour(Colour colour) { link_ = colour; update(); }
    const LinkParts& parts() const { return parts_; }
    // Where the link's pieces were drawn at the last paint.
    const std::vector<QRect>& linkRects() const { return linkRects_; }
    void OnClick() override { Notify(0); }
    void Paint(QPainter& painter, const QRect& rect) override;

protected:
    bool hitTest(const QPoint& point) const override;
    void keyPressEvent(QKeyEvent*) override;

private:
    LinkParts parts_;
    std::vector<QRect> linkRects_;
    Colour text_ = 0;
    Colour link_ = 0x006CD9;
};

class ProgressBar : public Control {
public:
    void setRange(int minimum, int maximum) { minimum_ = minimum; maximum_ = maximum; update(); }
    void setPosition(int position);
    int position() const { return position_; }
    // Lightened by 25 % in the dark theme.
    void setColour(Colour colour);
    void Paint(QPainter& painter, const QRect& rect) override;

private:
    int position_ = 0, minimum_ = 0, maximum_ = 100;
    Colour colour_ = 0x006CD9;
};

class Image : public Control {
public:
    void SetImage(std::shared_ptr<QImage> image, bool stretch);
    // Multiplies red, green and blue by the colour's channels / 255 (lightened by 15 first
    // in the dark theme).
    void SetTint(Colour colour);
    void Paint(QPainter& painter, const QRect& rect) override;

private:
    std::shared_ptr<QImage> image_;
    bool stretch_ = false;
    bool tinted_ = false;
    Colour tint_ = 0xFFFFFF;
};

}  // namespace JvUI
