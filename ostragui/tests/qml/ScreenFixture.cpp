/*
 * Drives the QML window for the screen tests and observes what comes out of it. SetUp builds the
 * window and attaches the recorder; the helpers fill the fixture's list models and hand them to
 * the window as object pointers. A root signal runs through its spy into raised(), which writes it
 * as text to calls and, for a language choice, goes back into useLanguage(). The URL handlers, the
 * installed translator and the current language are shared by the whole process, so each test has
 * to give them back in TearDown.
 */
#include "ostragui/tests/qml/ScreenFixture.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QTest>
#include <QUrl>

#include "ostragui/i18n/VelmoraTranslator.h"
#include "ostragui/models/SiteInfo.h"
#include "ostragui/testsupport/GuiTestSupport.h"

namespace jvqmltest {

ControllerRecorder::ControllerRecorder(QObject* root) : root_(root) {
    // The spies are keyed by absolute method index, the same numbering senderSignalIndex() reports
    // in raised(), so the two can be matched directly.
    const QMetaObject* meta = root->metaObject();
    // Only what the window itself declares: the Qt Quick window's own signals are no contract.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal) continue;
        // Property change notifications are not part of what the controller receives.
        if (method.name().endsWith("Changed") && method.parameterCount() == 0 &&
            meta->indexOfProperty(method.name().left(method.name().size() - 7).constData()) >= 0)
            continue;
        // The "2" is the prefix the SIGNAL() macro puts before a signature; QSignalSpy expects it.
        const QByteArray signature = QByteArray("2") + method.methodSignature();
        // The spy first: direct connections run in the order made, so its arguments are there
        // when raised() looks.
        spies_[i] = std::make_unique<QSignalSpy>(root, signature.constData());
        // One slot without parameters can be connected to signals of any signature; the arguments
        // are read from the spy instead.
        QObject::connect(root, method, this, metaObject()->method(metaObject()->indexOfSlot("raised()")));
    }
}

void ControllerRecorder::raised() {
    // Valid only while a signal is calling this slot directly, so raised() must not be called by
    // hand.
    const int index = senderSignalIndex();
    auto it = spies_.find(index);
    if (it == spies_.end()) return;
    QStringList args;
    for (const QVariant& value : it->second->last()) {
        // The string test comes first, so numbers and booleans are written as plain text. Maps
        // become compact JSON, and anything else leaves only its type name.
        if (value.canConvert<QString>())
            args << value.toString();
        else if (value.canConvert<QVariantMap>())
            args << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Compact));
        else
            args << QString::fromLatin1(value.typeName());
    }
    const QString name = QString::fromLatin1(root_->metaObject()->method(index).name());
    calls << name + "(" + args.join(", ") + ")";
    // Runs after the call is recorded, so signals raised by the answer come later in calls.
    if (name == "newLanguageSelected" && onLanguageSelected) onLanguageSelected(args.value(0));
}


