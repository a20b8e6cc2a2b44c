#pragma once

#include <QPointer>
#include <QWidget>

#include <QVariantAnimation>

// The ordinary windows' class (Settings, Setup, Dictate Log, Help & Credits). A visible window
// whose height changes keeps its top edge and grows or shrinks downwards; animated resizes
// take 0.28 s. An invisible window, or a frame of unchanged height, passes through untouched.
class TopAnchoredWindow : public QWidget {
    Q_OBJECT
public:
    explicit TopAnchoredWindow(QWidget* content = nullptr);

    static constexpr int animationResizeTimeMs = 280;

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
    // Brings the window forward and gives it the keyboard, as an accessory application must.
    void makeKeyAndOrderFront();

    QWidget* content() const { return content_; }
    bool isAnimatingResize() const;
    // The resize under way, if any.
    QVariantAnimation* resizeAnimation() const { return resizeAnimation_; }

private:
    QRect anchoredToTop(const QRect& frame) const;

    QWidget* content_ = nullptr;
    QPointer<QVariantAnimation> resizeAnimation_;
};
