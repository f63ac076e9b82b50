/*
 * Shows a text and caption in a modal OK-only box, unless a function set earlier takes both
 * instead. That function sits in a local static, so it is constructed at its first use.
 */
#include "newInstaller/installerUI/app/InstallerMessageBox.h"

#include <QMessageBox>
#include <QString>

namespace installerui {
namespace {

MessageBoxFunction& replacement() {
    static MessageBoxFunction function;
    return function;
}

}  // namespace

void showMessageBox(const std::u16string& text, const std::u16string& caption) {
    if (replacement()) {
        replacement()(text, caption);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdU16String(caption), QString::fromStdU16String(text),
                    QMessageBox::Ok);
    box.exec();
}

void setMessageBoxFunction(MessageBoxFunction function) { replacement() = std::move(function); }

}  // namespace installerui
