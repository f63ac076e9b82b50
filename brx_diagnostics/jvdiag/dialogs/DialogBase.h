#pragma once
// What the three pages share: their two fonts, the accent colours, links and the commands
// that end a page.
#include <memory>
#include <string>

#include <QFont>

#include "brx_diagnostics/jvdiag/app/GuiManager.h"
#include "brx_diagnostics/jvdiag/jvui/Controls.h"
#include "brx_diagnostics/jvdiag/jvui/Dialog.h"

namespace jvdiag {

// The title with the operator's name.
std::u16string makeTitle();

class DialogBase : public JvUI::Dialog {
public:
    DialogBase();
    // 1 and 2 go on to the main window, the manager's command.
    int OnCommand(int id, int code, QWidget* control) override;
    void SetColors(JvUI::Colour colour1, JvUI::Colour colour2) {
        colour1_ = colour1;
        colour2_ = colour2;
    }
    virtual bool Create(QWidget* parent) = 0;
    static bool LaunchUrl(const std::u16string& address);

    // Where the page's commands 1 and 2 go (the manager).
    std::function<void(int id, int code, QWidget* control)> toParent;

protected:
    void attachText(JvUI::Control& control, int id, const QFont& font, const std::u16string& text);

    QFont font12_;
    QFont font24_;
    JvUI::Colour colour1_ = 0x003399;
    JvUI::Colour colour2_ = 0x006CD9;
};

}  // namespace jvdiag
