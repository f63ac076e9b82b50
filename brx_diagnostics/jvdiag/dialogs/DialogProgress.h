#pragma once
// The page shown while the tasks run: count, bar and phase, refreshed every 50 ms.
#include <QTimer>

#include "brx_diagnostics/jvdiag/dialogs/DialogBase.h"

namespace jvdiag {

class DialogProgress : public DialogBase {
public:
    explicit DialogProgress(std::shared_ptr<Progress> progress) : progress_(std::move(progress)) {}
    bool OnInitDialog() override;
    bool Create(QWidget* parent) override;
    void OnTimer(int id);
    void Refresh();

private:
    std::shared_ptr<Progress> progress_;
    unsigned shownDone_ = 0, shownOverall_ = 0;
    int shownPhase_ = 0;
    JvUI::TextBlock banner_, wait_, status_;
    JvUI::ProgressBar bar_;
    JvUI::Button cancel_;
    QTimer timer_;
};

}  // namespace jvdiag
