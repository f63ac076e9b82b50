#include "ostragui/core/HLXMessageBoxStyle.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

namespace {

// The in-window dialogs' colours: white box, black title, grey text, brand-blue buttons
// (lighter under the pointer, the primary blue while pressed).
const char* const kStyleSheet = R"(
QMessageBox { background-color: #FFFFFF; }
QMessageBox QLabel { color: #666666; font-size: 14px; }
QMessageBox QLabel#qt_msgbox_label { color: #000000; font-size: 16px; }
QMessageBox QPushButton {
    background-color: #FFFFFF; color: #006CD9; border: 1px solid #006CD9; border-radius: 4px;
    padding: 6px 18px; min-width: 72px; font-size: 14px; font-weight: 600;
}
QMessageBox QPushButton:hover { color: #1A86F3; border-color: #1A86F3; }
QMessageBox QPushButton:default { background-color: #006CD9; color: #FFFFFF; }
QMessageBox QPushButton:default:hover { background-color: #1A86F3; border-color: #1A86F3; }
QMessageBox QPushButton:pressed { background-color: #003399; border-color: #003399; color: #FFFFFF; }
)";

}  // namespace

QPixmap productIcon(QMessageBox::Icon kind) {
    QString stem;
    switch (kind) {
        case QMessageBox::Question:
        case QMessageBox::Information: stem = QStringLiteral(":/images/icon_dialog_jv_logo_big"); break;
        case QMessageBox::Warning: stem = QStringLiteral(":/images/icon_dialog_warning"); break;
        case QMessageBox::Critical: stem = QStringLiteral(":/images/icon_dialog_error"); break;
        default: return QPixmap();
    }
    // Screens of more than one device pixel per pixel get the picture drawn at twice the size.
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QPixmap sharp(stem + QStringLiteral("@2x.png"));
        sharp.setDevicePixelRatio(2.0);
        if (!sharp.isNull()) return sharp;
    }
    return QPixmap(stem + QStringLiteral(".png"));
}

void applyProductStyle(QMessageBox& box) {
    box.setStyleSheet(QString::fromLatin1(kStyleSheet));
    // The product's own icons in place of the platform theme's (X11 draws a bare "?" and a red
    // cross).
    const QPixmap icon = productIcon(box.icon());
    if (!icon.isNull()) box.setIconPixmap(icon);
    // Text-only buttons, as in the window (the platform style gives the standard ones icons).
    for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
}
