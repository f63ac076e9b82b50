#pragma once
// The pages in one main window: the run's thread calls IGuiManager, the pages live on the
// Qt GUI thread and answer through the command event or the stop event.
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "brx_diagnostics/jvdiag/app/GuiManager.h"
#include "brx_diagnostics/jvdiag/jvui/App.h"
#include "brx_diagnostics/jvdiag/jvui/Colours.h"
#include "platform/WinTypes.h"

namespace jvdiag {

class DialogBase;
class LauncherProgress;

class GuiManager : public IGuiManager, public JvUI::App {
public:
    GuiManager(std::shared_ptr<Progress> progress, plat::HANDLE stopEvent);
    ~GuiManager() override;

    // "a:b" or "a:b:c"; anything else is logged and the colours kept.
    void OverrideColors(const std::u16string& text);
    JvUI::Colour colour1() const { return colour1_; }
    JvUI::Colour colour2() const { return colour2_; }

    bool Init() override;
    void Finish() override;
    void ShowProgress() override;
    int ShowWelcome() override;
    int ShowFinished(const std::u16string& result) override;
    int ShowError(int kind) override;

    // Pages are widgets, so they are made on the GUI thread: what crosses is their maker.
    using PageMaker = std::function<std::unique_ptr<DialogBase>()>;
    virtual bool PostShowDialog(PageMaker page);
    virtual int ShowDialogAndWait(PageMaker page);
    virtual void OnShowDialog(DialogBase* page);

    void OnCreate(QWidget* window) override;
    int OnCommand(int id, int code, QWidget* control) override;
    void OnDestroy(QWidget* window) override;

private:
    std::atomic<int> commandId_{0};
    std::atomic<unsigned> commandPage_{0};  // the page (by number shown) that gave the command
    std::atomic<unsigned> posted_{0};       // pages posted (run's thread)
    unsigned shown_ = 0;                    // pages shown (GUI thread)
    plat::HANDLE commandEvent_;
    plat::HANDLE stopEvent_;
    JvUI::Colour colour1_ = 0x003399;
    JvUI::Colour colour2_ = 0x006CD9;
    QPointer<DialogBase> current_;
    std::shared_ptr<Progress> progress_;
    std::unique_ptr<LauncherProgress> launcher_;  // GUI thread
};

// Runs the tool with its pages: Qt on this (the main) thread, the run on a worker. The
// options are parsed already.
int runWindowed(int& argc, char** argv);

}  // namespace jvdiag
