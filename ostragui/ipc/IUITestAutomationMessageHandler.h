#pragma once
// Answers a test-automation message with a text. The implementer says which thread may call it.
#include <QString>

class IUITestAutomationMessageHandler {
public:
    virtual QString onTestAutomationMessage(const QString& message) = 0;

protected:
    ~IUITestAutomationMessageHandler() = default;
};
