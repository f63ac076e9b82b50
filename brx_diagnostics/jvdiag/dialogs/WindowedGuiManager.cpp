#include "brx_diagnostics/jvdiag/dialogs/WindowedGuiManager.h"

#include <QApplication>
#include <cstdlib>
#include <thread>

#include "brx_diagnostics/jvdiag/app/ConsolePrint.h"
#include "brx_diagnostics/jvdiag/app/Diagnostic.h"
#include "brx_diagnostics/jvdiag/app/StopOnSignals.h"
#include "brx_diagnostics/jvdiag/dialogs/DialogMessage.h"
#include "brx_diagnostics/jvdiag/dialogs/DialogProgress.h"
#include "brx_diagnostics/jvdiag/dialogs/DialogWelcome.h"
#include "brx_diagnostics/jvdiag/dialogs/LauncherProgress.h"
#include "brx_diagnostics/jvdiag/jvui/Theme.h"
#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/SessionUsers.h"
#include "brx_diagnostics/jvdiag/system/UserRights.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/Text.h"

namespace jvdiag {

GuiManager::GuiManager(std::shared_ptr<Progress> progress, plat::HANDLE stopEvent)
    : commandEvent_(plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr)),
      stopEvent_(stopEvent),
      progress_(std::move(progress)) {}

// The desktop file name docks know the tool's window by; its launcher entry's address.
constexpr const char* kDesktopFileName = "Corvalt.Monoclave.Diagnostics";

GuiManager::~GuiManager() {
    if (commandEvent_) plat::CloseHandle(commandEvent_);
}

void GuiManager::OverrideColors(const std::u16string& text) {
    std::vector<std::u16string> parts(1);
    for (char16_t ch : text) {
        if (ch == u':') parts.emplace_back();
        else parts.back() += ch;
    }
    if (parts.size() == 2 || parts.size() == 3) {
        colour1_ = JvUI::parseColour(parts[0]);
        colour2_ = JvUI::parseColour(parts[1]);
        return;
    }
    jvBrxLogPrintA(3, "GuiManager::OverrideColors", "Invalid colors specifier: %s", plat::toUtf8(text).c_str());
}

bool GuiManager::Init() {
    const SessionUser user = SessionUser::ForCurrentSession();
    if (user.sessionId != 0) JvUI::loadUserTheme(user.SidString());
    return Create(QStringLiteral("Corvalt.Monoclave.Diagnostics"), QImage());
}

void GuiManager::Finish() {
    Close();
    Join();
}

bool GuiManager::PostShowDialog(PageMaker page) {
    if (Post([this, page] { OnShowDialog(page().release()); })) {
        ++posted_;
        return true;
    }
    jvBrxLogPrintA(2, "GuiManager::PostShowDialog", "Failed to post message: %lu", 1400ul);
    return false;
}

int GuiManager::ShowDialogAndWait(PageMaker page) {
    if (!PostShowDialog(std::move(page))) return 2;
    // Pages are shown in the order they were posted: this one is the posted_-th. A command
    // of a page before it (Close sets the stop event, then the command event, and its waiter
    // may have left on the stop event) is never this page's answer.
    const unsigned ours = posted_.load();
    const auto answered = [this, ours] {
        return plat::WaitForSingleObject(commandEvent_, 0) == plat::WAIT_OBJECT_0 && commandPage_.load() == ours;
    };
    // The first of the command and the stop event, the command first when both are set. Not
    // through WaitForMultipleObjects: it polls every 0.5 ms, a tenth of a core for as long as a
    // page waits for the user. The command event is waited on; the stop event (also set by
    // closing the window) is looked at every 50 ms.
    constexpr plat::DWORD kStopCheckMs = 50;
    for (;;) {
        if (answered()) return commandId_.load();
        if (plat::WaitForSingleObject(stopEvent_, 0) == plat::WAIT_OBJECT_0) return answered() ? commandId_.load() : 2;
        if (plat::WaitForSingleObject(commandEvent_, kStopCheckMs) == plat::WAIT_OBJECT_0 && commandPage_.load() == ours)
            return commandId_.load();
    }
}

