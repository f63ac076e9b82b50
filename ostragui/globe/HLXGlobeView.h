#pragma once
// The QML item "HLXGlobeView": a painted item whose framebuffer the globe's renderer draws
// into on Qt Quick's render thread. QML calls, properties, the frame timer and size changes
// run on the GUI thread; updatePaintNode and paint on the render thread.
#include <QBasicTimer>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

#include <atomic>
#include <memory>

class GlobeViewRenderer;

class HLXGlobeView : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor globeBackgroundColor READ globeBackgroundColor WRITE setGlobeBackgroundColor)
    Q_PROPERTY(QColor globeForegroundColor READ globeForegroundColor WRITE setGlobeForegroundColor)
    Q_PROPERTY(QColor globeBorderColor READ globeBorderColor WRITE setGlobeBorderColor)
    Q_PROPERTY(float globeBorderWidth READ globeBorderWidth WRITE setGlobeBorderWidth)

public:
    enum ManipulationType { Down = 0, Move = 1, Up = 2 };
    Q_ENUM(ManipulationType)

    explicit HLXGlobeView(QQuickItem* parent = nullptr);
    ~HLXGlobeView() override;

    QColor globeBackgroundColor() const;
    void setGlobeBackgroundColor(const QColor& color);
    QColor globeForegroundColor() const;
    void setGlobeForegroundColor(const QColor& color);
    QColor globeBorderColor() const;
    void setGlobeBorderColor(const QColor& color);
    float globeBorderWidth() const;
    void setGlobeBorderWidth(float width);

    // For tests and the program's diagnostics.
    GlobeViewRenderer* globeRenderer() const { return renderer_.get(); }

    void paint(QPainter* painter) override;

public slots:
    // The globe takes no pointer input.
    void injectManipulationEvent(int x, int y, HLXGlobeView::ManipulationType type);
    void setNode(const QString& siteId, const QString& countryCode, double latitude, double longitude,
                 qlonglong durationMS = 500, bool force = false);
    void setCountryFlagUri(const QString& countryId, const QString& uri);

private slots:
    void onSizeChanged();

protected:
    void timerEvent(QTimerEvent* event) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    qreal devicePixelRatioOfScreen() const;

    bool initialized_ = false;
    QBasicTimer frameTimer_;
    std::atomic<bool> sizeChanged_{false};
    std::unique_ptr<GlobeViewRenderer> renderer_;
    // Whether the software scene graph's "draws nothing" line was written.
    std::atomic<bool> softwareNoticeLogged_{false};
};
