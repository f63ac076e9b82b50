#pragma once
// What the installer's pages ask for by number: open one of the product's web pages (or the
// feedback mail), store the usage-data choice in HKCU, restart the machine. The bindings are
// made once (registerInstallerActions) and never change. GUI thread only.
#include <functional>
#include <map>
#include <string>

// The product's registry key (HKLM), where the improve-service choice and the version live.
inline constexpr const char* kProductKey = "SOFTWARE\\Corvalt\\Velmora";

enum ActionType {
    OpenFeedbackMail = 0,
    OpenReadMore = 1,
    Reboot = 3,
    OpenTerms = 4,
    OpenPrivacyPolicy = 5,
    OpenProductHomePage = 6,
    EnableImproveService = 7,
    DisableImproveService = 8,
};

class Action {
public:
    virtual ~Action() = default;
    virtual void execute(int actionType) = 0;
};

class ActionOpenBrowserLink : public Action {
public:
    // The address of the action, empty for a number that is not a link.
    static std::u16string addressFor(int actionType);
    void execute(int actionType) override;
};

class ActionSetImproveService : public Action {
public:
    explicit ActionSetImproveService(bool enable) : enable(enable) {}
    void execute(int actionType) override;

private:
    bool enable;
};

class ActionReboot : public Action {
public:
    void execute(int actionType) override;
};

class ActionHandler {
public:
    // Replaces an earlier binding of the number; always true.
    static bool registerHandler(Action* action, int actionType);
    // An unbound number logs "Failed to find handler for action %d" and does nothing.
    static void executeAction(int actionType);

private:
    static std::map<int, Action*>& handlers();
};

// Binds 0, 1, 3, 4, 5, 6, 7 and 8 (2 stays unbound); a second call changes nothing.
void registerInstallerActions();
