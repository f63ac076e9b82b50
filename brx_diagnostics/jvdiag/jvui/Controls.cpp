/*
 * Draws the toolkit's controls and turns mouse and keyboard input into commands for the page.
 * Input handlers change the bits in state_, a change leads through OnStateChanged to a repaint,
 * and paintEvent has the concrete class draw itself with Paint into a pixmap. Clicks travel the
 * other way: OnClick of a button or link calls Notify, which hands the id to OnCommand of the
 * parent Dialog. StaticLink ties the two paths together, because its Paint records the link
 * rectangles that hitTest later checks. Colours follow isDarkTheme and the page's background, so a
 * control is meant to sit directly in a Dialog.
 */
#include "brx_diagnostics/jvdiag/jvui/Controls.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "brx_diagnostics/jvdiag/jvui/Dialog.h"
#include "brx_diagnostics/jvdiag/jvui/Theme.h"

namespace JvUI {
namespace {

constexpr Colour kDisabledText = 0xBAB9BE;

double pixelScale() { return 1.0; }  // 96 dpi under X; fonts carry the logical dpi themselves

// Right wins when both bits are set: style 3 aligns right.
Qt::Alignment horizontal(unsigned style) {
    return style & kRight ? Qt::AlignRight : style & kCentre ? Qt::AlignHCenter : Qt::AlignLeft;
}

}  // namespace

Control::Control() {
    // Without tracking, Qt reports moves only while a button is held, and kHover would not follow
    // a plain pointer movement.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);  // never erased: painted whole from the buffer
}

void Control::Notify(int code) {
    // Without a Dialog as parent the command is dropped silently.
    if (Dialog* dialog = page()) dialog->OnCommand(id_, code, this);
}

// Only the direct parent is looked at; a control nested inside another widget has no page and
// falls back to a white background.
Dialog* Control::page() const { return dynamic_cast<Dialog*>(parentWidget()); }

Colour Control::pageBackground() const {
    const Dialog* dialog = page();
    return dialog ? dialog->backgroundColour() : 0xFFFFFF;
}

void Control::paintEvent(QPaintEvent*) {
    QPixmap buffer(size());
    {
        // The inner scope ends this painter before the pixmap is drawn to the widget.
        QPainter memory(&buffer);
        memory.setFont(font());
        Paint(memory, rect());
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

// Reports only real changes, so the stream of mouse moves over a control does not repaint it each
// time. With state 3, switching kPressed on gives 7 and one call of OnStateChanged(4).
void Control::setState(unsigned bit, bool on) {
    const unsigned next = on ? state_ | bit : state_ & ~bit;
    if (next == state_) return;
    state_ = next;
    OnStateChanged(bit);
}

void Control::focusInEvent(QFocusEvent* event) {
    // Focus cues only after keyboard navigation, as the system hides them for mouse users.
    setState(kFocus, event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
}
void Control::focusOutEvent(QFocusEvent*) { setState(kFocus, false); }

void Control::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && hitTest(event->pos())) setState(kPressed, true);
}

// A click needs a press that is still held: moving off a link's text clears kPressed, and the
// release then does nothing. The bit is cleared before OnClick, so the handler sees the control
// unpressed.
void Control::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !(state_ & kPressed)) return;
    setState(kPressed, false);
    OnClick();
}

// Qt sends this event in place of the second press, so kPressed is normally off here. The click is
// raised directly, and both the forwarded release and the real one that follows return early,
// which makes two clicks for a double click.
void Control::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !hitTest(event->pos())) return;
    OnClick();
    mouseReleaseEvent(event);
}

void Control::mouseMoveEvent(QMouseEvent* event) {
    const bool over = hitTest(event->pos());
    setCursor(over && dynamic_cast<StaticLink*>(this) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!over) {
        if (state_ & (kHover | kPressed)) {
            // Both bits go in one step so that listeners get a single OnStateChanged with the
            // combined mask instead of two repaints.
            state_ &= ~(kHover | kPressed);
            OnStateChanged(kHover | kPressed);
        }
        return;
    }
    setState(kHover, true);
}

void Control::leaveEvent(QEvent*) {
    if (!(state_ & (kHover | kPressed))) return;
    state_ &= ~(kHover | kPressed);
    OnStateChanged(kHover | kPressed);
}

void Control::drawFocusFrame(QPainter& painter, const QRect& rect) {
    QPen pen(Qt::black);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, so the frame is
    // shrunk to stay inside.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

void Button::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) OnClick();
    else Control::keyPressEvent(event);
}

