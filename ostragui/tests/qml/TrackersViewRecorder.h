#pragma once
// Stands in for the trackers graph item ("HLXTrackersView" of "Ostra" 1.0) in the screen tests:
// every call the Trace Atlas window makes is recorded as text, the counts added are summed so
// the statistics and the export text follow them, and a test can raise nodeDetailsRequested as
// a click on a node would. GUI thread only.
#include <QQuickItem>
#include <QStringList>
#include <QVariant>
#include <QVector3D>

#include <map>

class TrackersViewRecorder : public QQuickItem {
    Q_OBJECT
    // The margins the window frames the opening view in (the panel and the buttons).
    Q_PROPERTY(double leftCenteringMargin MEMBER leftCenteringMargin)
    Q_PROPERTY(double topCenteringMargin MEMBER topCenteringMargin)
public:
    enum ManipulationEvent { Down, Move, Up };
    Q_ENUM(ManipulationEvent)

    explicit TrackersViewRecorder(QQuickItem* parent = nullptr);
    // The live instances' records, newest instance last.
    static TrackersViewRecorder* latest();

    Q_INVOKABLE void addTracker(const QString& site, const QString& tracker, int trackingBlocks, int trackingCookies,
                                bool isIncrementalCounter);
    Q_INVOKABLE void addUnsafeSite(const QString& site, int count, bool isIncrementalCounter);
    Q_INVOKABLE QString getHumanReadableTextStats();
    Q_INVOKABLE QVariantMap getTrackingStatistics(int limit);
    Q_INVOKABLE void selectNodeWithName(const QString& name, int nodeType);
    Q_INVOKABLE void setIconizedSiteNames(const QVariantMap& pictures);
    Q_INVOKABLE void injectManipulationEvent(qreal x, qreal y, int type);
    Q_INVOKABLE QVector3D translateCamera(qreal x, qreal y, qreal z, int duration);
    Q_INVOKABLE QVector3D cameraTranslation() const { return camera_; }
    Q_INVOKABLE void doInitialAnimation();
    Q_INVOKABLE void resetGraph();
    Q_INVOKABLE void resetView();

    QStringList calls;
    double leftCenteringMargin = 0;
    double topCenteringMargin = 0;

signals:
    void nodeDetailsRequested(int nodeType, const QString& nodeName, int nodeColor, const QVariantList& trackers);
    void nodeClicked();

private:
    static QVariantList top(const std::map<QString, int>& counts, int limit);
    std::map<QString, int> trackerCounts_;
    std::map<QString, int> siteCounts_;
    QVector3D camera_;
};
