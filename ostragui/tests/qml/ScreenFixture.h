#pragma once
// The program's window with its screens under Xvfb, as the screen tests drive it: the QML
// types the start-up registers, the real list models filled from small tables, a recorder
// standing in for the controller (every root signal by name, in order), the translator, and
// probes on what a person sees (texts, colours inside an item, screenshots kept). GUI thread.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <vector>

#include "ostragui/i18n/VelmoraTranslator.h"
#include "ostragui/models/ApplicationsListModel.h"
#include "ostragui/models/SiteListModel.h"
#include "ostragui/models/VpnProtocolsListModel.h"
#include "ostragui/tests/qml/ScreenTypes.h"
#include "ostragui/tests/support/QmlWindowHarness.h"
#include "ostragui/testsupport/QuickScene.h"


// Readable QString output in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << "{";
    for (const QString& text : texts) *out << " \"" << text.toStdString() << "\"";
    *out << " }";
}

namespace jvqmltest {

// Records every signal of the window's root, as the controller's slots of the same names
// would receive them: "name(arg, arg)" in the order raised.
class ControllerRecorder : public QObject {
    Q_OBJECT
public:
    explicit ControllerRecorder(QObject* root);
    QStringList calls;
    int count(const QString& name) const;
    // The recorded calls of that signal ("name(...)").
    QStringList of(const QString& name) const;
    // Called with the code when the window raises newLanguageSelected.
    std::function<void(const QString&)> onLanguageSelected;

private slots:
    void raised();

private:
    QObject* root_;
    std::map<int, std::unique_ptr<QSignalSpy>> spies_;
};

// Takes the links the window opens (QDesktopServices handlers for http, https, mailto and
// file) instead of the desktop's browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder();
    ~UrlRecorder() override;
    QStringList opened;

public slots:
    void open(const QUrl& url);
};

using jvguitest::findUnder;

struct SiteRow {
    const char* id;
    const char* flagId;
    const char* group;
    const char* name;
    bool automatic;
};

struct AppRow {
    const char* name;
    const char* path;
    bool bypass;
    bool installed;
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Shows a page through the shell and waits until its fade-in ended.
    void showPage(int page, const QString& objectName);
    // Waits until that page is loaded and its fade-in ended.
    void waitForPage(const QString& objectName);
    QObject* page() const;
    void fillSites(const std::vector<SiteRow>& rows);
    void setRecentSites(const std::vector<SiteRow>& rows);
    void setProtocols(int count);
    static void fillApps(ApplicationsListModel& model, const std::vector<AppRow>& rows);
    // The text of the named text item ("" when absent).
    QString textOf(const QString& objectName) const;
    // Whether any pixel inside the item's rectangle is that colour (within tolerance).
    bool itemShows(const QImage& image, const QString& objectName, const QColor& colour, int tolerance = 10) const;
    QImage grabAndKeep(const QString& name) const;
    // Language switch as the controller answers newLanguageSelected.
    void useLanguage(const QString& code);

    std::unique_ptr<QmlWindow> window;
    std::unique_ptr<ControllerRecorder> recorder;
    std::unique_ptr<VelmoraTranslator> translator;
    std::unique_ptr<UrlRecorder> links;
    SiteListModel sites;
    SiteListModel recentSites;
    VpnProtocolsListModel protocols;
    ApplicationsListModel onlyBypassApps;
    ApplicationsListModel fileBrowserApps;
    ApplicationsListModel knownApps;
};

}  // namespace jvqmltest
