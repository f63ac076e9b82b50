#pragma once
// The result page: success with the archive's name and folder, or an error. The folder is
// shown whole (wrapped) as a link that opens it.
#include "brx_diagnostics/jvdiag/dialogs/DialogBase.h"

namespace jvdiag {

class DialogMessage : public DialogBase {
public:
    // 1: missing privileges, 2: finished, anything else: a general failure.
    void SetKind(int kind);
    // Shows the file rows with this name and folder (empty folder: the desktop).
    void SetFile(const std::u16string& folder, const std::u16string& name);
    bool OnInitDialog() override;
    bool Create(QWidget* parent) override;
    // The location (a link) opens its folder in the user's file manager.
    int OnCommand(int id, int code, QWidget* control) override;
    // The folder the location link opens: the shown one, or the session user's desktop.
    std::u16string locationFolder() const;

private:
    JvUI::Image image_;
    JvUI::Button close_;
    JvUI::TextBlock message_, fileLabel_, file_, folderLabel_;
    JvUI::StaticLink folder_;  // the whole location, wrapped
    bool showFile_ = false;
    std::string messageKey_ = "ErrorGeneric";
    std::u16string fileName_, folderName_;
    unsigned imageId_ = 125;
};

}  // namespace jvdiag
