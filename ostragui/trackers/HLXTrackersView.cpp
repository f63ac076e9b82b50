// The trackers view item.
#include "ostragui/trackers/HLXTrackersView.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QQuickWindow>
#include <QRunnable>
#include <QSGTransformNode>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>
#include <QtQml>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ostragui/engine/JV3DLog.h"

namespace {

constexpr const char* kTag = "HLXTrackersView";
// At 20 ms the timer ticks up to 50 times a second; a tick asks for a frame only when frameWanted_
// is set and the item is visible.
constexpr int kDefaultFrameIntervalMs = 20;
constexpr int32_t kResetViewMs = 500;

// The special site images: key, file stem. Keys with a dot are registrable domains.
constexpr const char* kSiteImages[][2] = {
    {"amazon", "amazon"}, {"wordpress", "wordpress"}, {"apple", "apple"}, {"ebay", "ebay"},
    {"evernote", "evernote"}, {"facebook", "facebook"}, {"flickr", "flickr"}, {"google", "google"},
    {"instagram", "instagram"}, {"linkedin", "linkedin"}, {"paypal", "paypal"}, {"pinterest", "pintrest"},
    {"skype", "skype"}, {"twitter", "twitter"}, {"live", "windows_live"}, {"yahoo", "yahoo"},
    {"wikipedia", "wikipedia"}, {"reddit", "reddit"}, {"netflix", "netflix"}, {"spotify", "spotify"},
    {"twitch", "twitch"}, {"imdb", "imdb"}, {"booking", "booking"}, {"tripadvisor", "tripadvisor"},
    {"cnn", "cnn"}, {"espn", "espn"}, {"huffingtonpost", "huffingtonpost"}, {"microsoft", "microsoft"},
    {"msn", "msn"}, {"nyt", "nyt"}, {"walmart", "walmart"}, {"weather", "weather"},
    {"yelp", "yelp"}, {"bild.de", "bild"}, {"chip.de", "chip"}, {"focus.de", "focus"},
    {"immobilienscout24.de", "immoscout"}, {"spiegel.de", "spiegel"}, {"t-online.de", "t-online"},
    {"web.de", "webde"}, {"lefigaro.fr", "figaro"}, {"lequipe.fr", "lequipe"}, {"lemonde.fr", "monde"},
    {"orange.fr", "orange"}, {"argos", "argos"}, {"bbc", "bbc"}, {"dailymail", "dailymail"},
    {"diply", "diply"}, {"guardian", "guardian"}, {"rightmove", "rightmove"}, {"telegraph", "telegraph"},
    {"tesco", "tesco"},
};

// Builds each image name from the stem, not the key: the key "live" gives
// "images/sites/site_windows_live.svg". makeGraph runs this for each new graph, so a reset graph
// starts with the built-in table again.
void giveSiteImages(HLXTrackersGraphView& graph) {
    for (const auto& row : kSiteImages)
        graph.setSiteTexture(row[0], std::string("images/sites/site_") + row[1] + ".svg");
}

// Owns a retired graph until the render thread runs it with the graph's context current.
class GraphDisposal : public QRunnable {
public:
    // The job takes sole ownership. QRunnable's auto-delete stays on, so the window deletes the
    // job once it has run.
    explicit GraphDisposal(std::unique_ptr<HLXTrackersGraphView> graph) : graph_(std::move(graph)) {}
    // The graph is destroyed here, not in the job's own destructor, so that its GL cleanup falls
    // inside the run on the render thread.
    void run() override { graph_.reset(); }

private:
    std::unique_ptr<HLXTrackersGraphView> graph_;
};

// Truncates first, then clamps: 0.5 gives 127, 2.0 gives 510 and so 255, and a negative component
// gives 0.
int channel(float component) {
    return std::clamp(static_cast<int>(component * 255.0f), 0, 255);
}

}  // namespace

