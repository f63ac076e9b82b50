/*
 * Shows the counters of a shared Progress object. A timer set up in OnInitDialog polls it through
 * Refresh, which compares the values with those last shown and touches the widgets only on a
 * change. Create also calls Refresh itself, so the first state does not wait for a tick.
 */
#include "brx_diagnostics/jvdiag/dialogs/DialogProgress.h"

#include <QLabel>
#include <cstdio>

#include "brx_diagnostics/jvdiag/dialogs/PageTemplates.h"
#include "brx_diagnostics/jvdiag/resources/Settings.h"

namespace jvdiag {

bool DialogProgress::Create(QWidget* parent) {
    const bool created = CreateModeless(pageTemplate(kProgressPage), parent);
    if (QWidget* count = ItemWidget(1013)) count->setFont(font12_);
    Refresh();
    return created;
}

bool DialogProgress::OnInitDialog() {
    BrxResLib::Settings& settings = BrxResLib::Settings::Instance();
    attachText(banner_, 1021, font24_, settings.GetString("ProgressBanner"));
    attachText(wait_, 1003, font12_, settings.GetString("Wait"));
    Attach(bar_, 1009);
    bar_.setColour(colour2_);
    bar_.setRange(0, 1000);
    attachText(status_, 1005, font12_, {});
    attachText(cancel_, 2, font12_, settings.GetString("Cancel"));
    cancel_.setAccent(colour2_);
    cancel_.setFilled(false);
    cancel_.setFocusPolicy(Qt::StrongFocus);
    DialogBase::OnInitDialog();
    // The lambda holds the bare page pointer; the timer is a member, so it ends with the page and
    // its ticks with it.
    QObject::connect(&timer_, &QTimer::timeout, [this] { OnTimer(2); });
    timer_.start(50);
    return true;
}

void DialogProgress::OnTimer(int id) {
    if (id == 2) Refresh();
}

void DialogProgress::Refresh() {
    if (!progress_) return;
    int phase = 0;
    unsigned done = 0, overall = 0;
    progress_->Get(phase, done, overall);
    if (done != shownDone_ || overall != shownOverall_) {
        char count[64];
        std::snprintf(count, sizeof count, "%zu / %zu", static_cast<std::size_t>(done), static_cast<std::size_t>(overall));
        if (auto* label = dynamic_cast<QLabel*>(ItemWidget(1013))) label->setText(QString::fromUtf8(count));
        // In thousandths, like the bar's range: 3 of 8 gives 375. The wider type keeps done * 1000
        // from wrapping, and a total of 0 gives 0 instead of a division by zero.
        bar_.setPosition(overall ? static_cast<int>(static_cast<unsigned long long>(done) * 1000 / overall) : 0);
        shownDone_ = done;
        shownOverall_ = overall;
    }
    // shownPhase_ starts at 0, so the status stays empty until another phase is reported.
    if (phase != shownPhase_) {
        status_.setText(QString::fromStdU16String(
            BrxResLib::Settings::Instance().GetString(phase == 2 ? "StatusCompress" : "StatusPrepare")));
        shownPhase_ = phase;
    }
}

}  // namespace jvdiag