void GuiManager::OnShowDialog(DialogBase* page) {
    ++shown_;
    QWidget* main = window();
    page->SetColors(colour1_, colour2_);
    page->toParent = [this](int id, int code, QWidget* control) { OnCommand(id, code, control); };
    page->Create(main);
    page->show();
    if (!main->isVisible()) {
        JvUI::resizeClient(main, page->width(), page->height());
        JvUI::centerOnCursorMonitor(main);
        main->setWindowTitle(QString::fromStdU16String(makeTitle()));
        main->show();
        JvUI::bringToFront(main);
    }
    page->setFocus();
    if (current_) {
        current_->hide();
        current_->deleteLater();
    }
    current_ = page;
}

int GuiManager::OnCommand(int id, int code, QWidget* control) {
    jvBrxLogPrintA(5, "GuiManager::OnCommand", "id=%d, code=%d, HWND=%p", id, code, static_cast<void*>(control));
    // The stop event first: a waiter that wakes on the command then finds it set already.
    if (id == 2) plat::SetEvent(stopEvent_);
    commandPage_ = shown_;
    commandId_ = id;
    plat::SetEvent(commandEvent_);
    return 0;
}

void GuiManager::OnCreate(QWidget*) {
    Account account;
    const SessionUser user = SessionUser::ForCurrentSession();
    const long uid = lookUpAccount(sessionUserName(static_cast<plat::DWORD>(user.sessionId)), account)
                         ? static_cast<long>(account.uid)
                         : -1;
    launcher_ = std::make_unique<LauncherProgress>(progress_, LauncherProgress::sessionBus(uid),
                                                   QStringLiteral("application://%1.desktop").arg(kDesktopFileName));
    if (!launcher_->Start()) launcher_.reset();
}

void GuiManager::OnDestroy(QWidget*) {
    launcher_.reset();  // hides the bar
    plat::SetEvent(stopEvent_);
}

void GuiManager::ShowProgress() {
    auto progress = progress_;
    PostShowDialog([progress]() -> std::unique_ptr<DialogBase> { return std::make_unique<DialogProgress>(progress); });
}

int GuiManager::ShowWelcome() {
    return ShowDialogAndWait([]() -> std::unique_ptr<DialogBase> { return std::make_unique<DialogWelcome>(); });
}

int GuiManager::ShowFinished(const std::u16string& result) {
    std::u16string folder, name;
    const bool split = splitPath(result, folder, name);
    return ShowDialogAndWait([split, folder, name]() -> std::unique_ptr<DialogBase> {
        auto page = std::make_unique<DialogMessage>();
        page->SetKind(2);
        if (split) page->SetFile(folder, name);
        return page;
    });
}

int GuiManager::ShowError(int kind) {
    return ShowDialogAndWait([kind]() -> std::unique_ptr<DialogBase> {
        auto page = std::make_unique<DialogMessage>();
        page->SetKind(kind);
        return page;
    });
}

namespace {

std::unique_ptr<IGuiManager> makeGuiManager(std::shared_ptr<Progress> progress, void* stopEvent,
                                            const std::u16string& colors) {
    auto manager = std::make_unique<GuiManager>(std::move(progress), static_cast<plat::HANDLE>(stopEvent));
    if (!colors.empty()) manager->OverrideColors(colors);
    return manager;
}

}  // namespace

int runWindowed(int& argc, char** argv) {
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) {
        jvBrxLogPrintA(1, "Run", "No display for the pages; use -s");
        ConsolePrint("No display for the pages; use -s");  // started from a terminal: say why
        return kExitFailure;
    }
    setGuiManagerFactory(&makeGuiManager);
    // Before the toolkit starts a thread: a termination request or hang-up must reach the
    // run's signal thread, which stops the run, not end the process with the archive half made.
    blockStopSignals();
    // The pages paint with QPainter alone: plain raster windows spare loading OpenGL at the
    // first window.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    app.setQuitOnLastWindowClosed(false);
    int code = kExitFailure;
    std::thread run([&app, &code] {
        code = Run();
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    run.join();
    return code;
}

}  // namespace jvdiag