// Holds the view mutex; on release sends the signals the graph raised meanwhile: at once on
// the item's own thread, queued to it from the render thread. A QML handler may then call
// back into the item. A caller may change the graph, so the next tick asks for a frame; the
// paint and a reader (a question that changes nothing) ask for none: the page's questions
// must not keep a still graph drawing.
class HLXTrackersView::ViewLock {
public:
    enum Holder { Caller, Paint, Reader };
    explicit ViewLock(HLXTrackersView& item, Holder holder = Caller) : item_(item), lock_(item.viewMutex) {
        // Set once lock_ holds the mutex. A call that waited for a paint therefore sets the flag
        // after that paint has written its own value, and its change still gets a frame.
        if (holder == Caller) item_.frameWanted_ = true;
    }
    ~ViewLock() { release(); }
    // Does nothing when the lock is already gone, so the destructor may follow an explicit
    // release.
    void release() {
        if (!lock_.owns_lock()) return;
        std::vector<std::function<void()>> queued;
        // Taken out while the mutex is still held, since the other thread may push to the list as
        // soon as it is unlocked.
        queued.swap(item_.pendingSignals);
        lock_.unlock();
        if (queued.empty()) return;
        if (QThread::currentThread() == item_.thread()) {
            // The mutex must be free by now: it is not recursive, and a handler that calls
            // addTracker, for example, would lock it again on this same thread.
            for (const auto& send : queued) send();
            return;
        }
        // The item is the context object of the queued call, so Qt drops calls still waiting when
        // the item is destroyed, and the captured item pointer is not used after that.
        for (auto& send : queued) QMetaObject::invokeMethod(&item_, std::move(send), Qt::QueuedConnection);
    }

private:
    HLXTrackersView& item_;
    std::unique_lock<std::mutex> lock_;
};

void HLXTrackersView::registerQmlType() {
    qmlRegisterType<HLXTrackersView>("Ostra", 1, 0, "HLXTrackersView");
}

int HLXTrackersView::frameIntervalMs() {
    const char* text = std::getenv("VELMORA_RENDER_TIMEOUT");
    if (text == nullptr || *text == '\0') return kDefaultFrameIntervalMs;
    // strtol sets errno only on failure and never clears it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole value must be the number: "33ms" is not a number of milliseconds.
    if (end == text || *end != '\0' || errno != 0 || value <= 0 || value > INT_MAX) return kDefaultFrameIntervalMs;
    return static_cast<int>(value);
}

HLXTrackersView::HLXTrackersView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // paint issues raw GL calls, so the item needs a framebuffer object as its target; an image
    // target would give them nothing to draw into.
    setRenderTarget(QQuickPaintedItem::InvertedYFramebufferObject);
    graphView = makeGraph();
    // The environment is read once per item; a later change of the variable does not alter a
    // running timer.
    frameIntervalMs_ = frameIntervalMs();
    frameTimer.start(frameIntervalMs_, this);
    sizeDirty = true;
}

HLXTrackersView::~HLXTrackersView() {
    std::unique_ptr<HLXTrackersGraphView> graph;
    {
        // Waits for a paint in progress to finish with the graph. The graph is only moved out
        // here, so the mutex is not held while it is destroyed.
        std::lock_guard<std::mutex> lock(viewMutex);
        JV3DLogDebug(kTag, "destroy");
        frameTimer.stop();
        graph = std::move(graphView);
        // These calls capture this item and are dropped unsent, as it is going away.
        pendingSignals.clear();
    }
    // Runs in the destructor's body, while the QQuickItem base is still whole, because
    // disposeGraph asks it for the window.
    disposeGraph(std::move(graph));
}

std::unique_ptr<HLXTrackersGraphView> HLXTrackersView::makeGraph() {
    auto graph = std::make_unique<HLXTrackersGraphView>(this, config);
    giveSiteImages(*graph);
    return graph;
}

// The caller must first move the graph out of graphView under the view mutex; after that no paint
// or QML call can reach it, and no lock is needed here.
void HLXTrackersView::disposeGraph(std::unique_ptr<HLXTrackersGraphView> graph) {
    if (!graph) return;
    graph->delegate = nullptr;  // it may outlive this item
    QQuickWindow* w = window();
    // A graph that was never initialized, or an item without a window to take the job, goes to the
    // plain reset below on the calling thread.
    if (graph->initialized && w) {
        // Its textures, framebuffers and programs live in the render thread's context.
        w->scheduleRenderJob(new GraphDisposal(std::move(graph)), QQuickWindow::NoStage);
        return;
    }
    graph.reset();
}

