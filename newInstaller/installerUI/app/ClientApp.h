#pragma once
// The installer window program's spine: the command line, the check for a conflicting
// product, the installation mode from the installed version against this build's, the
// usage-data choice, the window, and the two observers: "InstallationStarted" sets the
// framework's named event, "ExitProcess" ends the loop with its code. GUI thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class OpenGLWindowInstaller;

class ClientApp {
public:
    // Made on first use; registers the observers and the actions.
    static ClientApp& instance();
    ~ClientApp();

    // False (exit 1) for a conflicting product, a command line without "-installer" or a
    // window that could not be made.
    bool Init(const std::u16string& commandLine);
    bool initForInstallerUI();
    std::u16string getInstalledVersion();
    static std::u16string getInstallingVersion();
    bool isImproveServiceEnabled();
    static int getInstallationMode(const std::u16string& installed, const std::u16string& installing);
    // Takes the window and its GL context down while the Qt application still lives.
    void shutdown();
    bool isInstallerMode() const { return installerMode; }
    OpenGLWindowInstaller* getWindow() const { return window.get(); }

    // How "ExitProcess" ends the program (QCoreApplication::exit unless replaced).
    using QuitFunction = std::function<void(int code)>;
    void setQuitFunction(QuitFunction quit);

private:
    ClientApp();
    void onQuitAppNotification(int code);

    std::u16string commandLine;
    std::unique_ptr<OpenGLWindowInstaller> window;
    bool installerMode = false;
    QuitFunction quit;
};

// The text cut at every "."; empty pieces are kept.
std::vector<std::u16string> splitVersion(const std::u16string& text);
// The product of the first conflicting-product row whose service exists, else empty.
std::u16string serviceRegistered();
// The window's icon from the program's icon resource 499; false with a warning without one.
bool setAppWindowIcon(OpenGLWindowInstaller* window);
// "true" in any case or "1" opt in; anything else (also empty) stays out.
bool improveServiceTextOptsIn(const std::u16string& text);
