/*
 * Keeps a replayable text log of graph calls in `calls`, next to two running sums, one per tracker
 * and one per site. addTracker feeds both sums, the statistics and text export read them without
 * logging themselves, and resetGraph empties them. The newest instance is reachable through a
 * file-wide pointer, so a test can find an item that QML created.
 */
#include "ostragui/tests/qml/TrackersViewRecorder.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace {
// A QPointer turns null when its item is destroyed; it does not fall back to an older instance
// that is still alive.
QPointer<TrackersViewRecorder> newest;
}

TrackersViewRecorder::TrackersViewRecorder(QQuickItem* parent) : QQuickItem(parent) { newest = this; }

TrackersViewRecorder* TrackersViewRecorder::latest() { return newest.data(); }

void TrackersViewRecorder::addTracker(const QString& site, const QString& tracker, int trackingBlocks,
                                      int trackingCookies, bool isIncrementalCounter) {
    calls << QStringLiteral("addTracker(%1, %2, %3, %4, %5)")
                 .arg(site, tracker)
                 .arg(trackingBlocks)
                 .arg(trackingCookies)
                 .arg(isIncrementalCounter ? "true" : "false");
    // Blocks and cookies merge into one number: 3 blocks and 2 cookies add 5 to the tracker and 5
    // to the site. The sum grows whatever isIncrementalCounter says.
    trackerCounts_[tracker] += trackingBlocks + trackingCookies;
    siteCounts_[site] += trackingBlocks + trackingCookies;
}

// Logged only, so unsafe counts never reach the statistics or the export text.
void TrackersViewRecorder::addUnsafeSite(const QString& site, int count, bool isIncrementalCounter) {
    calls << QStringLiteral("addUnsafeSite(%1, %2, %3)").arg(site).arg(count).arg(isIncrementalCounter ? "true" : "false");
}

QString TrackersViewRecorder::getHumanReadableTextStats() {
    QString text;
    for (const auto& site : siteCounts_) text += QStringLiteral("%1: %2\n").arg(site.first).arg(site.second);
    return text;
}

QVariantList TrackersViewRecorder::top(const std::map<QString, int>& counts, int limit) {
    std::vector<std::pair<QString, int>> rows(counts.begin(), counts.end());
    // The map delivers names in ascending order and the stable sort keeps that order for ties:
    // a=2, b=5, c=2 with limit 2 gives b, a.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QVariantList out;
    // A zero or negative limit yields an empty list.
    for (size_t i = 0; i < rows.size() && static_cast<int>(i) < limit; ++i)
        out << QVariantMap{{"url", rows[i].first}, {"counter", rows[i].second}};
    return out;
}

QVariantMap TrackersViewRecorder::getTrackingStatistics(int limit) {
    return {{"topTrackers", top(trackerCounts_, limit)}, {"topTrackingSites", top(siteCounts_, limit)}};
}

void TrackersViewRecorder::selectNodeWithName(const QString& name, int nodeType) {
    calls << QStringLiteral("selectNodeWithName(%1, %2)").arg(name).arg(nodeType);
}

void TrackersViewRecorder::setIconizedSiteNames(const QVariantMap& pictures) {
    // QVariantMap keys come out sorted, so the logged text does not depend on insertion order.
    calls << QStringLiteral("setIconizedSiteNames(%1)").arg(QStringList(pictures.keys()).join(" "));
}

void TrackersViewRecorder::injectManipulationEvent(qreal x, qreal y, int type) {
    calls << QStringLiteral("injectManipulationEvent(%1, %2, %3)").arg(x).arg(y).arg(type);
}

QVector3D TrackersViewRecorder::translateCamera(qreal x, qreal y, qreal z, int duration) {
    calls << QStringLiteral("translateCamera(%1, %2, %3, %4)").arg(x).arg(y).arg(z).arg(duration);
    // The position is replaced, not added to, and takes effect at once; duration is only logged.
    camera_ = QVector3D(x, y, z);
    return camera_;
}

void TrackersViewRecorder::doInitialAnimation() { calls << "doInitialAnimation()"; }

// The call log and the camera position survive the reset.
void TrackersViewRecorder::resetGraph() {
    calls << "resetGraph()";
    trackerCounts_.clear();
    siteCounts_.clear();
}

void TrackersViewRecorder::resetView() { calls << "resetView()"; }

#include "moc_TrackersViewRecorder.cpp"