qreal HLXTrackersView::screenPixelRatio() const {
    const QQuickWindow* w = window();
    const QScreen* screen = w ? w->screen() : nullptr;
    // Without a window or screen the ratio is 1.0; itemChange works the size out again when the
    // item enters a window.
    return screen ? screen->devicePixelRatio() : 1.0;
}

QSize HLXTrackersView::deviceSize() const {
    const qreal r = screenPixelRatio();
    // Fractions are cut off: 333 logical units at a ratio of 1.5 make 499 device pixels, not 500.
    return QSize(static_cast<int>(width() * r), static_cast<int>(height() * r));
}

void HLXTrackersView::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // Connected only after the base has completed the item, so size steps during creation do not
    // each run onSizeChanged; the one call at the end covers them.
    connect(this, &QQuickItem::widthChanged, this, &HLXTrackersView::onSizeChanged);
    connect(this, &QQuickItem::heightChanged, this, &HLXTrackersView::onSizeChanged);
    // The size the item was created with (anchors are applied by the base): no change signal
    // will come for it.
    onSizeChanged();
}

void HLXTrackersView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // Shown again: the frame it skipped while hidden.
    if (change == ItemVisibleHasChanged && value.boolValue) frameWanted_ = true;
    // Before completion nothing is done here, because componentComplete takes the size itself.
    if (isComponentComplete() && (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged))
        onSizeChanged();
}

// Only records the new size; the graph's own resize waits for the next paint, on the render
// thread. An item of 400 by 300 at a ratio of 2 gets contents of 800 by 600.
void HLXTrackersView::onSizeChanged() {
    ViewLock lock(*this);
    sizeDirty = true;
    setContentsSize(deviceSize());
}

void HLXTrackersView::timerEvent(QTimerEvent* event) {
    // A hidden item asks for no frames, but frameWanted_ keeps its value and the timer keeps
    // running.
    if (!isVisible()) return;
    if (event->timerId() != frameTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // A still graph asks for no frame: the window would otherwise render and swap every tick.
    if (graphView && frameWanted_) QQuickPaintedItem::update(QRect());
}

QSGNode* HLXTrackersView::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) {
    QSGNode* node = QQuickPaintedItem::updatePaintNode(oldNode, data);
    if (data && data->transformNode) {
        // The framebuffer holds device pixels; the item is laid out in logical ones. The item's
        // place in its parent stays: a scale alone would move it to the parent's origin.
        const float inverse = static_cast<float>(1.0 / screenPixelRatio());
        QMatrix4x4 matrix;
        // The translation must come before the scale in these calls, so that the offset itself is
        // not scaled: an item at x 100 with a ratio of 2 stays at 100, where the reverse order
        // would put it at 50.
        matrix.translate(static_cast<float>(x()), static_cast<float>(y()));
        matrix.scale(inverse, inverse);
        data->transformNode->setMatrix(matrix);
    }
    return node;
}

void HLXTrackersView::paint(QPainter* painter) {
    if (!isVisible()) return;
    if (paintProbe) paintProbe(false);
    ViewLock lock(*this, ViewLock::Paint);
    if (paintProbe) paintProbe(true);
    // Tells QPainter that raw GL follows, so the resize, step and draw all stay between this call
    // and endNativePainting.
    painter->beginNativePainting();
    if (sizeDirty) {
        // Uses the contents size stored by onSizeChanged, not a fresh deviceSize(), so the graph
        // matches the size the item was told to paint at.
        const QSize size = contentsSize();
        graphView->resize(size.width(), size.height());
        sizeDirty = false;  // a refused size is not tried again until the next change
    }
    if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
        // Reads, and so clears, an error flag raised before the graph's step and draw. It is only
        // logged; the frame goes on.
        const GLenum error = context->functions()->glGetError();
        if (error != GL_NO_ERROR) JV3DLogWarning(kTag, "glError:0x%X", static_cast<unsigned>(error));
    }
    graphView->stepFrame();
    graphView->drawFrame();
    // Asked after the step, so the answer reflects the state just drawn; false lets the ticks go
    // quiet until a call or a return to view sets the flag again.
    frameWanted_ = graphView->wantsNextFrame();
    painter->endNativePainting();
}