// Paints in layers: page background, rounded fill, outline if not filled, focus frame, then the
// label, so that the text ends up on top.
void Button::Paint(QPainter& painter, const QRect& rect) {
    const bool dark = isDarkTheme();
    const bool hover = state_ & kHover;
    const bool enabled = isEnabled();
    painter.fillRect(rect, toQColor(pageBackground()));
    // In the dark theme the accent is lightened by 25 first and the hover colour is derived from
    // that result, while the light theme darkens the plain accent by 5.
    const Colour base = dark ? lighten(accent_, 25) : accent_;
    const Colour hovered = dark ? lighten(base, 15) : darken(base, 5);
    // For a filled button outline stays 0 and is not used, since only the unfilled one strokes its
    // path.
    Colour text, fill, outline = 0;
    if (filled_) {
        text = enabled ? 0xFFFFFF : kDisabledText;
        fill = !enabled ? (dark ? 0x363636 : 0xF0F0F0) : hover ? hovered : base;
    } else {
        outline = text = !enabled ? kDisabledText : hover ? hovered : base;
        fill = !enabled ? (dark ? 0x212121 : 0xF8F8F8) : hover ? (dark ? 0x363636 : 0xF8F8F8)
                                                               : (dark ? 0x212121 : 0xFFFFFF);
    }
    const double inset = filled_ ? 0 : 1;
    // Gives 3 for a filled button and (6 - 2) / 2 = 2 for an outlined one, whose path lies 1.5
    // pixels inside the rectangle.
    const double radius = (6 * pixelScale() - 2 * inset) / 2;
    QPainterPath path;
    // The outline's centre half a pen inside the inset, so the line covers whole pixels.
    const double edge = filled_ ? 0 : inset + pixelScale() / 2;
    path.addRoundedRect(QRectF(rect).adjusted(edge, edge, -edge, -edge), radius, radius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, toQColor(fill));
    if (!filled_) painter.strokePath(path, QPen(toQColor(outline), pixelScale()));
    // Switched off again so that the dotted focus frame keeps sharp pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (state_ & kFocus) drawFocusFrame(painter, rect.adjusted(3, 3, -3, -3));
    QRect textRect = rect.adjusted(0, 0, 0, -1);
    const QString label = fontMetrics().elidedText(label_, Qt::ElideRight, textRect.width());
    painter.setPen(toQColor(text));
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, label);
}

void TextBlock::Paint(QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, toQColor(pageBackground()));
    // Since 0 stands for the theme's colour, an explicit black is drawn white in the dark theme.
    // Disabled grey overrides both.
    const Colour colour = !isEnabled() ? kDisabledText : text_ ? text_ : isDarkTheme() ? 0xFFFFFF : 0x000000;
    painter.setPen(toQColor(colour));
    if (style_ & kPathEllipsis) {
        // Cutting in the middle keeps the start and the end of a path readable; this style stays
        // on one line, the other wraps.
        const QString shown = fontMetrics().elidedText(label_, Qt::ElideMiddle, rect.width());
        painter.drawText(rect, horizontal(style_) | Qt::AlignTop | Qt::TextSingleLine, shown);
    } else {
        painter.drawText(rect, horizontal(style_) | Qt::AlignTop | Qt::TextWordWrap, label_);
    }
}

StaticLink::StaticLink() { setFocusPolicy(Qt::NoFocus); }

// The member hides the free function of the same name, hence the qualified call. The label gets
// the text without markers, and the link can take the keyboard focus only when there is link text.
void StaticLink::splitLinkText(const std::u16string& text) {
    parts_ = JvUI::splitLinkText(text);
    setText(QString::fromStdU16String(parts_.before + parts_.link + parts_.after));
    setFocusPolicy(parts_.link.empty() ? Qt::NoFocus : Qt::TabFocus);
    update();
}

// Works on the rectangles of the last paint, so nothing is hit before the first one, and plain
// text around the link takes neither hover nor clicks.
bool StaticLink::hitTest(const QPoint& point) const {
    if (parts_.link.empty()) return false;
    for (const QRect& r : linkRects_)
        if (r.contains(point)) return true;
    return false;
}

void StaticLink::keyPressEvent(QKeyEvent* event) {
    // Only Space triggers a link; Return and Enter go on to the base class, unlike in Button.
    if (event->key() == Qt::Key_Space && !parts_.link.empty()) OnClick();
    else Control::keyPressEvent(event);
}

