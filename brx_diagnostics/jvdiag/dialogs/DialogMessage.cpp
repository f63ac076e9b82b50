#include "brx_diagnostics/jvdiag/dialogs/DialogMessage.h"

#include "brx_diagnostics/jvdiag/dialogs/PageTemplates.h"
#include "brx_diagnostics/jvdiag/jvui/App.h"
#include "brx_diagnostics/jvdiag/resources/Settings.h"
#include "platform/Resources.h"

namespace jvdiag {

void DialogMessage::SetKind(int kind) {
    imageId_ = 125;
    messageKey_ = kind == 1 ? "ErrorPrivileges" : kind == 2 ? "Finished" : "ErrorGeneric";
    if (kind == 2) imageId_ = 126;
}

void DialogMessage::SetFile(const std::u16string& folder, const std::u16string& name) {
    showFile_ = true;
    folderName_ = folder;
    fileName_ = name;
}

bool DialogMessage::Create(QWidget* parent) { return CreateModeless(pageTemplate(kResultPage), parent); }

bool DialogMessage::OnInitDialog() {
    BrxResLib::Settings& settings = BrxResLib::Settings::Instance();
    Attach(image_, 1023);
    image_.SetImage(JvUI::loadResourceImage(nullptr, imageId_, plat::RT_RCDATA), false);
    attachText(message_, 1008, font12_, settings.GetString(messageKey_));
    JvUI::TextBlock* rows[] = {&fileLabel_, &file_, &folderLabel_, &folder_};
    const int ids[] = {1014, 1019, 1015, 1020};
    for (int i = 0; i < 4; ++i) attachText(*rows[i], ids[i], font12_, {});
    if (showFile_) {
        fileLabel_.setText(QString::fromStdU16String(settings.GetString("FileName")));
        file_.setText(QString::fromStdU16String(fileName_));
        folderLabel_.setText(QString::fromStdU16String(settings.GetString("FilePath")));
        const std::u16string shown = folderName_.empty() ? settings.GetString("Desktop") : folderName_;
        folder_.setText(QString::fromStdU16String(shown));
        folder_.setStyleBits(JvUI::kLeft | JvUI::kPathEllipsis);
        JvUI::addTooltip(&folder_, shown);
        for (JvUI::TextBlock* row : rows) row->show();
    }
    attachText(close_, 2, font12_, settings.GetString("Close"));
    close_.setAccent(colour2_);
    close_.setFilled(false);
    close_.setFocusPolicy(Qt::StrongFocus);
    return DialogBase::OnInitDialog();
}

}  // namespace jvdiag