std::map<std::string, std::string> HLXTrackersView::siteImageMap() {
    ViewLock lock(*this, ViewLock::Reader);
    // The returned copy is made before the lock is released, so the caller's map does not change
    // with the graph.
    return graphView->siteTextureNames;
}

void HLXTrackersView::withGraph(const std::function<void(HLXTrackersGraphView&)>& work) {
    // The work must not call the item's own locking methods, since the mutex is already held and
    // is not recursive. It counts as a change, so a frame follows.
    ViewLock lock(*this);
    work(*graphView);
}

// Runs under the view mutex, so it only queues the signal. Everything is converted and captured by
// value, because the details reference need not last until the signal is sent.
void HLXTrackersView::onNodeDetails(HLXTrackersGraphView&, const NodeDetails& details) {
    QVariantList trackers;
    for (const NodeDetails::Entry& entry : details.trackers)
        trackers.append(QVariantMap{{"name", QString::fromStdString(entry.name)}, {"count", static_cast<int>(entry.count)}});
    // Alpha is fixed at 255; the node's own alpha is not passed on.
    const QColor colour(channel(details.nodeColor.r), channel(details.nodeColor.g), channel(details.nodeColor.b), 255);
    const int type = details.nodeType;
    const QString name = QString::fromStdString(details.nodeName);
    pendingSignals.push_back([this, type, name, colour, trackers] { emit nodeDetailsRequested(type, name, colour, trackers); });
}

void HLXTrackersView::onCheckForSpecialImage(const std::string& host) {
    const QString site = QString::fromStdString(host);
    pendingSignals.push_back([this, site] { emit requestCheckForSpecialImageForSite(site); });
}

void HLXTrackersView::onNodeClicked(HLXTrackersGraphView&, int32_t kind, const std::string& name) {
    const QString node = QString::fromStdString(name);
    const int type = kind;
    pendingSignals.push_back([this, type, node] { emit nodeClicked(type, node); });
}

void HLXTrackersView::selectNodeWithName(const QString& site, int nodeType) {
    ViewLock lock(*this);
    JV3DLogDebug(kTag, "selectNodeWithName");
    graphView->selectNodeWithName(site.toStdString(), nodeType);
}

void HLXTrackersView::addTracker(const QString& site, const QString& tracker, uint trackingBlocks,
                                 uint trackingCookies, bool isIncrementalCounter) {
    ViewLock lock(*this);
    // Only the site is checked; an empty tracker name goes on to the graph.
    if (site.isEmpty()) {
        JV3DLogError(kTag, "empty domain");
        return;
    }
    graphView->addTracker(site.toStdString(), tracker.toStdString(), trackingBlocks, trackingCookies,
                          isIncrementalCounter);
}

void HLXTrackersView::addUnsafeSite(const QString& site, uint count, bool isIncrementalCounter) {
    ViewLock lock(*this);
    graphView->addUnsafeSite(site.toStdString(), count, isIncrementalCounter);
}

QVariantMap HLXTrackersView::addTrackingData(const QString& data) {
    ViewLock lock(*this);
    std::shared_ptr<HLXTrackingData> tracking = graphView->trackingData();
    HLXTrackingUpdateCounts counts;
    // The graph hears the change document through its listener and applies it at a frame.
    tracking->update(nlohmann::json(data.toStdString()), counts);
    // With 3 entries added and 2 updated, totalChanges is 5.
    return QVariantMap{
        {"entriesAdded", counts.entriesAdded},
        {"entriesUpdated", counts.entriesUpdated},
        {"totalChanges", counts.entriesAdded + counts.entriesUpdated},
        {"timeOfLatestEvent", static_cast<qint64>(counts.timeOfLatestEvent)},
    };
}