UrlRecorder::UrlRecorder() {
    // Qt looks the handler up by method name, so open() has to remain a slot with that name.
    for (const char* scheme : {"http", "https", "mailto", "file"}) QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder() {
    for (const char* scheme : {"http", "https", "mailto", "file"}) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::open(const QUrl& url) { opened << url.toString(QUrl::FullyEncoded); }

int ControllerRecorder::count(const QString& name) const { return of(name).size(); }

QStringList ControllerRecorder::of(const QString& name) const {
    QStringList out;
    for (const QString& call : calls) {
        // The opening bracket is part of the match, so a name that is merely the start of a longer
        // one does not count.
        if (call.startsWith(name + "(")) out << call;
    }
    return out;
}

// Types, translator and language have to be in place before the window loads its QML. The recorder
// reads the root's meta-object, so it is made only after the root is known to exist.
void ScreenTest::SetUp() {
    registerScreenTypes();
    links = std::make_unique<UrlRecorder>();
    translator = std::make_unique<VelmoraTranslator>();
    VelmoraTranslator::setCurrentLanguage("en");
    QCoreApplication::installTranslator(translator.get());
    window = std::make_unique<QmlWindow>();
    ASSERT_NE(nullptr, window->root()) << window->warnings().join("\n").toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    recorder = std::make_unique<ControllerRecorder>(window->root());
    // The controller answers a language choice by switching the translator and the property.
    recorder->onLanguageSelected = [this](const QString& code) { useLanguage(code); };
    window->set("pOnlyBypassAppsList", QVariant::fromValue<QObject*>(&onlyBypassApps));
    window->set("pFileBrowserBypassAppsList", QVariant::fromValue<QObject*>(&fileBrowserApps));
    window->set("pKnownAppsList", QVariant::fromValue<QObject*>(&knownApps));
}

// Also runs when an assertion in SetUp stopped early, so members may still be null. Warnings are
// copied out before the window goes, and the recorder goes before the root it points to. The
// models are fixture members and outlive the window.
void ScreenTest::TearDown() {
    const QStringList warnings = window ? window->warnings() : QStringList();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    recorder.reset();
    window.reset();
    jvguitest::flushEvents();
    QCoreApplication::removeTranslator(translator.get());
    links.reset();
    VelmoraTranslator::setCurrentLanguage("en");
}

QObject* ScreenTest::page() const {
    QQuickItem* loader = window->item("pageLoader");
    return loader ? loader->property("item").value<QObject*>() : nullptr;
}

void ScreenTest::showPage(int pageId, const QString& objectName) {
    window->call("selectionChanged", {pageId});
    waitForPage(objectName);
}

void ScreenTest::waitForPage(const QString& objectName) {
    QQuickItem* loader = window->item("pageLoader");
    // The loader is dereferenced only once page() has returned an item, which requires that the
    // loader was found. A failed assertion leaves just this function; the calling test carries on.
    ASSERT_TRUE(jvguitest::processEventsUntil([&] {
        QObject* item = page();
        return item && item->objectName() == objectName && loader->opacity() == 1.0;
    })) << objectName.toStdString() << " not shown";
}

void ScreenTest::fillSites(const std::vector<SiteRow>& rows) {
    sites.clear();
    for (const SiteRow& row : rows) {
        // The one name fills three text arguments. Rows here differ from those of setRecentSites()
        // only in the last flag, false here and true there.
        sites.addSite(SiteInfo(row.id, row.flagId, row.group, row.name, row.name, row.name, "", 10, 20,
                               row.automatic, false));
    }
    window->set("pSiteList", QVariant::fromValue<QObject*>(&sites));
}

void ScreenTest::setRecentSites(const std::vector<SiteRow>& rows) {
    recentSites.clear();
    for (const SiteRow& row : rows) {
        recentSites.addSite(SiteInfo(row.id, row.flagId, row.group, row.name, row.name, row.name, "", 10, 20,
                                     row.automatic, true));
    }
    window->call("setRecentSiteList", {QVariant::fromValue<QObject*>(&recentSites)});
}

// Makes at most three protocols with ids from 1, the third being the IPsec one: a count of 2 gives
// ids 1 and 2, neither IPsec. Protocol 1 is set as current whatever the count.
void ScreenTest::setProtocols(int count) {
    protocols.clear();
    const char* const names[] = {"OpenVPN", "OpenVPN TCP", "IKEv2"};
    for (int i = 0; i < count && i < 3; ++i) {
        ProtocolInfo info;
        info.protocolId = i + 1;
        info.name = names[i];
        info.details = QStringLiteral("details %1").arg(i + 1);
        info.isIpsec = i == 2;
        protocols.addProtocol(info);
    }
    window->call("setSupportedVpnProtocolsList", {QVariant::fromValue<QObject*>(&protocols)});
    window->call("setCurrentVpnProtocol", {1});
}

// Needs no call to the window, since SetUp has already handed it the three application models.
void ScreenTest::fillApps(ApplicationsListModel& model, const std::vector<AppRow>& rows) {
    model.clear();
    HLXAppList::AppItems items;
    for (const AppRow& row : rows) {
        auto item = std::make_shared<HLXAppList::AppItem>(1, row.name, "", row.path, "", "");
        item->vpnBypassEnabled = row.bypass;
        item->appInstalled = row.installed;
        items.push_back(item);
    }
    model.addApps(items);
}

QString ScreenTest::textOf(const QString& objectName) const {
    QQuickItem* item = window->item(objectName);
    // A missing item and an empty text give the same result, so an expected empty string does not
    // prove the item is there.
    return item ? item->property("text").toString() : QString();
}

bool ScreenTest::itemShows(const QImage& image, const QString& objectName, const QColor& colour, int tolerance) const {
    QQuickItem* item = window->item(objectName);
    if (!item) return false;
    // Rounds outwards to whole units: an item from x 10.5 with width 4 covers columns 10 to 14.
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    const qreal dpr = image.devicePixelRatio();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Scene coordinates are scaled to image pixels: at a ratio of 2, x = 10 reads image
            // column 20.
            if (jvguitest::near(colour, jvguitest::probe(image, int(x * dpr), int(y * dpr)), tolerance)) return true;
        }
    }
    return false;
}

QImage ScreenTest::grabAndKeep(const QString& name) const {
    const QImage image = window->grab();
    jvguitest::keepScreenshot(image, name);
    return image;
}

void ScreenTest::useLanguage(const QString& code) {
    // The translator switches first, so whatever reacts to the property change already finds the
    // new language.
    VelmoraTranslator::setCurrentLanguage(code);
    window->set("pCurrentLanguage", code);
}

}  // namespace jvqmltest

#include "moc_ScreenFixture.cpp"
