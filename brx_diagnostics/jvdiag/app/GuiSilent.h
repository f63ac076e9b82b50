#pragma once
// The pages of a silent run: nothing is shown and nothing asked; an error prints its
// localized text on the console.
#include "brx_diagnostics/jvdiag/app/GuiManager.h"

namespace jvdiag {

class GuiSilent : public IGuiManager {
public:
    bool Init() override { return true; }
    void Finish() override {}
    void ShowProgress() override {}
    int ShowWelcome() override { return 1; }
    int ShowFinished(const std::u16string&) override { return 2; }
    int ShowError(int kind) override;
};

}  // namespace jvdiag
