/*
 * Builds the installer's screens from toolkit elements and turns their clicks into page changes,
 * numbered actions and notifications. Each page method first sends the old page away through
 * hideCurrentPage, adds its new elements, lists them in pageElements and ends with
 * showCurrentPage, which fades in what is listed. The welcome page leads to the EULA page, whose
 * accept button leads to the installation page and posts InstallationStarted. Choosing another
 * language rebuilds the welcome page, since a text is looked up once, when its element is made.
 * registerInstallerActions must have run before the links and the usage choice take effect.
 */
#include "newInstaller/installerUI/app/InstallerScene.h"

#include <utility>

#include "common/logging/HLXLogLine.h"
#include "newInstaller/installerUI/VelmoraTranslator.h"
#include "newInstaller/installerUI/app/InstallerActions.h"
#include "newInstaller/installerUI/toolkit/Animation.h"
#include "newInstaller/installerUI/toolkit/NotificationCenter.h"
#include "newInstaller/installerUI/toolkit/Renderable.h"
#include "newInstaller/installerUI/toolkit/widgets/UIButton.h"
#include "newInstaller/installerUI/toolkit/widgets/UILabel.h"
#include "newInstaller/installerUI/toolkit/widgets/UIMultipleChoice.h"
#include "platform/Text.h"

