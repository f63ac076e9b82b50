#pragma once
// The first page: what the tool does, the privacy and terms links and Run.
#include "brx_diagnostics/jvdiag/dialogs/DialogBase.h"

namespace jvdiag {

class DialogWelcome : public DialogBase {
public:
    DialogWelcome();
    bool OnInitDialog() override;
    int OnCommand(int id, int code, QWidget* control) override;
    bool Create(QWidget* parent) override;

private:
    QFont font8_;
    JvUI::TextBlock banner_, message_, notice_;
    JvUI::StaticLink privacy_, copyright_;
    JvUI::Button run_;
};

}  // namespace jvdiag
