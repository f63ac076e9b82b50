/*
 * Shows a run's result as an image and a message, with optional rows for a file name and folder.
 * SetKind and SetFile only store what to show; OnInitDialog reads it, so both must come before the
 * page is initialised. A click on the folder link comes back through OnCommand, which opens the
 * folder, while the Close button's command goes on to the base class.
 */
#include "brx_diagnostics/jvdiag/dialogs/DialogMessage.h"

#include "brx_diagnostics/jvdiag/dialogs/PageTemplates.h"
#include "brx_diagnostics/jvdiag/jvui/App.h"
#include "brx_diagnostics/jvdiag/resources/Settings.h"
#include "brx_diagnostics/jvdiag/system/Folders.h"
#include "brx_diagnostics/jvdiag/system/SessionUsers.h"
#include "brx_diagnostics/jvdiag/system/UrlLauncher.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Resources.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {
constexpr int kDesktopFolder = 10;
}  // namespace

// Kind 2 gives image 126 and "Finished"; kind 1 and all others keep image 125 and differ only in
// the message key.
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
    JvUI::Control* rows[] = {&fileLabel_, &file_, &folderLabel_, &folder_};
    const int ids[] = {1014, 1019, 1015, 1020};
    // The rows are attached with empty text even when there is no file; they are filled and shown
    // only after SetFile.
    for (int i = 0; i < 4; ++i) attachText(*rows[i], ids[i], font12_, {});
    if (showFile_) {
        fileLabel_.setText(QString::fromStdU16String(settings.GetString("FileName")));
        file_.setText(QString::fromStdU16String(fileName_));
        folderLabel_.setText(QString::fromStdU16String(settings.GetString("FilePath")));
        // An empty folder shows only the localized word for the desktop; the real path is looked
        // up when the link is used.
        const std::u16string shown = folderName_.empty() ? settings.GetString("Desktop") : folderName_;
        folder_.setLinkOnly(shown);
        folder_.setLinkColour(colour2_);
        folder_.setFocusPolicy(Qt::StrongFocus);
        JvUI::addTooltip(&folder_, shown);
        for (JvUI::Control* row : rows) row->show();
    }
    attachText(close_, 2, font12_, settings.GetString("Close"));
    close_.setAccent(colour2_);
    close_.setFilled(false);
    close_.setFocusPolicy(Qt::StrongFocus);
    return DialogBase::OnInitDialog();
}

std::u16string DialogMessage::locationFolder() const {
    if (!folderName_.empty()) return folderName_;
    // Looked up with the session user's SID, not simply for the account the process runs as.
    return knownFolderPath(kDesktopFolder, SessionUser::ForCurrentSession().SidString());
}

int DialogMessage::OnCommand(int id, int code, QWidget* control) {
    if (id != 1020) return DialogBase::OnCommand(id, code, control);
    const std::u16string folder = locationFolder();
    const std::string text = plat::toUtf8(folder);
    if (openFolder(folder)) jvBrxLogPrintA(4, "DialogMessage::OnCommand", "Opened folder: %s", text.c_str());
    else jvBrxLogPrintA(2, "DialogMessage::OnCommand", "Failed to open folder: %s", text.c_str());
    return 0;
}

}  // namespace jvdiag
