#pragma once
// What a run shows: the welcome, progress, result and error pages. The windowed manager
// (the dialogs) and the silent one both implement it. The shared progress record is what the
// run writes and the progress page reads.
#include <memory>
#include <mutex>
#include <string>

namespace jvdiag {

class Progress {
public:
    // phase: 0 before the first report, 1 while tasks run, 2 while compressing.
    void Set(int phase, unsigned done, unsigned overall) {
        std::lock_guard<std::mutex> lock(mutex_);
        phase_ = phase;
        done_ = done;
        overall_ = overall;
    }
    void Get(int& phase, unsigned& done, unsigned& overall) {
        std::lock_guard<std::mutex> lock(mutex_);
        phase = phase_;
        done = done_;
        overall = overall_;
    }

private:
    std::mutex mutex_;
    int phase_ = 0;
    unsigned done_ = 0;
    unsigned overall_ = 0;
};

// The kinds of error page.
enum ErrorKind { kErrorGeneric = 0, kErrorPrivileges = 1 };

class IGuiManager {
public:
    virtual ~IGuiManager() = default;
    virtual bool Init() = 0;
    virtual void Finish() = 0;
    virtual void ShowProgress() = 0;
    // 1: start; anything else: the user did not confirm.
    virtual int ShowWelcome() = 0;
    // The bare file name or a full path.
    virtual int ShowFinished(const std::u16string& result) = 0;
    virtual int ShowError(int kind) = 0;
};

// The windowed manager, from the dialogs' library; null when the program has none.
using GuiManagerFactory = std::unique_ptr<IGuiManager> (*)(std::shared_ptr<Progress> progress, void* stopEvent,
                                                           const std::u16string& colors);
void setGuiManagerFactory(GuiManagerFactory factory);
GuiManagerFactory guiManagerFactory();

}  // namespace jvdiag