// Lays the three parts out into lines first and draws afterwards, because centring needs the
// finished line widths and the total height.
void StaticLink::Paint(QPainter& painter, const QRect& rect) {
    const bool dark = isDarkTheme();
    painter.fillRect(rect, toQColor(pageBackground()));
    const Colour link = dark ? lighten(link_, 25) : link_;
    const Colour hover = dark ? lighten(link, 15) : darken(link, 5);
    const Colour text = text_ ? text_ : dark ? 0xFFFFFF : 0x000000;
    QFont underlined = font();
    underlined.setUnderline(true);

    struct Piece {
        QString text;
        bool isLink;
        int x, width;
    };
    struct Line {
        std::vector<Piece> pieces;
        int width = 0, height = 0;
    };
    // Starts with one line so that lines.back() is valid from the outset.
    std::vector<Line> lines(1);
    const std::u16string* parts[] = {&parts_.before, &parts_.link, &parts_.after};
    for (int index = 0; index < 3; ++index) {
        const bool isLink = index == 1;
        const QFontMetrics metrics(isLink ? underlined : font());
        std::u16string rest = *parts[index];
        while (!rest.empty()) {
            Line& line = lines.back();
            const int room = rect.width() - line.width;
            std::size_t fits = 0;
            // Measures the growing prefix as a whole, since kerning can make a text's width differ
            // from the sum of its characters.
            while (fits < rest.size() &&
                   metrics.horizontalAdvance(QString::fromStdU16String(rest.substr(0, fits + 1))) <= room)
                ++fits;
            const WrapStep step = wrapPiece(rest, fits, !line.pieces.empty());
            line.height = metrics.height();
            // The rest moves to a new line, which is empty, so wrapPiece must consume at least one
            // character next time and the loop ends. emplace_back may relocate the lines, so the
            // reference `line` must not be used after it.
            if (step.take == 0 && step.skip == 0) {
                lines.emplace_back();
                continue;
            }
            const QString shown = QString::fromStdU16String(rest.substr(0, step.take));
            const int width = metrics.horizontalAdvance(shown);
            line.pieces.push_back({shown, isLink, line.width, width});
            line.width += width;
            rest.erase(0, step.take + step.skip);
            if (!rest.empty()) lines.emplace_back();
        }
    }
    int total = 0;
    for (const Line& line : lines) total += line.height;
    int y = style_ & kCentreImage ? (rect.height() - total) / 2 : 0;
    linkRects_.clear();
    for (const Line& line : lines) {
        const int left = style_ & kRight ? rect.width() - line.width
                         : style_ & kCentre ? (rect.width() - line.width) / 2 : 0;
        for (const Piece& piece : line.pieces) {
            const QRect box(left + piece.x, y, piece.width, line.height);
            painter.setFont(piece.isLink ? underlined : font());
            painter.setPen(toQColor(piece.isLink ? ((state_ & kHover) ? hover : link) : text));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, piece.text);
            // A link wrapped over two lines leaves two boxes, each of which is clickable and gets
            // its own focus frame.
            if (piece.isLink) linkRects_.push_back(box);
        }
        y += line.height;
    }
    if (state_ & kFocus)
        for (const QRect& box : linkRects_) drawFocusFrame(painter, box);
}

void ProgressBar::setPosition(int position) {
    if (position == position_) return;
    position_ = position;
    update();
}

void ProgressBar::setColour(Colour colour) { colour_ = isDarkTheme() ? lighten(colour, 25) : colour; update(); }

void ProgressBar::Paint(QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, toQColor(pageBackground()));
    // An empty or reversed range shows only the background and keeps the division below from
    // hitting zero.
    if (maximum_ <= minimum_) return;
    // Widened before multiplying so that large ranges do not overflow. Position 25 of 0 to 100 in
    // a 200-pixel bar fills 25 * 200 / 100 = 50 pixels.
    const int right = static_cast<int>(static_cast<long long>(position_ - minimum_) * rect.width() /
                                       (maximum_ - minimum_));
    painter.fillRect(QRect(0, 0, right, rect.height()), toQColor(colour_));
    painter.setPen(toQColor(colour_));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

// Drops an earlier tint, so SetTint has to come after SetImage.
void Image::SetImage(std::shared_ptr<QImage> image, bool stretch) {
    tinted_ = false;
    image_ = std::move(image);
    stretch_ = stretch;
    update();
}

void Image::SetTint(Colour colour) {
    tint_ = isDarkTheme() ? lighten(colour, 15) : colour;
    tinted_ = true;
    update();
}

void Image::Paint(QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, toQColor(pageBackground()));
    if (!image_ || image_->isNull()) return;
    // The tint is applied to this local image; writing through scanLine detaches it, so the shared
    // original keeps its colours. ARGB32 is not premultiplied, which lets the channels be scaled
    // without regard to alpha.
    QImage source = image_->convertToFormat(QImage::Format_ARGB32);
    if (tinted_) {
        for (int y = 0; y < source.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
            // Red 200 under a tint channel of 128 becomes 200 * 128 / 255 = 100; alpha is carried
            // over.
            for (int x = 0; x < source.width(); ++x)
                row[x] = qRgba(qRed(row[x]) * ((tint_ >> 16) & 0xFF) / 255, qGreen(row[x]) * ((tint_ >> 8) & 0xFF) / 255,
                               qBlue(row[x]) * (tint_ & 0xFF) / 255, qAlpha(row[x]));
        }
    }
    QRect target = rect.adjusted(0, 0, -1, -1);
    if (!stretch_) {
        // The smaller ratio keeps the proportions: a 200 x 100 image in a 100 x 100 control is
        // scaled by 0.5 to 100 x 50 and placed at y = 25.
        const double scale = std::min(double(rect.height()) / source.height(), double(rect.width()) / source.width());
        const QSize size(int(source.width() * scale), int(source.height() * scale));
        target = QRect(QPoint((rect.width() - size.width()) / 2, (rect.height() - size.height()) / 2), size);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, source);
}

}  // namespace JvUI
