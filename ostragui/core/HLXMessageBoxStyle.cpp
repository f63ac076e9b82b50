#include "ostragui/core/HLXMessageBoxStyle.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>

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

void applyProductStyle(QMessageBox& box) {
    box.setStyleSheet(QString::fromLatin1(kStyleSheet));
    // Text-only buttons, as in the window (the platform style gives the standard ones icons).
    for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
}
