#pragma once
// The product-styled message box: a QMessageBox with the product's logo and title, filled
// through chained setters, shown modally (exec) or not (open), reporting the user's choice
// to a callback: {0, button id} when a button was chosen, then {1, 0} when the box closed.
// Dialogs exist only under the shared pointer `create` returns; a process-wide list of the
// live ones lets the GUI bring them all to the front. GUI thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMessageBox;
class HLXDialogPrivate;

class HLXDialog : public std::enable_shared_from_this<HLXDialog> {
public:
    struct Event {
        int type = 0;    // 0 a button was chosen, 1 the dialog has closed
        int button = 0;  // the chosen id (1-4) with type 0; 0 with type 1
    };
    using Callback = std::function<void(std::shared_ptr<HLXDialog>, Event&)>;

    static std::shared_ptr<HLXDialog> create();

    HLXDialog& setHeader(const std::string& header);
    HLXDialog& setMessage(const std::string& message);
    // Ids 1-4 are shown on Yes, No, Ignore and Help; an id without a label has no button.
    HLXDialog& setButtonText(int id, const std::string& label);
    HLXDialog& setDefaultButton(int id);
    // 0 question, 1 the product logo and title, 2 warning, anything else critical.
    HLXDialog& setIcon(int kind);
    // Shown without taking the focus from the active window.
    HLXDialog& setNoActivate(bool noActivate);
    HLXDialog& setCallback(Callback callback);

    // Modal: returns when the box has closed, after the callback ran.
    void exec();
    // Non-blocking: the dialog keeps itself alive until its box finishes. Always true.
    bool open();
    void close();

    // Shows, activates and raises every live dialog, in creation order.
    static void ensureDialogsAtTop();

    // The box itself (for the window layer and tests).
    QMessageBox* messageBox() const;
    // The live dialogs in creation order.
    static const std::vector<HLXDialog*>& liveDialogs();

private:
    HLXDialog();
    ~HLXDialog();
    HLXDialog(const HLXDialog&) = delete;
    HLXDialog& operator=(const HLXDialog&) = delete;
    friend struct HLXDialogDeleter;

    HLXDialogPrivate* d;
};
