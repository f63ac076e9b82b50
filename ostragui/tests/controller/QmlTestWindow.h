#pragma once
// A QML window standing in for the program's: a plain Window around the properties and
// functions a test names, bound to a controller; `calls` is the text its functions append
// to. Test (GUI) thread only; it outlives the controller it is bound to.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <string>

#include "ostragui/controller/OstraGui.h"

namespace ctrltest {

class QmlTestWindow {
public:
    ~QmlTestWindow() { delete window; }

    // `body`: the window's properties and functions.
    void bind(OstraGui& gui, const QString& body) {
        QQmlComponent component(&engine);
        component.setData(("import QtQuick 2.15\nimport QtQuick.Window 2.15\nWindow {\n"
                           "    width: 200; height: 100\n    property string calls: \"\"\n" +
                           body + "\n}\n")
                              .toUtf8(),
                          QUrl());
        window = qobject_cast<QQuickWindow*>(component.create());
        ASSERT_NE(nullptr, window) << component.errorString().toStdString();
        gui.setWindowObject(window);
    }
    std::string calls() const { return window->property("calls").toString().toStdString(); }

    QQuickWindow* window = nullptr;

private:
    QQmlEngine engine;
};

}  // namespace ctrltest
