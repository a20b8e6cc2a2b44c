#pragma once

#include <QRegion>
#include <QWidget>

#include <optional>

class QPainter;

// The root of a window's content: puts the window background behind it — frosted glass (the
// window colour, translucent over the desktop) when the "glassBackgroundEnabled" setting is
// on and the desktop composites, the plain window colour otherwise — clears the backgrounds
// of scrolling areas inside so the backdrop shows through, and tints checkmarks, links and
// progress in primary instead of an accent colour. The setting is read each time the window
// is painted; a compositing manager that starts or stops later is followed at once.
class MonoGlassWindow : public QWidget {
    Q_OBJECT
public:
    explicit MonoGlassWindow(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // Whether the translucent backdrop is drawn now (setting on and the desktop composites).
    bool showsGlass() const;

    // The opacity of the window colour in the glass backdrop: see-through where the compositor
    // blurs what lies behind, nearly opaque where it does not (sharp text behind would
    // compete with the window's own).
    static constexpr double blurredGlassOpacity = 0.82;
    static constexpr double glassOpacity = 0.95;
    static double currentGlassOpacity();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void tint();
    void followCompositor();
    void requestBlur();
    bool observing_ = false;
    std::optional<QRegion> blurRequested_;
    void clearScrollBackgrounds();
    QWidget* content_;
};

// The glass backdrop alone, for views that draw it in a shape of their own.
void paintGlassBackground(QPainter& painter, const QRectF& rect, const QColor& windowColor);
