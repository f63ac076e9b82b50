#pragma once
// The look every message box of the GUI shares with its in-window dialogs: a white box, the
// title in black, the text in grey, the default button filled in the brand blue and the others
// outlined in it, and the product's icons for a question, warning or error. Applied once the box
// has its buttons. GUI thread.
#include <QMessageBox>
#include <QPixmap>

void applyProductStyle(QMessageBox& box);

// The product's picture for a standard icon kind (null for none).
QPixmap productIcon(QMessageBox::Icon kind);
