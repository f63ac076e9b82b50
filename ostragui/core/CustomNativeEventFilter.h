#pragma once
// Watches the position changes of the main window in the event dispatcher and, until the
// application has been brought to the foreground, keeps them from changing the stacking
// order or activating the window. GUI thread only (runs inside the dispatcher).
#include <QAbstractNativeEventFilter>
#include <QObject>

#include "ostragui/core/DrawingHelper.h"

class CustomNativeEventFilter : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit CustomNativeEventFilter(const DrawingHelper& helper);

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    DrawingHelper::WindowId knownWindowId() const { return knownId_; }

private:
    void updateWinId();
    void tryInitialize(DrawingHelper::WindowId window);

    const DrawingHelper& helper_;
    DrawingHelper::WindowId knownId_ = 0;
};
