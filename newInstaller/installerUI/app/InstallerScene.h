#pragma once
// The installer window's content: the frame (background, overlay, logo, close button) and one
// page at a time: welcome (feature lines, main button, learn-more link, language chooser),
// EULA (terms texts and links, usage-data checkbox, accept button) and installation (thank-you
// text, the pulsing caption, the turning circle, the versions line). Pages change by fading
// and sliding. Every text is a translation key. GUI thread only.
#include <string>
#include <vector>

#include "newInstaller/installerUI/toolkit/gl/OpenGLScene.h"

class Renderable;
class UIButton;
class UIEvent;
class UILabel;
class UIMultipleChoice;

enum InstallationMode { Install = 0, Upgrade = 1, Downgrade = 2, Reinstall = 3 };

class InstallerScene : public OpenGLScene {
public:
    InstallerScene(int mode, std::u16string installedVersion, std::u16string installingVersion,
                   bool improveServiceEnabled);
    ~InstallerScene() override;

    // The frame once, then the welcome page; again after a language change.
    void setupScene() override;
    Color getBackgroundColor() const override;
    virtual void configureCenterButton(UIButton* button);

    std::u16string getCenterButtonText();
    std::u16string getCenterButtonTextForInProgressState();
    void configureVersionsText(UILabel* label);

    void onEventCloseButtonPressed(UIEvent* event);
    void onShowEulaPageButtonPressed(UIEvent* event);
    void onWelcomePageLearnMoreButtonPressed(UIEvent* event);
    void onLanguageChoicePressed(Renderable* option);
    void onEventTermsButtonPressed(UIEvent* event);
    void onEventPrivacyPolicyButtonPressed(UIEvent* event);
    void onImproveServiceCheckboxPressed(UIEvent* event);
    void onEventInstallButtonPressed(UIEvent* event);

    // For tests and the window: what the current page shows.
    const std::vector<Renderable*>& getPageElements() const { return pageElements; }
    UIButton* getBigCenterButton() const { return bigCenterButton; }
    UILabel* getThankYouLabel() const { return thankYouLabel; }
    UIButton* getImproveServiceCheckbox() const { return improveServiceCheckbox; }
    bool isImproveServiceEnabled() const { return improveServiceEnabled; }

private:
    void createFrame();
    void showWelcomePage();
    void showEulaPage();
    void showInstallationPage();
    void hideCurrentPage();
    void showCurrentPage();
    void configureLanguageChoice(UIMultipleChoice* choice);
    UIButton* addLinkButton(const char16_t* key, Vec2 size, Vec2 position, int points, bool bold);

    int mode;
    std::u16string installedVersion;
    std::u16string installingVersion;
    bool improveServiceEnabled;
    bool frameCreated = false;
    std::vector<Renderable*> pageElements;
    UIButton* bigCenterButton = nullptr;
    UILabel* thankYouLabel = nullptr;
    UIButton* improveServiceCheckbox = nullptr;
};
