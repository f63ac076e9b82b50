// The product-styled message box and its process-wide list of live dialogs.
#include "ostragui/core/HLXDialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QPixmap>
#include <QSpacerItem>

#include <algorithm>
#include <cstdio>

#include "common/logging/HLXLogLine.h"
#include "ostragui/core/HLXDialogPrivate.h"
#include "ostragui/core/HLXMessageBoxStyle.h"
#include "platform/gui/NativeWindow.h"

namespace {

// Wraps a QMessageBox in a dialog with numbered buttons and a callback, shown blocking by exec or
// without blocking by open. The setters mostly store values, which buildDialog moves into the box
// just before it is shown. When the box finishes, its result is mapped back to a button id and
// report calls the callback. An opened dialog holds a reference to itself until then, so the
// caller may drop its own. Live dialogs are also listed by raw pointer, from create until the
// deleter runs.
constexpr const char* kLogoResource = ":/images/icon_dialog_jv_logo_big.png";
constexpr int kMinimumWidth = 300;

// Built on first use, so it is ready whatever the order of static initialisation. The pointers own
// nothing, and there is no lock.
std::vector<HLXDialog*>& liveList() {
    static std::vector<HLXDialog*> dialogs;
    return dialogs;
}

// The standard button that carries a button id; 0 for ids without one.
int carrierOf(int id) {
    // Each id needs a standard button of its own, as the box's result is turned back into an id
    // through it; two ids on one button would leave just the later one.
    switch (id) {
        case 1: return QMessageBox::Yes;
        case 2: return QMessageBox::No;
        case 3: return QMessageBox::Ignore;
        case 4: return QMessageBox::Help;
        default: return 0;
    }
}

std::string hex(unsigned value) {
    // Room to spare: a 32-bit value needs at most 8 digits and the terminating null.
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

}  // namespace

// The logo lives in the core library's resources; a static library's resources are
// registered only when asked for.
static void initCoreResources() {
    // The static initialiser runs the lambda once, however many dialogs are created.
    // Q_INIT_RESOURCE does not work inside a namespace, which is why this function stands outside
    // the one above.
    static const bool done = [] {
        Q_INIT_RESOURCE(core);
        return true;
    }();
    (void)done;
}

struct HLXDialogDeleter {
    void operator()(HLXDialog* dialog) const {
        auto& list = liveList();
        // Removed before the delete, so the list does not keep a pointer to a destroyed dialog.
        list.erase(std::remove(list.begin(), list.end(), dialog), list.end());
        delete dialog;
    }
};

// ---- signal handler

HLXDialogSignalHandler::HLXDialogSignalHandler(HLXDialogSignalHandlerObserver* observer,
                                               QSharedPointer<QMessageBox> box)
    : observer_(observer), box_(std::move(box)) {}

void HLXDialogSignalHandler::handleDialogFinished(int result) {
    if (observer_) observer_->handleDialogFinished(result);
}

// ---- private part

HLXDialogPrivate::HLXDialogPrivate() : box(new QMessageBox()) {
    // Header and message are read as markup, so a literal < or & in them has to be escaped by the
    // caller.
    box->setTextFormat(Qt::RichText);
}

HLXDialogPrivate::~HLXDialogPrivate() = default;

void HLXDialogPrivate::applyIcon(int kind) {
    switch (kind) {
        case 0: box->setIcon(QMessageBox::Question); break;
        case 1:
            box->setIconPixmap(QPixmap(QString::fromLatin1(kLogoResource)));
            box->setWindowTitle(QObject::tr("PRODUCT_NAME_LONG"));
            break;
        case 2: box->setIcon(QMessageBox::Warning); break;
        // Kind 3 and any unlisted number show the critical icon.
        default: box->setIcon(QMessageBox::Critical); break;
    }
}

void HLXDialogPrivate::buildDialog() {
    carriers.clear();
    for (int id = 1; id <= 4; ++id) {
        const auto label = buttonTexts.find(id);
        if (label != buttonTexts.end() && !label->second.empty()) standardButtons |= carrierOf(id);
    }
    box->setStandardButtons(QMessageBox::StandardButtons(standardButtons));
    // A second pass, because the buttons exist only after setStandardButtons. It replaces their
    // captions and notes which id each carries; an id with an empty label gets no button.
    for (int id = 1; id <= 4; ++id) {
        const auto label = buttonTexts.find(id);
        if (label == buttonTexts.end()) continue;
        const QString text = QString::fromStdString(label->second);
        if (text.isEmpty()) continue;
        const int carrier = carrierOf(id);
        if (QAbstractButton* button = box->button(QMessageBox::StandardButton(carrier))) button->setText(text);
        carriers[carrier] = id;
    }
    // An id outside 1 to 4 falls back to Yes, the button of id 1.
    const int defaultCarrier = carrierOf(defaultButton) ? carrierOf(defaultButton) : int(QMessageBox::Yes);
    box->setDefaultButton(QMessageBox::StandardButton(defaultCarrier));
    if (!header.empty()) {
        // With a header the message moves to the smaller informative text; without one it becomes
        // the main text itself.
        box->setText(QStringLiteral("<b>") + QString::fromStdString(header) + QStringLiteral("</b>"));
        if (!message.empty()) box->setInformativeText(QString::fromStdString(message));
    } else {
        box->setText(QString::fromStdString(message));
    }
    applyProductStyle(*box);
    // winId creates the native window now, so the extended style is in place before the box first
    // appears.
    const plat::HWND window = static_cast<plat::HWND>(box->winId());
    const unsigned before = static_cast<unsigned>(plat::GetWindowLongW(window, plat::GWL_EXSTYLE));
    // Changes the one bit and keeps the others; it is also cleared when not wanted, in case the
    // window was created with it.
    const unsigned style = noActivate ? (before | plat::WS_EX_NOACTIVATE) : (before & ~plat::WS_EX_NOACTIVATE);
    HLXLogLine(JV::LogLevel::Debug, "HLXDialogPrivate::buildDialog") << "Setting GWL_EXSTYLE to val:" << hex(style);
    if (plat::SetWindowLongW(window, plat::GWL_EXSTYLE, static_cast<plat::LONG>(style)) == 0) {
        HLXLogLine(JV::LogLevel::Warning, "HLXDialogPrivate::buildDialog")
            << "Failed to call SetWindowLong with val:" << hex(before);
    }
}

void HLXDialogPrivate::addWidthSpacer() {
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        // Runs after buildDialog, so the row number and the span are those of the grid with its
        // final texts and buttons.
        grid->addItem(new QSpacerItem(kMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

void HLXDialogPrivate::report(const HLXDialog::Callback& callback, std::shared_ptr<HLXDialog> dialog, int result) {
    if (!callback) return;
    const auto carrier = carriers.find(result);
    // With buttons 1 and 2, a press on No gives the events {0, 2} and then {1, 0}; a result that
    // belongs to no button gives {1, 0} alone. Callbacks must therefore check the type before they
    // read the button.
    if (carrier != carriers.end()) {
        HLXDialog::Event chosen{0, carrier->second};
        callback(dialog, chosen);
    }
    HLXDialog::Event closed{1, 0};
    callback(dialog, closed);
}

void HLXDialogPrivate::handleDialogFinished(int result) {
    // self is set by open and given up here, so a second finish of the same showing does nothing.
    if (!self) return;
    // Moved to a local that keeps this object alive while the callback runs, even if the callback
    // drops the caller's last reference.
    std::shared_ptr<HLXDialog> dialog = std::move(self);
    self.reset();
    // A copy, so a callback that sets a new one does not destroy the function being executed.
    const HLXDialog::Callback copy = callback;
    report(copy, dialog, result);
    // Dropping the last reference here destroys the dialog (and this object).
    dialog.reset();
}

// ---- public object

HLXDialog::HLXDialog() : d(new HLXDialogPrivate()) {}

HLXDialog::~HLXDialog() {
    // After open the signal handler holds a second reference to the box, so the box then lives
    // until that handler is deleted.
    d->box.reset();
    delete d;
}

std::shared_ptr<HLXDialog> HLXDialog::create() {
    initCoreResources();
    std::shared_ptr<HLXDialog> dialog(new HLXDialog(), HLXDialogDeleter());
    // The logo is the starting icon, which setIcon can replace; the title stays.
    dialog->d->box->setIconPixmap(QPixmap(QString::fromLatin1(kLogoResource)));
    dialog->d->box->setWindowTitle(QObject::tr("PRODUCT_NAME_LONG"));
    liveList().push_back(dialog.get());
    return dialog;
}

HLXDialog& HLXDialog::setHeader(const std::string& header) {
    d->header = header;
    return *this;
}
HLXDialog& HLXDialog::setMessage(const std::string& message) {
    d->message = message;
    return *this;
}
HLXDialog& HLXDialog::setButtonText(int id, const std::string& label) {
    d->buttonTexts[id] = label;
    return *this;
}
HLXDialog& HLXDialog::setDefaultButton(int id) {
    d->defaultButton = id;
    return *this;
}
HLXDialog& HLXDialog::setIcon(int kind) {
    // Unlike the other setters this one changes the box at once.
    d->applyIcon(kind);
    return *this;
}
HLXDialog& HLXDialog::setNoActivate(bool noActivate) {
    d->noActivate = noActivate;
    return *this;
}
HLXDialog& HLXDialog::setCallback(Callback callback) {
    d->callback = std::move(callback);
    return *this;
}

void HLXDialog::exec() {
    d->buildDialog();
    d->addWidthSpacer();
    // Blocks in a nested event loop. The finished signal is not connected on this path, so report
    // is called directly below.
    const int result = d->box->exec();
    const Callback copy = d->callback;
    // shared_from_this needs an existing shared_ptr owner, which create provides.
    if (copy) d->report(copy, shared_from_this(), result);
}

bool HLXDialog::open() {
    // What QDialog::open does, minus the window modality, for a no-activate box: one without
    // a parent blocks no window either way, but the X11 platform activates every modal
    // window it maps, which would take the focus such a box must leave alone. Set before the
    // box is built: a later modality change rewrites the native window's flags.
    const bool quiet = d->noActivate && !d->box->parentWidget();
    if (quiet) d->box->setWindowModality(Qt::NonModal);
    d->buildDialog();
    d->addWidthSpacer();
    // Keeps the dialog alive while it is on screen; handleDialogFinished releases it.
    d->self = shared_from_this();
    // deleteLater, because the last reference can go while the handler's own slot is still
    // running.
    d->signalHandler = QSharedPointer<HLXDialogSignalHandler>(new HLXDialogSignalHandler(d, d->box),
                                                              &QObject::deleteLater);
    // Queued, so the callback and the possible destruction happen from the event loop, after the
    // box has finished emitting the signal.
    QObject::connect(d->box.data(), &QMessageBox::finished, d->signalHandler.data(),
                     &HLXDialogSignalHandler::handleDialogFinished, Qt::QueuedConnection);
    if (quiet) {
        d->box->setResult(0);
        d->box->show();
    } else {
        d->box->open();
    }
    // Says that the box was shown; the answer arrives later through the callback.
    return true;
}

void HLXDialog::close() {
    if (d->box) d->box->close();
}

void HLXDialog::ensureDialogsAtTop() {
    HLXLogLine(JV::LogLevel::Debug, "HLXDialog::ensureDialogsAtTop");
    // Walked in order of creation, so the newest dialog is raised last and ends up above the
    // others.
    for (HLXDialog* dialog : liveList()) {
        QMessageBox* box = dialog->d->box.data();
        if (!box) continue;
        box->setVisible(true);
        box->activateWindow();
        box->raise();
    }
}

QMessageBox* HLXDialog::messageBox() const {
    // The dialog keeps ownership, so the pointer must not be deleted or kept beyond the dialog's
    // life.
    return d->box.data();
}

const std::vector<HLXDialog*>& HLXDialog::liveDialogs() {
    // The list itself and not a copy: creating or destroying a dialog while looping over it
    // invalidates the iterators.
    return liveList();
}
