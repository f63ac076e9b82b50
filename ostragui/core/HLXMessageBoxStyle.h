#pragma once
// The look every message box of the GUI shares with its in-window dialogs: a white box, the
// title in black, the text in grey, the default button filled in the brand blue and the others
// outlined in it. Applied once the box has its buttons. GUI thread.
class QMessageBox;

void applyProductStyle(QMessageBox& box);
