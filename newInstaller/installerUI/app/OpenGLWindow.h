#pragma once
// A frameless top-level window whose whole surface is an OpenGL scene. Qt's mouse and key
// events become the toolkit's events (Escape 27, Enter 13, letters upper case); a press on the
// background or on an element whose input is disabled drags the window; the toolkit's cursor
// becomes Qt's arrow or hand; a screen change posts "WindowsResolutionChanged" once until it is
// delivered. The installer's window adds its scene, size, place, title and what closing means.
// GUI thread only.
#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class OpenGLScene;

class COpenGLWindow : public QWindow {
public:
    COpenGLWindow();
    ~COpenGLWindow() override;

    // Sizes, places and titles the window, makes its scene, starts GL and shows it; false
    // ("Main window creation failed!") when no native window could be made.
    virtual bool CreateAndShow();
    virtual void OnResolutionChanged();
    // The idle step's drawing (at most one frame per 10 ms, the scene's own rule).
    void renderIdle();
    OpenGLScene* getScene() const { return scene.get(); }
    // The frame clock every scene made from now on starts with (null: the monotonic clock), so
    // that a test drives even the first frame.
    static void setSceneClock(std::function<std::uint64_t()> clock);
    bool isDragging() const { return dragging; }

protected:
    virtual bool isDraggable() const { return false; }
    virtual std::unique_ptr<OpenGLScene> createScene() = 0;
    virtual void setupWindow() = 0;
    virtual void OnClose() {}

    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void watchScreen(QScreen* screen);

    std::unique_ptr<OpenGLScene> scene;
    bool dragging = false;
    int dragLeft = 0;
    int dragTop = 0;
    int dragStartX = 0;
    int dragStartY = 0;
};

class OpenGLWindowInstaller : public COpenGLWindow {
public:
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 560;

    OpenGLWindowInstaller(int mode, std::u16string installedVersion, std::u16string installingVersion,
                          bool improveServiceEnabled);

protected:
    bool isDraggable() const override { return true; }
    std::unique_ptr<OpenGLScene> createScene() override;
    void setupWindow() override;
    // Posts "ExitProcess" 1; the window stays.
    void OnClose() override;

private:
    int mode;
    std::u16string installedVersion;
    std::u16string installingVersion;
    bool improveServiceEnabled;
};

// The toolkit's event key of a Qt key event: 27 Escape, 13 Enter, 8 Backspace, 9 Tab, letters
// and digits as their upper-case character codes, else Qt's key number.
int toolkitKeyCode(int qtKey);
