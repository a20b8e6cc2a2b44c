#pragma once

#include <QWidget>

class QPainter;

// The root of a window's content: puts the window background behind it — frosted glass (the
// window colour, translucent over the desktop) when the "glassBackgroundEnabled" setting is
// on and the desktop composites, the plain window colour otherwise — clears the backgrounds
// of scrolling areas inside so the backdrop shows through, and tints checkmarks, links and
// progress in primary instead of an accent colour. The setting is read each time the window
// is painted.
class MonoGlassWindow : public QWidget {
    Q_OBJECT
public:
    explicit MonoGlassWindow(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // Whether the translucent backdrop is drawn now (setting on and the desktop composites).
    bool showsGlass() const;

    // The opacity of the window colour in the glass backdrop.
    static constexpr double glassOpacity = 0.82;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void tint();
    void clearScrollBackgrounds();
    QWidget* content_;
};

// The glass backdrop alone, for views that draw it in a shape of their own.
void paintGlassBackground(QPainter& painter, const QRectF& rect, const QColor& windowColor);
