#pragma once

#include "platform/MainQueue.h"

#include <QWidget>

#include <memory>

// The ordinary windows' class (Settings, Setup, Dictate Log, Help & Credits). A visible window
// whose height changes keeps its top edge and grows or shrinks downwards; animated resizes
// take 0.28 s, stepped on the main queue's clock (so tests see every frame on the virtual
// clock). An invisible window, or a frame of unchanged height, passes through untouched.
class TopAnchoredWindow : public QWidget {
    Q_OBJECT
public:
    explicit TopAnchoredWindow(QWidget* content = nullptr);

    static constexpr double animationResizeTime = 0.28;
    static constexpr double animationStepInterval = 1.0 / 60.0;

    // The window's frame (its geometry on the screen, without the desktop's decorations).
    QRect frame() const { return geometry(); }
    // The part of the frame the content lays itself out in.
    QRect contentLayoutRect() const { return contentsRect(); }

    // Moves and resizes the window; `display` repaints at once. With `animate`, the change
    // runs over 0.28 s.
    void setFrame(const QRect& frame, bool display, bool animate = false);
    void setContentSize(const QSize& size);
    // Centres the window on the screen it is on (the primary screen when it has none yet).
    void center();
    // Shows the window, brings it forward and gives it the keyboard: it is opened from the
    // status menu while another application's window is the active one.
    void makeKeyAndOrderFront();

    QWidget* content() const { return content_; }
    bool isAnimatingResize() const { return resizeTimer_ != nullptr; }
    // Where the window ends: the end of the resize under way, otherwise the frame itself.
    QRect targetFrame() const { return isAnimatingResize() ? resizeTo_ : frame(); }

protected:
    // Escape closes the window, from wherever the keyboard focus is inside it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect anchoredToTop(const QRect& frame) const;
    void stepResize();
    void finishResize();
    void stopResize();

    QWidget* content_ = nullptr;
    std::shared_ptr<platform::RepeatingTimer> resizeTimer_;
    std::shared_ptr<platform::WorkItem> resizeEnd_;
    QRect resizeFrom_;
    QRect resizeTo_;
    double resizeStart_ = 0;
};
