#pragma once
// Drives the program's QML window in a GUI test (under the harness's Xvfb display): loads
// qrc:///main.qml, acts as the controller by name (properties, functions, signals), clicks
// items by object name with QTest, reads texts from the QML tree, and collects every QML
// warning so a test can fail on any. GUI thread only; one window at a time.
#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace jvqmltest {

class QmlWindow {
public:
    // Loads the window; the root is null (and warnings() says why) when it failed.
    explicit QmlWindow(const QString& url = QStringLiteral("qrc:///main.qml"));
    ~QmlWindow();
    QmlWindow(const QmlWindow&) = delete;
    QmlWindow& operator=(const QmlWindow&) = delete;

    QObject* root() const { return root_; }
    QQuickWindow* window() const;

    QVariant get(const char* property) const;
    void set(const char* property, const QVariant& value);
    // Calls a root function with variant arguments (at most five); its result.
    QVariant call(const char* function, const QVariantList& args = {});

    // The first item of that object name anywhere under the window's content.
    QQuickItem* item(const QString& objectName) const;
    // The centre of an item, in window coordinates.
    QPoint centre(const QQuickItem* item) const;
    // A left click in the middle of the named item; false when there is no such item.
    bool click(const QString& objectName);
    void hover(const QString& objectName);

    // A spy on the root's signal of that name.
    std::unique_ptr<QSignalSpy> spy(const char* signalName) const;

    // Every visible text under the item (the whole window when null).
    QStringList texts(QQuickItem* under = nullptr) const;
    // The window's pixels as the scene graph renders them.
    QImage grab() const;

    // QML warnings and errors since the window was made.
    QStringList warnings() const;

private:
    QQmlApplicationEngine engine_;
    QPointer<QObject> root_;
};

}  // namespace jvqmltest
