#pragma once
// The installer's one kind of box: no owner, OK only, no icon. A QMessageBox unless a test
// put its recorder in place. GUI thread only.
#include <functional>
#include <string>

namespace installerui {

using MessageBoxFunction = std::function<void(const std::u16string& text, const std::u16string& caption)>;

void showMessageBox(const std::u16string& text, const std::u16string& caption);
// Null restores the QMessageBox.
void setMessageBoxFunction(MessageBoxFunction function);

}  // namespace installerui