QString HLXTrackersView::getHumanReadableTextStats() {
    ViewLock lock(*this, ViewLock::Reader);
    if (!graphView) return QString();
    return QString::fromStdString(graphView->getHumanReadableTextStats());
}

// The whole list reaches the graph under one lock, so no paint can step the graph between the two
// points of a two-finger event.
void HLXTrackersView::injectInputs(const std::vector<JV3DGestureInput>& inputs) {
    ViewLock lock(*this);
    graphView->handleManipulationInputs(inputs);
}

void HLXTrackersView::injectManipulationEvent(int x, int y, HLXTrackersView::ManipulationType type) {
    // QML gives logical units, while the graph was sized in device pixels: x 100 at a ratio of 2
    // becomes 200.
    const float r = static_cast<float>(screenPixelRatio());
    injectInputs({JV3DGestureInput{static_cast<int>(type), static_cast<float>(x) * r, static_cast<float>(y) * r}});
}

void HLXTrackersView::injectManipulationEvent2(float x1, float y1, HLXTrackersView::ManipulationType type1, float x2,
                                               float y2, HLXTrackersView::ManipulationType type2) {
    const float r = static_cast<float>(screenPixelRatio());
    injectInputs({JV3DGestureInput{static_cast<int>(type1), x1 * r, y1 * r},
                  JV3DGestureInput{static_cast<int>(type2), x2 * r, y2 * r}});
}

QVector3D HLXTrackersView::translateCamera(float x, float y, float z, long duration) {
    ViewLock lock(*this);
    graphView->leaveOpeningState();
    // long may have 64 bits, so the value is clamped before the narrowing: 3000000000 becomes
    // 2147483647 instead of wrapping to a negative time.
    const int32_t ms = static_cast<int32_t>(std::clamp<long>(duration, INT32_MIN, INT32_MAX));
    const glm::vec3 target = graphView->translateCamera(glm::vec3(x, y, z), ms, true, false);
    return QVector3D(target.x, target.y, target.z);
}

QVector3D HLXTrackersView::cameraTranslation() {
    ViewLock lock(*this, ViewLock::Reader);
    const glm::vec3 p = graphView->renderer->camera().position();
    return QVector3D(p.x, p.y, p.z);
}

void HLXTrackersView::doInitialAnimation() {
    ViewLock lock(*this);
    graphView->doInitialAnimation();
}

void HLXTrackersView::unselectCurrentSite() {
    ViewLock lock(*this);
}

void HLXTrackersView::resetGraph() {
    std::unique_ptr<HLXTrackersGraphView> old;
    {
        // The old graph leaves and the new one arrives under one lock, so a paint finds one or the
        // other, never an empty pointer.
        ViewLock lock(*this);
        old = std::move(graphView);
        // The new graph is handed only config and the built-in site images; tracking data, margins
        // and names from setIconizedSiteNames are not passed on here.
        graphView = makeGraph();
    }
    // May run the graph's whole destructor on this thread, so it comes after the mutex is released
    // and does not hold up a paint.
    disposeGraph(std::move(old));
    ViewLock lock(*this);
    // The item's size has not changed, so no signal will come, yet the new graph has not been
    // given a size; the flag makes the next paint resize it.
    sizeDirty = true;
    setContentsSize(deviceSize());
}

void HLXTrackersView::resetView() {
    ViewLock lock(*this);
    graphView->resetView(kResetViewMs);
}

void HLXTrackersView::setIconizedSiteNames(const QVariantMap& siteNameToTextureName) {
    ViewLock lock(*this);
    // Names are passed as given, without the folder and suffix that giveSiteImages adds, so the
    // caller supplies the full name.
    for (auto it = siteNameToTextureName.cbegin(); it != siteNameToTextureName.cend(); ++it)
        graphView->setSiteTexture(it.key().toStdString(), it.value().toString().toStdString());
}

