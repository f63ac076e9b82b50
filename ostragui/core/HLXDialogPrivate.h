#pragma once
// The state behind an HLXDialog and the QObject that carries the box's queued `finished`
// signal back to it. GUI thread only.
#include <QMessageBox>
#include <QObject>
#include <QSharedPointer>

#include <map>
#include <memory>
#include <string>

#include "ostragui/core/HLXDialog.h"

class HLXDialogSignalHandlerObserver {
public:
    virtual void handleDialogFinished(int result) = 0;
    virtual ~HLXDialogSignalHandlerObserver() = default;
};

// Forwards the box's result to its observer. GUI thread only.
class HLXDialogSignalHandler : public QObject {
    Q_OBJECT
public:
    HLXDialogSignalHandler(HLXDialogSignalHandlerObserver* observer, QSharedPointer<QMessageBox> box);

public slots:
    void handleDialogFinished(int result);

private:
    HLXDialogSignalHandlerObserver* observer_;
    QSharedPointer<QMessageBox> box_;
};

class HLXDialogPrivate : public HLXDialogSignalHandlerObserver {
public:
    HLXDialogPrivate();
    ~HLXDialogPrivate() override;

    void buildDialog();
    void addWidthSpacer();
    void applyIcon(int kind);
    // Runs the callback for a finished box: {0, id} when `result` is a carrier, then {1, 0}.
    void report(const HLXDialog::Callback& callback, std::shared_ptr<HLXDialog> self, int result);
    void handleDialogFinished(int result) override;

    QSharedPointer<QMessageBox> box;
    std::shared_ptr<HLXDialog> self;  // only while open non-blocking
    HLXDialog::Callback callback;
    std::string header;
    std::string message;
    std::map<int, std::string> buttonTexts;
    std::map<int, int> carriers;  // standard button -> id
    int standardButtons = 0;
    int defaultButton = 1;
    bool noActivate = false;
    QSharedPointer<HLXDialogSignalHandler> signalHandler;
};