namespace {

constexpr Color kBackgroundBlue{0, 0.2f, 0.6f, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kHoverGrey{0.8f, 0.8f, 0.8f, 0.6f};
constexpr Color kUsageHoverGrey{0.8f, 0.8f, 0.8f, 0.8f};
constexpr Color kAccentBlue{0, 108 / 255.0f, 217 / 255.0f, 1};
constexpr Color kLightAccentBlue{102 / 255.0f, 166 / 255.0f, 232 / 255.0f, 1};
constexpr Color kTransparent{0, 0, 0, 0};

// The index is the row on the welcome page, top to bottom. showWelcomePage walks this table and
// kFeatureDrift together with a fixed count of 7, so a new line needs an entry in both and a new
// count.
constexpr const char16_t* kFeatureKeys[] = {
    u"desktop_installer_intro_screen_save_bandwidth",         u"desktop_installer_intro_screen_surf_faster",
    u"desktop_installer_intro_screen_encrypted_connection",   u"desktop_installer_intro_screen_access_blocked_content",
    u"desktop_installer_intro_screen_block_tracking",         u"desktop_installer_intro_screen_public_wifi_security",
    u"desktop_installer_intro_screen_hide_your_ip",
};
// How far each line drifts sideways in 15 seconds, negative to the left.
constexpr float kFeatureDrift[] = {-40, 70, -50, 60, -20, -30, -70};

// Looks the key up in the language that is current at the moment of the call. An element keeps the
// text it was given, so a later language change does not reach it.
std::u16string tr(const char16_t* key, const char16_t* a1 = nullptr, const char16_t* a2 = nullptr) {
    return VelmoraTranslator::getInstance().translate(key, a1, a2);
}

// Accepts a null event, so the handlers can also be called without one. The window starts no drag
// for a left press that comes back marked as handled.
void handled(UIEvent* event) {
    if (event) event->handled = true;
}

void logHandler(const char* tag) { HLXLogLine(JV::LogLevel::Info, tag) << ""; }

// The mode's texts; another value logs under `tag` and counts as Install.
int knownMode(int mode, const char* tag) {
    // The result is always 0 to 3, so callers can index their four-entry key tables with it. A
    // mode of 4, for example, is logged and becomes 0.
    if (mode >= Install && mode <= Reinstall) return mode;
    HLXLogLine(JV::LogLevel::Error, tag) << "Unknown installation mode: " << mode;
    return Install;
}

// Only builds the animation. The caller may still add a move or a successor to it and must hand it
// to addAnimation itself. Note the order here: duration first, then delay, both in seconds.
Animation* fade(Renderable* element, float duration, float delay, float alpha) {
    return (new Animation(duration, delay, element))->animateAlpha(alpha, false);
}

}  // namespace

InstallerScene::InstallerScene(int mode, std::u16string installedVersion, std::u16string installingVersion,
                               bool improveServiceEnabled)
    : mode(mode), installedVersion(std::move(installedVersion)), installingVersion(std::move(installingVersion)),
      improveServiceEnabled(improveServiceEnabled) {
    // The strings are read through this-> because the parameters of the same name have already
    // been moved from.
    HLXLogLine(JV::LogLevel::Info, "InstallerScene::InstallerScene")
        << "mode: " << mode << ", installed: " << plat::toUtf8(this->installedVersion)
        << ", installing: " << plat::toUtf8(this->installingVersion);
}

InstallerScene::~InstallerScene() = default;

Color InstallerScene::getBackgroundColor() const { return {0, 0, 0, 0.7f}; }

void InstallerScene::setupScene() {
    // The frame carries no text: a language change keeps it instead of stacking a copy.
    if (!frameCreated) createFrame();
    frameCreated = true;
    showWelcomePage();
}

void InstallerScene::createFrame() {
    const Vec2 view = getViewSize();
    auto* background = new Renderable;
    background->setSize(view)->setPosition({0, 0})->setColor(kBackgroundBlue);
    // A disabled element does not count as a target in COpenGLWindow::mousePressEvent, so a press
    // on the bare background can drag the window. The overlay is disabled for the same reason;
    // without that, it would block dragging over the whole view.
    background->setDisabled(true);
    addSubview(background);

    auto* overlay = new Renderable;
    overlay->setSize(view)->setPosition({0, 0})->setTexture(u"bg_overlay.png");
    overlay->setDisabled(true);
    addSubview(overlay);

    auto* logo = new Renderable;
    logo->setSize({294, 30})->setPosition({view.x / 2 - 147, 24})->setTexture(u"logo.png");
    addSubview(logo);

    auto* close = new UIButton;
    close->setSize({26, 26});
    // 46 is the button's width of 26 plus a margin of 20, which matches the distance from the top.
    close->setPosition({view.x - 46, 20});
    close->setColor(kTransparent);
    close->setTextureForState(u"close.png", UIButton::Normal);
    close->setTextureForState(u"closePressed.png", UIButton::Pressed);
    close->setTextureForState(u"closePressed.png", UIButton::Hover);
    close->setOnClick([this](UIEvent* event, UIEventHandler*) { onEventCloseButtonPressed(event); });
    // 27 is what toolkitKeyCode returns for Escape.
    close->setKeyCode(27);
    addSubview(close);
}

// Makes the seven feature lines, each with its own endless animation loop, then the three
// controls. The elements are appended to pageElements, which relies on hideCurrentPage having
// emptied it. On the very first call there is nothing to hide.
void InstallerScene::showWelcomePage() {
    hideCurrentPage();
    const Vec2 view = getViewSize();
    // Five sixths of the view, centred below: a view 960 wide gives lines of 800 that begin at x =
    // 80.
    const float lineWidth = view.x * 5 / 6;
    for (int i = 0; i < 7; ++i) {
        const float dx = kFeatureDrift[i];
        const Vec2 final{view.x / 2 - lineWidth / 2, 50 + 45.0f * float(i + 1)};
        // The start lies back by the distance the drift covers in 0.6 seconds, so the line fades
        // in at the speed it then keeps. With a drift of -40 it starts 1.6 to the right of its
        // final place.
        const Vec2 start{final.x - dx * 0.6f / 15, final.y};
        auto* line = new UILabel;
        line->setSize({lineWidth, 45});
        line->setPosition(start);
        line->setText(tr(kFeatureKeys[i]));
        line->setTextColor(1, 1, 1, 1);
        line->setAlpha(0);
        line->setAlignment(2, 1);
        line->setMultiline(false);
        // Odd rows are larger and bold, so the two sizes alternate down the page.
        if (i % 2) line->setFont(22, true, false, false, false, "");
        else line->setFont(16, false, false, false, false, "");
        // The loop has four steps: appear in 0.6 seconds, drift for 15, leave in 0.6 and return to
        // the start in 0.3. The delay of the first step staggers the rows, from 0.5 seconds for
        // the first to 3.5 for the last.
        Animation* appear = (new Animation(0.6f, 0.5f + 0.5f * float(i), line))->animatePosition(final);
        appear->animateAlpha(1, false);
        Animation* drift = (new Animation(15, 0, line))->animatePosition({final.x + dx, final.y});
        Animation* leave = (new Animation(0.6f, 0, line))->animateAlpha(0, false);
        // The line covers the remaining 0.4 of its drift in 0.6 seconds, so it speeds up while it
        // fades out.
        leave->animatePosition({final.x + 1.4f * dx, final.y});
        // The jump back goes unseen, because the step before it has brought alpha down to 0.
        Animation* back = (new Animation(0.3f, 0, line))->animatePosition(start);
        appear->setNext(drift);
        drift->setNext(leave);
        leave->setNext(back);
        back->setNext(appear);
        // Only the first step is added; the others are reached through setNext.
        line->addAnimation(appear);
        addSubview(line);
        pageElements.push_back(line);
    }

    auto* mainButton = new UIButton;
    mainButton->setSize({280, 56});
    mainButton->setPosition({view.x / 2 - 140, 466});
    mainButton->setColor(kTransparent);
    mainButton->setFont(14, true, false, false, false, "");
    mainButton->setTextureForState(u"button_mag.png", UIButton::Normal);
    mainButton->setTextureForState(u"button_mag_pressed.png", UIButton::Hover);
    mainButton->setTitleForState(getCenterButtonText(), kWhite, UIButton::Normal);
    mainButton->setTitleForState(getCenterButtonText(), kHoverGrey, UIButton::Hover);
    mainButton->setLabelPosition({0, -2});
    // The caption names the installation itself, but the click only leads to the EULA page.
    // Installing starts from the accept button there.
    mainButton->setOnClick([this](UIEvent* event, UIEventHandler*) { onShowEulaPageButtonPressed(event); });
    addSubview(mainButton);

    auto* learnMore = new UIButton;
    learnMore->setSize({200, 40});
    learnMore->setPosition({view.x - 216, view.y - 56});
    learnMore->setColor(kTransparent);
    learnMore->setFont(14, false, false, true, false, "");
    learnMore->setTitleForState(tr(u"learn_more"), kWhite, UIButton::Normal);
    learnMore->setTitleForState(tr(u"learn_more"), kHoverGrey, UIButton::Hover);
    learnMore->setOnClick([this](UIEvent* event, UIEventHandler*) { onWelcomePageLearnMoreButtonPressed(event); });
    addSubview(learnMore);

    auto* chooser = new UIMultipleChoice(this);
    configureLanguageChoice(chooser);
    addSubview(chooser);

    // The position in the list decides both the delay and the side to which an element leaves.
    // With seven lines before them, the chooser at index 8 leaves to the left and the learn-more
    // link at 9 to the right, each towards the side it stands on.
    pageElements.push_back(mainButton);
    pageElements.push_back(chooser);
    pageElements.push_back(learnMore);
    showCurrentPage();
}

// Fills the chooser with one label per language, showing the names from the translator's list.
// Collapsed it is as high as one option, 40; expanded it starts at y = 5 and ends 5 above the
// bottom of the view.
void InstallerScene::configureLanguageChoice(UIMultipleChoice* choice) {
    const Vec2 view = getViewSize();
    choice->setPosition({10, 5});
    choice->setSize({view.x / 4, 40});
    choice->setExpandedHeight(view.y - 10);
    choice->setCollapsedHeight(40);
    choice->setColor(kTransparent);
    VelmoraTranslator& translator = VelmoraTranslator::getInstance();
    const auto& names = translator.getLanguageList();
    // The current language goes first and is skipped in the loop below, so it appears once. The
    // others keep the translator's order.
    std::vector<std::u16string> codes{translator.getCurrentLanguage()};
    for (const std::u16string& code : VelmoraTranslator::supportedLanguages())
        if (code != codes.front()) codes.push_back(code);
    for (const std::u16string& code : codes) {
        auto* option = new UILabel;
        const auto name = names.find(code);
        // A supported code without a display name still gets its option, with an empty text.
        option->setText(name == names.end() ? std::u16string() : name->second);
        option->setTextColor(1, 1, 1, 1);
        option->setSize({view.x / 4, 40});
        option->setFont(12, true, false, false, false, "");
        option->setAlignment(0, 0);
        option->setMultiline(false);
        choice->addOption(option);
    }
    // Captures nothing, since the colour depends only on the label and the hover state passed in.
    choice->setOnOptionHighlighted([](UIMultipleChoice*, Renderable* option, bool hovered) {
        auto* label = dynamic_cast<UILabel*>(option);
        if (!label) return;
        const Color color = hovered ? kAccentBlue : kWhite;
        label->setTextColor(color.r, color.g, color.b, color.a);
    });
    choice->setOnSelectionChanged([this](Renderable* option) { onLanguageChoicePressed(option); });
}

// An option carries only its visible text, so the language is found again by comparing display
// names. The first match wins, which requires the names in the list to differ from each other.
void InstallerScene::onLanguageChoicePressed(Renderable* option) {
    logHandler("InstallerScene::onLanguageChoicePressed");
    auto* label = dynamic_cast<UILabel*>(option);
    if (!label) return;
    const std::u16string name = label->getText();
    VelmoraTranslator& translator = VelmoraTranslator::getInstance();
    std::u16string code;
    for (const auto& [languageCode, displayName] : translator.getLanguageList())
        if (displayName == name) {
            code = languageCode;
            break;
        }
    // Picking the language already in use leaves the page as it is.
    if (code == translator.getCurrentLanguage()) return;
    HLXLogLine(JV::LogLevel::Info, "InstallerScene::onLanguageChoicePressed")
        << "Language changed to:" << plat::toUtf8(code);
    translator.storeLanguage(code);
    // Must come before setupScene, because tr reads the current language while the new page is
    // being built.
    translator.setCurrentLanguage(code);
    setupScene();
}

// Starts the old page's departure and returns at once, so old and new elements are on screen
// together for a while. Each element begins 0.05 seconds after the one before it: of the nine on
// the EULA page the last starts at 0.4 seconds and is gone at 0.75.
void InstallerScene::hideCurrentPage() {
    for (std::size_t i = 0; i < pageElements.size(); ++i) {
        Renderable* element = pageElements[i];
        Animation* leave = fade(element, 0.35f, 0.05f * float(i), 0);
        // The big centre button fades on the spot. Other elements also slide 700 sideways, even
        // indexes to the left and odd ones to the right.
        if (element != bigCenterButton) {
            const Vec2 at = element->getPosition();
            leave->animatePosition({at.x + (i % 2 ? 700.0f : -700.0f), at.y});
        }
        // The animation takes the element out of the scene when it ends, so nothing else here has
        // to remove it.
        leave->setRemoveTargetWhenDone(true);
        element->addAnimation(leave);
    }
    // The departing elements are dropped from the list now, although they are still fading, so
    // that showCurrentPage works on the new page alone.
    pageElements.clear();
}

// Call it once pageElements is complete, since an element missing from the list gets no fade.
// Starts are 0.07 seconds apart: with nine elements the last begins at 0.63 seconds and is fully
// visible at 0.98.
void InstallerScene::showCurrentPage() {
    for (std::size_t i = 0; i < pageElements.size(); ++i) {
        pageElements[i]->setAlpha(0);
        pageElements[i]->addAnimation(fade(pageElements[i], 0.35f, 0.07f + 0.07f * float(i), 1));
    }
}

// Despite its name it does not add the button to the scene. The caller sets the hover title and
// the click handler and calls addSubview.
UIButton* InstallerScene::addLinkButton(const char16_t* key, Vec2 size, Vec2 position, int points, bool bold) {
    auto* button = new UIButton;
    button->setSize(size);
    button->setPosition(position);
    button->setColor(kTransparent);
    button->setFont(points, bold, false, false, false, "");
    button->setTitleForState(tr(key), kWhite, UIButton::Normal);
    return button;
}

void InstallerScene::showEulaPage() {
    hideCurrentPage();
    const Vec2 view = getViewSize();

    // Unlike addLinkButton, this helper adds the label to the scene itself.
    auto label = [this](const char16_t* key, Vec2 size, Vec2 position, int points, bool bold, bool multiline) {
        auto* text = new UILabel;
        text->setSize(size);
        text->setPosition(position);
        text->setText(tr(key));
        text->setTextColor(1, 1, 1, 1);
        text->setFont(points, bold, false, false, false, "");
        text->setAlignment(2, 1);
        text->setMultiline(multiline);
        addSubview(text);
        return text;
    };
    UILabel* header = label(u"desktop_installer_eula_header", {view.x - 200, 30}, {100, 104}, 16, true, false);
    UILabel* text1 = label(u"desktop_installer_eula_text1", {800, 80}, {view.x / 2 - 400, 160}, 11, false, true);
    UILabel* text2 = label(u"desktop_installer_eula_text2", {800, 80}, {view.x / 2 - 400, 240}, 11, false, true);
    UILabel* text3 = label(u"desktop_installer_eula_text3", {800, 80}, {view.x / 2 - 400, 320}, 11, false, true);

    // The two links mirror each other around the centre: this one ends 8 to the left of it (-338 +
    // 330) and the privacy link begins 8 to the right.
    UIButton* terms = addLinkButton(u"desktop_installer_button_tos", {330, 30}, {view.x / 2 - 338, 372}, 11, true);
    terms->setFont(11, true, false, true, false, "");
    terms->setTitleForState(tr(u"desktop_installer_button_tos"), kHoverGrey, UIButton::Hover);
    terms->setOnClick([this](UIEvent* event, UIEventHandler*) { onEventTermsButtonPressed(event); });
    addSubview(terms);

    UIButton* privacy =
        addLinkButton(u"desktop_installer_button_privacy_policy", {330, 30}, {view.x / 2 + 8, 372}, 11, true);
    privacy->setFont(11, true, false, true, false, "");
    privacy->setTitleForState(tr(u"desktop_installer_button_privacy_policy"), kHoverGrey, UIButton::Hover);
    privacy->setOnClick([this](UIEvent* event, UIEventHandler*) { onEventPrivacyPolicyButtonPressed(event); });
    addSubview(privacy);

    UIButton* usage = addLinkButton(u"settings_usagedata_text", {view.x - 16, 30}, {8, 418}, 11, false);
    usage->setTitleForState(tr(u"settings_usagedata_text"), kUsageHoverGrey, UIButton::Hover);
    // The caption shares the checkbox's handler, so a click on the text toggles the box as well.
    usage->setOnClick([this](UIEvent* event, UIEventHandler*) { onImproveServiceCheckboxPressed(event); });
    addSubview(usage);

    // Half the caption's drawn width, measured after the font and title are set because it depends
    // on both. It stays 0 if the button has no label.
    int textWidth = 0;
    if (UILabel* title = usage->getLabel()) {
        const TextRect extent = title->getTextRect();
        textWidth = (extent.right - extent.left) / 2;
    }
    auto* checkbox = new UIButton;
    checkbox->setSize({20, 20});
    // Puts the box to the left of the centred caption. For a caption 300 wide, textWidth is 150
    // and the box begins 194 left of the centre; being 20 wide, it ends 24 before the text.
    checkbox->setPosition({view.x / 2 - float(textWidth) - 44, 424});
    checkbox->setColor(kTransparent);
    checkbox->setTextureForState(improveServiceEnabled ? u"checkbox_selected.png" : u"checkbox_unselected.png",
                                 UIButton::Normal);
    checkbox->setOnClick([this](UIEvent* event, UIEventHandler*) { onImproveServiceCheckboxPressed(event); });
    addSubview(checkbox);
    // Kept so that the toggle handler can swap the picture, whichever of the two buttons was
    // clicked.
    improveServiceCheckbox = checkbox;

    auto* accept = new UIButton;
    accept->setSize({218, 44});
    accept->setPosition({view.x / 2 - 109, 476});
    accept->setColor(kTransparent);
    accept->setFont(11, true, false, false, false, "");
    accept->setTextureForState(u"button_mag.png", UIButton::Normal);
    accept->setTextureForState(u"button_mag_pressed.png", UIButton::Hover);
    accept->setTitleForState(tr(u"desktop_installer_button_privacy_accept"), kWhite, UIButton::Normal);
    accept->setTitleForState(tr(u"desktop_installer_button_privacy_accept"), kHoverGrey, UIButton::Hover);
    accept->setLabelPosition({0, -2});
    accept->setOnClick([this](UIEvent* event, UIEventHandler*) { onEventInstallButtonPressed(event); });
    addSubview(accept);

    pageElements = {header, text1, text2, text3, terms, privacy, accept, checkbox, usage};
    showCurrentPage();
}

// Flips the choice, then shows and stores it right away, without waiting for the accept button. If
// the user never toggles it, no store action is run from here.
void InstallerScene::onImproveServiceCheckboxPressed(UIEvent* event) {
    logHandler("InstallerScene::onImproveServiceCheckboxPressed");
    improveServiceEnabled = !improveServiceEnabled;
    if (!improveServiceCheckbox) return;
    improveServiceCheckbox->setTextureForState(
        improveServiceEnabled ? u"checkbox_selected.png" : u"checkbox_unselected.png", UIButton::Normal);
    ActionHandler::executeAction(improveServiceEnabled ? EnableImproveService : DisableImproveService);
    handled(event);
}

void InstallerScene::onEventInstallButtonPressed(UIEvent* event) {
    logHandler("InstallerScene::onEventInstallButtonPressed");
    // The page comes before the notification, so a receiver finds the thank-you label and the
    // centre button already made. Both are null until then.
    showInstallationPage();
    NotificationCenter::getInstance().postNotification("InstallationStarted");
    handled(event);
}

// Reuses the centre button's general setup and then turns it into a mere progress display. The
// circle and the versions line are left out of pageElements, so they take no part in the page
// fades.
void InstallerScene::showInstallationPage() {
    hideCurrentPage();
    const Vec2 view = getViewSize();

    thankYouLabel = new UILabel;
    thankYouLabel->setSize({view.x - 40, 60});
    thankYouLabel->setPosition({view.x / 2 - (view.x - 40) / 2, 456});
    thankYouLabel->setText(tr(u"desktop_installer_upgrading_thank_message"));
    thankYouLabel->setTextColor(1, 1, 1, 1);
    thankYouLabel->setFontSize(12);
    thankYouLabel->setAlignment(2, 1);
    thankYouLabel->setMultiline(true);
    addSubview(thankYouLabel);

    bigCenterButton = new UIButton;
    // Has to run before the lines below, which replace the font, titles and click handler it sets.
    configureCenterButton(bigCenterButton);
    bigCenterButton->setFont(14, false, true, false, false, "");
    const std::u16string inProgress = getCenterButtonTextForInProgressState();
    bigCenterButton->setTitleForState(inProgress, kAccentBlue, UIButton::Normal);
    bigCenterButton->setTitleForState(inProgress, kLightAccentBlue, UIButton::Hover);
    // Removes the install handler, so that neither a click nor the Enter key assigned in
    // configureCenterButton starts the installation a second time.
    bigCenterButton->setOnClick(nullptr);
    // The pulse is put on the title alone, so the button's picture stays steady. The text reaches
    // full brightness after 0.6 seconds, holds it for 1.5 and sinks to 0.1 within another 0.8;
    // then the two steps repeat.
    if (UILabel* title = bigCenterButton->getLabel()) {
        title->setAlpha(0);
        Animation* brighten = fade(title, 0.6f, 0, 1);
        Animation* dim = fade(title, 0.8f, 1.5f, 0.1f);
        brighten->setNext(dim);
        dim->setNext(brighten);
        title->addAnimation(brighten);
    }
    addSubview(bigCenterButton);

    auto* circle = new Renderable;
    circle->setTexture(u"circle_animation.png");
    circle->setSize({260, 260})->setPosition({view.x / 2 - 130, view.y / 2 - 130});
    addSubview(circle);
    circle->addAnimation((new Animation(1, 0, circle))->animateAlpha(1, false)->spin());

    auto* versions = new UILabel;
    configureVersionsText(versions);
    addSubview(versions);

    pageElements = {thankYouLabel, bigCenterButton};
    showCurrentPage();
}

// Sets up the button as a working install button in the middle of the view, with the offsets being
// half its size. A derived scene can override this.
void InstallerScene::configureCenterButton(UIButton* button) {
    const Vec2 view = getViewSize();
    button->setSize({292, 273});
    button->setPosition({view.x / 2 - 146, view.y / 2 - 136.5f});
    button->setColor(kTransparent);
    button->setTextureForState(u"bigCenterButton.png", UIButton::Normal);
    button->setFont(20, true, false, false, false, "");
    button->setTitleForState(getCenterButtonText(), kAccentBlue, UIButton::Normal);
    button->setTitleForState(getCenterButtonText(), kLightAccentBlue, UIButton::Hover);
    button->setOnClick([this](UIEvent* event, UIEventHandler*) { onEventInstallButtonPressed(event); });
    // 13 is what toolkitKeyCode returns for both Return and the keypad's Enter.
    button->setKeyCode(13);
}

std::u16string InstallerScene::getCenterButtonText() {
    // Ordered by the values of InstallationMode. A new mode needs an entry here, one in the
    // in-progress table and a wider range in knownMode.
    static constexpr const char16_t* keys[] = {
        u"desktop_installer_big_button_text_install", u"desktop_installer_big_button_text_upgrade",
        u"desktop_installer_big_button_text_downgrade", u"desktop_installer_big_button_text_reinstall"};
    return tr(keys[knownMode(mode, "InstallerScene::getCenterButtonText")]);
}

std::u16string InstallerScene::getCenterButtonTextForInProgressState() {
    static constexpr const char16_t* keys[] = {
        u"desktop_installer_big_button_text_installing", u"desktop_installer_big_button_text_upgrading",
        u"desktop_installer_big_button_text_downgrading", u"desktop_installer_big_button_text_reinstalling"};
    return tr(keys[knownMode(mode, "InstallerScene::getCenterButtonTextForInProgressState")]);
}

// Passes the versions the mode's sentence needs: installed first and installing second for an
// upgrade or downgrade, the installed one alone for a reinstall, the installing one alone for a
// first install.
void InstallerScene::configureVersionsText(UILabel* label) {
    const Vec2 view = getViewSize();
    std::u16string text;
    switch (knownMode(mode, "InstallerScene::configureVersionsText")) {
    case Upgrade:
        text = tr(u"desktop_installer_type_upgrading", installedVersion.c_str(), installingVersion.c_str());
        break;
    case Downgrade:
        text = tr(u"desktop_installer_type_downgrading", installedVersion.c_str(), installingVersion.c_str());
        break;
    case Reinstall:
        text = tr(u"desktop_installer_type_reinstalling", installedVersion.c_str());
        break;
    // Only Install gets here, as knownMode has already replaced unknown values with it.
    default:
        text = tr(u"desktop_installer_type_installing", installingVersion.c_str());
    }
    label->setText(text);
    label->setSize({view.x - 40, 60});
    label->setPosition({20, 46});
    label->setTextColor(1, 1, 1, 1);
    label->setFontSize(12);
    label->setAlignment(2, 1);
    label->setMultiline(false);
}

// Does not close anything itself: it posts the same notification, with the same argument 1, as
// OpenGLWindowInstaller::OnClose, so both ways out end alike.
void InstallerScene::onEventCloseButtonPressed(UIEvent* event) {
    logHandler("InstallerScene::onEventCloseButtonPressed");
    NotificationCenter::getInstance().postNotification("ExitProcess", 1);
    handled(event);
}

void InstallerScene::onShowEulaPageButtonPressed(UIEvent* event) {
    logHandler("InstallerScene::onShowEulaPageButtonPressed");
    showEulaPage();
    handled(event);
}

void InstallerScene::onWelcomePageLearnMoreButtonPressed(UIEvent* event) {
    logHandler("InstallerScene::onWelcomePageLearnMoreButtonPressed");
    // Actions are run by number through the shared handler table. If the number is not bound, the
    // click is logged and has no other effect.
    ActionHandler::executeAction(OpenReadMore);
    handled(event);
}

void InstallerScene::onEventTermsButtonPressed(UIEvent* event) {
    logHandler("InstallerScene::onEventTermsButtonPressed");
    ActionHandler::executeAction(OpenTerms);
    handled(event);
}

void InstallerScene::onEventPrivacyPolicyButtonPressed(UIEvent* event) {
    logHandler("InstallerScene::onEventPrivacyPolicyButtonPressed");
    ActionHandler::executeAction(OpenPrivacyPolicy);
    handled(event);
}