void HLXTrackersView::enableFPSOverlay(bool show) {
    ViewLock lock(*this);
    graphView->renderer->enableFPSOverlay(show);
}

void HLXTrackersView::setMode(HLXTrackersView::GraphBehaviorMode mode) {
    ViewLock lock(*this);
    // Kept in the member as well as sent to the graph, so that a later resetGraph builds its graph
    // with the same mode.
    config.mode = static_cast<int32_t>(mode);
    if (mode == Mobile) {
        config.blurEnabled = false;
        config.layerScale = 0.5f;
    }
    graphView->setConfig(config);
}

QVariantMap HLXTrackersView::getTrackingStatistics(int limit) {
    HLXTrackingStatistics statistics;
    int64_t next = 0;
    {
        ViewLock lock(*this, ViewLock::Reader);
        if (!graphView) return QVariantMap();
        graphView->trackingStatistics(statistics);
        // Declared before dataLock so that it is released after it: the mutex belongs to this
        // object and must outlive the lock. The order is view mutex, then data mutex; code that
        // takes both the other way round could deadlock with this.
        std::shared_ptr<HLXTrackingData> tracking = graphView->trackingData();
        std::lock_guard<std::mutex> dataLock(tracking->mutex());
        next = tracking->next();
    }
    // Runs after both locks are released, on the local copy, and keeps the order of the list. A
    // limit below 1 gives all rows; a limit of 5 on 8 entries gives 5 rows, while the total still
    // says 8.
    auto top = [limit](const HLXTrackingStatistics::List& list) {
        QVariantList rows;
        for (const auto& [count, name] : list) {
            rows.append(QVariantMap{{"url", QString::fromStdString(name)}, {"counter", static_cast<qint64>(count)}});
            if (limit >= 1 && rows.size() == limit) break;
        }
        return rows;
    };
    return QVariantMap{
        {"topTrackers", top(statistics.trackers)},
        {"topTrackingSites", top(statistics.sites)},
        {"totalTrackers", static_cast<qint64>(statistics.trackers.size())},
        {"totalTrackingSites", static_cast<qint64>(statistics.sites.size())},
        {"next", static_cast<qint64>(next)},
    };
}

bool HLXTrackersView::isSelectionInfoVisible() {
    ViewLock lock(*this, ViewLock::Reader);
    return graphView->priv->selectionInfoVisible;
}

void HLXTrackersView::setSelectionInfoVisibility(bool show, long fadeDuration) {
    ViewLock lock(*this);
    graphView->setSelectionInfoVisibility(show, static_cast<int64_t>(fadeDuration));
}

// The index must be 0 to 3, for left, top, right and bottom; it is not checked, and the property
// accessors below pass constants.
float HLXTrackersView::margin(int index) {
    ViewLock lock(*this, ViewLock::Reader);
    float m[4];
    graphView->centeringMargins(m[0], m[1], m[2], m[3]);
    return m[index];
}

// The graph takes all four margins at once, so the other three are read and written back under the
// same lock: value 12 at index 1 turns 5, 0, 5, 0 into 5, 12, 5, 0. Calling margin() here instead
// would lock the mutex twice.
void HLXTrackersView::setMargin(int index, double value) {
    ViewLock lock(*this);
    float m[4];
    graphView->centeringMargins(m[0], m[1], m[2], m[3]);
    m[index] = static_cast<float>(value);
    graphView->setCenteringMargins(m[0], m[1], m[2], m[3]);
}

double HLXTrackersView::leftCenteringMargin() { return margin(0); }
void HLXTrackersView::setLeftCenteringMargin(double value) { setMargin(0, value); }
double HLXTrackersView::topCenteringMargin() { return margin(1); }
void HLXTrackersView::setTopCenteringMargin(double value) { setMargin(1, value); }
double HLXTrackersView::rightCenteringMargin() { return margin(2); }
void HLXTrackersView::setRightCenteringMargin(double value) { setMargin(2, value); }
double HLXTrackersView::bottomCenteringMargin() { return margin(3); }
void HLXTrackersView::setBottomCenteringMargin(double value) { setMargin(3, value); }
