#pragma once
// The QML item "HLXTrackersView": the trackers graph drawn into the item's framebuffer on Qt
// Quick's render thread, fed and asked by the protection-log page. QML calls, properties, the
// frame timer and size changes run on the GUI thread; updatePaintNode and paint on the render
// thread. Every touch of the graph holds the item's one (non-recursive) view mutex.
#include <QBasicTimer>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector3D>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostragui/trackers/HLXTrackersGraphView.h"

class HLXTrackersView : public QQuickPaintedItem, public HLXTrackersGraphViewDelegate {
    Q_OBJECT

public:
    enum ManipulationType { Down = 0, Move = 1, Up = 2 };
    Q_ENUM(ManipulationType)
    enum GraphBehaviorMode { Desktop = 0, Mobile = 1 };
    Q_ENUM(GraphBehaviorMode)
    // The graph's centering margins (left, top, right, bottom), no change signal.
    Q_PROPERTY(double leftCenteringMargin READ leftCenteringMargin WRITE setLeftCenteringMargin)
    Q_PROPERTY(double topCenteringMargin READ topCenteringMargin WRITE setTopCenteringMargin)
    Q_PROPERTY(double rightCenteringMargin READ rightCenteringMargin WRITE setRightCenteringMargin)
    Q_PROPERTY(double bottomCenteringMargin READ bottomCenteringMargin WRITE setBottomCenteringMargin)

    // Registers the creatable type "HLXTrackersView" in the module "Ostra" 1.0; the program
    // calls it once before its QML engine loads the first screen.
    static void registerQmlType();
    // The frame interval from VELMORA_RENDER_TIMEOUT: a positive base-10 number (the whole
    // value), else 20 ms.
    static int frameIntervalMs();

    explicit HLXTrackersView(QQuickItem* parent = nullptr);
    ~HLXTrackersView() override;

    void paint(QPainter* painter) override;
    // A copy of the graph's site keys and their image names.
    virtual std::map<std::string, std::string> siteImageMap();
    void componentComplete() override;

    double leftCenteringMargin();
    void setLeftCenteringMargin(double value);
    double topCenteringMargin();
    void setTopCenteringMargin(double value);
    double rightCenteringMargin();
    void setRightCenteringMargin(double value);
    double bottomCenteringMargin();
    void setBottomCenteringMargin(double value);

    // For tests: runs `work` with the view mutex held and the graph as it is now.
    void withGraph(const std::function<void(HLXTrackersGraphView&)>& work);
    // For tests: called on the painting thread as a paint starts (false, before it takes the
    // mutex) and once it holds the mutex (true). Set before the item is shown.
    std::function<void(bool locked)> paintProbe;
    int frameTimerInterval() const { return frameIntervalMs_; }
    // Whether the next tick asks for a frame: a call changed the graph since the last frame,
    // or the graph still moves.
    bool frameWanted() const { return frameWanted_; }

signals:
    void nodeDetailsRequested(int nodeType, QString nodeName, QColor nodeColor, QVariantList trackers);
    void nodeClicked(int nodeType, QString nodeName);
    void requestCheckForSpecialImageForSite(QString siteURL);

public slots:
    void selectNodeWithName(const QString& site, int nodeType);
    void addTracker(const QString& site, const QString& tracker, uint trackingBlocks, uint trackingCookies,
                    bool isIncrementalCounter = true);
    void addUnsafeSite(const QString& site, uint count, bool isIncrementalCounter = true);
    QVariantMap addTrackingData(const QString& data);
    QString getHumanReadableTextStats();
    void injectManipulationEvent(int x, int y, HLXTrackersView::ManipulationType type);
    void injectManipulationEvent2(float x1, float y1, HLXTrackersView::ManipulationType type1, float x2, float y2,
                                  HLXTrackersView::ManipulationType type2);
    QVector3D translateCamera(float x, float y, float z, long duration);
    QVector3D cameraTranslation();
    void doInitialAnimation();
    void unselectCurrentSite();
    void resetGraph();
    void resetView();
    void setIconizedSiteNames(const QVariantMap& siteNameToTextureName);
    void enableFPSOverlay(bool show);
    void setMode(HLXTrackersView::GraphBehaviorMode mode);
    QVariantMap getTrackingStatistics(int limit);
    bool isSelectionInfoVisible();
    void setSelectionInfoVisibility(bool show, long fadeDuration);

private slots:
    void onSizeChanged();

protected:
    void timerEvent(QTimerEvent* event) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    // A new window or screen ratio changes the device size, with no size signal.
    void itemChange(ItemChange change, const ItemChangeData& value) override;

    // Graph delegate: called with the view mutex held; the signals leave once it is released.
    void onNodeDetails(HLXTrackersGraphView& view, const NodeDetails& details) override;
    void onCheckForSpecialImage(const std::string& host) override;
    void onNodeClicked(HLXTrackersGraphView& view, int32_t kind, const std::string& name) override;

private:
    class ViewLock;
    friend class ViewLock;

    qreal screenPixelRatio() const;
    QSize deviceSize() const;
    std::unique_ptr<HLXTrackersGraphView> makeGraph();
    // Destroys a graph in its GL context (a render job) when it has drawn, else here.
    void disposeGraph(std::unique_ptr<HLXTrackersGraphView> graph);
    float margin(int index);
    void setMargin(int index, double value);
    void injectInputs(const std::vector<JV3DGestureInput>& inputs);

    QBasicTimer frameTimer;
    std::mutex viewMutex;
    // Set under the view mutex by every call but the paint, which sets it to whether the graph
    // still moves; the GUI thread's tick reads it without the mutex.
    std::atomic<bool> frameWanted_{true};
    std::unique_ptr<HLXTrackersGraphView> graphView;
    HLXTrackersGraphViewConfig config;
    bool sizeDirty = true;
    int frameIntervalMs_ = 20;
    // Signals raised by the graph under the mutex, sent when it is released (view mutex).
    std::vector<std::function<void()>> pendingSignals;
};
