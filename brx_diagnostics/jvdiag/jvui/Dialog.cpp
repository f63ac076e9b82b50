/*
 * Builds a page from its template and keeps a map from item ids to widgets. CreateModeless sizes
 * the page and runs OnInitDialog, where a derived page can Attach its own controls; template items
 * still without a widget then become plain labels. Control reads the background colour from here
 * and sends its commands to OnCommand.
 */
#include "brx_diagnostics/jvdiag/jvui/Dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

#include "brx_diagnostics/jvdiag/jvui/Controls.h"
#include "brx_diagnostics/jvdiag/jvui/Theme.h"

namespace JvUI {

QRect dluToPixels(const QRect& units) {
    // Base units as the system measures them: the average width of the Latin letters and
    // the height of the 8-point font.
    const QFontMetrics metrics(createFont(8, 400));
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // 52 letters divided by 26 give twice the average width, and adding 1 before halving rounds
    // it: 338 pixels give 13, then 7.
    const int baseX = (width / 26 + 1) / 2;
    const int baseY = metrics.height();
    return QRect(units.x() * baseX / 4, units.y() * baseY / 8, units.width() * baseX / 4,
                 units.height() * baseY / 8);
}

Dialog::Dialog() { setAutoFillBackground(false); }

Dialog::~Dialog() = default;

bool Dialog::CreateModeless(const DialogTemplate& page, QWidget* parent) {
    // Only the address is kept and Item reads through it later, so the template must outlive the
    // page. It is set before OnInitDialog because Attach looks items up.
    template_ = &page;
    setParent(parent);
    setFixedSize(dluToPixels(QRect(QPoint(0, 0), page.dialogUnits)).size());
    const bool result = OnInitDialog();
    for (const TemplateItem& item : page.items) {
        if (widgets_.count(item.id)) continue;
        auto* label = new QLabel(this);  // left to the system to draw, in the page's colours
        label->setGeometry(dluToPixels(item.dialogUnits));
        label->setAlignment((item.style & kRight ? Qt::AlignRight : item.style & kCentre ? Qt::AlignHCenter
                                                                                         : Qt::AlignLeft) |
                            Qt::AlignTop);
        QPalette palette = label->palette();
        // OnInitDialog has already chosen text_ for the theme by now.
        palette.setColor(QPalette::WindowText, toQColor(text_));
        label->setPalette(palette);
        label->setVisible(!(item.style & kHidden));
        label->setObjectName(QString::number(item.id));
        widgets_[item.id] = label;
    }
    return result;
}

// An override has to call this one to get the dark colours.
bool Dialog::OnInitDialog() {
    if (isDarkTheme()) {
        text_ = 0xFFFFFF;
        background_ = 0x212121;
    }
    update();
    return true;
}

int Dialog::OnCommand(int id, int, QWidget*) { return id == 1 || id == 2 ? 0 : 1; }

void Dialog::Attach(Control& control, int id) {
    const TemplateItem* item = Item(id);
    control.setParent(this);
    control.setObjectName(QString::number(id));
    control.setId(id);
    // An id absent from the template is still registered, but the control keeps its own geometry
    // and style.
    if (item) {
        control.setGeometry(dluToPixels(item->dialogUnits));
        control.setStyleBits(item->style);
        control.setVisible(!(item->style & kHidden));
    }
    widgets_[id] = &control;
}

const TemplateItem* Dialog::Item(int id) const {
    if (!template_) return nullptr;
    for (const TemplateItem& item : template_->items)
        if (item.id == id) return &item;
    return nullptr;
}

QWidget* Dialog::ItemWidget(int id) const {
    const auto found = widgets_.find(id);
    return found == widgets_.end() ? nullptr : found->second;
}

void Dialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(background_));
}

}  // namespace JvUI
