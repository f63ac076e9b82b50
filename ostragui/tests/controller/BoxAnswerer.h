#pragma once
// Answers the message boxes of a test (a QMessageBox or a product dialog's) from inside
// their own nested event loops: each box that shows up gets the next script step, in
// order; a box without a step left is rejected (closed without a button).
// GUI thread only.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ctrltest {

class BoxAnswerer : public QObject {
public:
    using Step = std::function<void(QMessageBox*)>;
    explicit BoxAnswerer(std::vector<Step> steps = {}) : steps_(std::move(steps)) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(5);
    }
    int answered() const { return answered_; }
    std::vector<std::string> texts;  // "<text>|<informative text>" of each box, in order

private:
    void poll() {
        // The active modal box, else any shown box not answered yet (a box hidden by an
        // earlier test can stay in the modal stack).
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool()) {
            box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* candidate = qobject_cast<QMessageBox*>(widget);
                if (candidate && candidate->isVisible() && !candidate->property("answered").toBool()) box = candidate;
            }
        }
        if (!box) return;
        box->setProperty("answered", true);
        texts.push_back(box->text().toStdString() + "|" + box->informativeText().toStdString());
        const std::size_t index = static_cast<std::size_t>(answered_++);
        if (index < steps_.size()) {
            steps_[index](box);
        } else {
            box->reject();
        }
    }
    std::vector<Step> steps_;
    int answered_ = 0;
    QTimer timer_;
};

}  // namespace ctrltest
