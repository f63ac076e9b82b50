/*
 * Keeps one loaded QML root object and reaches everything through it: properties and functions by
 * name, items by walking the visual tree from the window's content item. While a window object
 * lives, a process-wide message handler appends warnings to a list shared at file scope, which is
 * why two such objects must not overlap. Without a root, lookups give null, empty or invalid
 * results.
 */
#include "ostragui/tests/support/QmlWindowHarness.h"

#include <QCursor>
#include <QMetaMethod>
#include <QQuickItem>
#include <QTest>

#include <mutex>

namespace jvqmltest {

namespace {

// Qt may call the message handler from any thread, so the list is touched only under this lock.
std::mutex warningsMutex;
QStringList collected;
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        std::lock_guard<std::mutex> lock(warningsMutex);
        collected << message;
    }
    // Every message, collected or not, still reaches the handler that was installed before.
    if (previous) previous(type, context, message);
}

void collectTexts(QQuickItem* item, QStringList& out) {
    // An invisible item ends the walk here, so its whole subtree contributes nothing.
    if (!item || !item->isVisible()) return;
    const QVariant text = item->property("text");
    // property() also answers for dynamic properties; the meta-object check keeps only items whose
    // type declares "text".
    if (text.isValid() && item->metaObject()->indexOfProperty("text") >= 0 && !text.toString().isEmpty())
        out << text.toString();
    for (QQuickItem* child : item->childItems()) collectTexts(child, out);
}

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

QmlWindow::QmlWindow(const QString& url) {
    {
        std::lock_guard<std::mutex> lock(warningsMutex);
        collected.clear();
    }
    // Installed before the load, so that errors from loading are collected too.
    previous = qInstallMessageHandler(&collect);
    engine_.load(QUrl(url));
    if (!engine_.rootObjects().isEmpty()) root_ = engine_.rootObjects().first();
}

QmlWindow::~QmlWindow() {
    // Runs before the members are destroyed, so messages from the engine's teardown go to the
    // earlier handler and are not collected.
    qInstallMessageHandler(previous);
    previous = nullptr;
}

QQuickWindow* QmlWindow::window() const { return qobject_cast<QQuickWindow*>(root_.data()); }

QVariant QmlWindow::get(const char* property) const { return root_ ? root_->property(property) : QVariant(); }

void QmlWindow::set(const char* property, const QVariant& value) {
    if (root_) root_->setProperty(property, value);
}

QVariant QmlWindow::call(const char* function, const QVariantList& args) {
    QVariant result;
    if (!root_) return result;
    // Unfilled entries stay empty and end the argument list: with two values, the function is
    // looked up as taking two QVariants.
    QGenericArgument a[5];
    for (int i = 0; i < args.size() && i < 5; ++i) a[i] = Q_ARG(QVariant, args[i]);
    QMetaObject::invokeMethod(root_, function, Q_RETURN_ARG(QVariant, result), a[0], a[1], a[2], a[3], a[4]);
    return result;
}

QQuickItem* QmlWindow::item(const QString& objectName) const {
    QQuickWindow* w = window();
    return w ? findItem(w->contentItem(), objectName) : nullptr;
}

QPoint QmlWindow::centre(const QQuickItem* item) const {
    // An item 100 by 40 whose corner maps to (10, 20) gives (60, 40). The item must not be null.
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

bool QmlWindow::click(const QString& objectName) {
    QQuickItem* target = item(objectName);
    if (!target) return false;
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(target));
    return true;
}

void QmlWindow::hover(const QString& objectName) {
    QQuickItem* target = item(objectName);
    if (!target) return;
    // The X server's own pointer is moved there too: otherwise a late crossing or motion event
    // from where it really is takes the hover away again.
    QCursor::setPos(window()->screen(), window()->mapToGlobal(centre(target)));
    // A move to where the pointer already is may change nothing after a crossing event took
    // the hover away: step one pixel aside first, so every call is a real move onto the item.
    QTest::mouseMove(window(), centre(target) + QPoint(1, 1));
    QTest::mouseMove(window(), centre(target));
}

std::unique_ptr<QSignalSpy> QmlWindow::spy(const char* signalName) const {
    if (!root_) return nullptr;
    const QMetaObject* meta = root_->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == signalName) {
            // QSignalSpy expects the form the SIGNAL() macro makes, a "2" before the full
            // signature. The first signal of that name wins, inherited ones being searched first.
            const QByteArray signature = QByteArray("2") + method.methodSignature();
            return std::make_unique<QSignalSpy>(root_.data(), signature.constData());
        }
    }
    return nullptr;
}

QStringList QmlWindow::texts(QQuickItem* under) const {
    QStringList out;
    collectTexts(under ? under : (window() ? window()->contentItem() : nullptr), out);
    return out;
}

QImage QmlWindow::grab() const { return window() ? window()->grabWindow() : QImage(); }

QStringList QmlWindow::warnings() const {
    std::lock_guard<std::mutex> lock(warningsMutex);
    return collected;
}

}  // namespace jvqmltest
