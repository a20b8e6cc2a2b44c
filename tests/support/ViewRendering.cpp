/*
 * Renders widgets without showing them and sends them made-up pointer events, so tests can check
 * pixels, texts and reactions. Both render() and paintedTexts() first settle the widget's size and
 * layout through prepare(), then paint its children too: one into an image, the other into a
 * device whose engine collects text items. The colour helpers then work on the finished image.
 * hover() and click() send events straight to the widget, so they do not lay it out first.
 */
#include "support/ViewRendering.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <ostream>

namespace viewtest {

namespace {

// A paint device that keeps the text of every text item and draws nothing.
class TextRecordingEngine : public QPaintEngine {
public:
    // Claiming every feature leaves QPainter nothing to emulate through other drawing calls.
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    QStringList texts;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
};

class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : size_(size) {}
    TextRecordingEngine engine;
    // QPaintDevice declares this const while painting changes the engine, hence the cast. The
    // device owns the engine, so the texts must be read before the device goes.
    QPaintEngine* paintEngine() const override { return const_cast<TextRecordingEngine*>(&engine); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects this ratio as a fixed-point number, so a ratio of 1 is reported as Qt's
            // scale factor itself.
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    QSize size_;
};

// Leaves the widget sized, styled and laid out. An empty size, including one with a single zero
// side, is replaced by the size hint.
void prepare(QWidget& widget, QSize size)
{
    if (size.isEmpty())
        size = widget.sizeHint();
    widget.resize(size);
    widget.ensurePolished();
    if (QLayout* layout = widget.layout())
        layout->activate();
    // Children's layouts settle once the widget is laid out at its size.
    QApplication::sendPostedEvents();
}

} // namespace

QImage render(QWidget& widget, QSize size)
{
    prepare(widget, size);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the render flags leave out the window background, so
    // this fill supplies it wherever nothing is painted.
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QColor blend(const QColor& under, const QColor& over, double opacity)
{
    // The colour's own alpha and the opacity multiply: alpha 0.5 at opacity 0.5 gives 0.25, so a
    // channel going from 0 to 1 ends at 0.25.
    const double a = over.alphaF() * opacity;
    return QColor::fromRgbF(under.redF() + (over.redF() - under.redF()) * a,
                            under.greenF() + (over.greenF() - under.greenF()) * a,
                            under.blueF() + (over.blueF() - under.blueF()) * a, 1.0);
}

// Distance is the sum of the red, green and blue differences, without alpha. On a tie the first
// pixel in row order stays.
QColor ink(const QImage& image, const QRect& area, const QColor& background)
{
    QColor furthest = background;
    int distance = -1;
    // Clipping keeps pixelColor() within the image. If nothing overlaps, the loops do not run and
    // the background is returned.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                          + std::abs(c.blue() - background.blue());
            if (d > distance) {
                distance = d;
                furthest = c;
            }
        }
    return furthest;
}

QStringList paintedTexts(QWidget& widget)
{
    prepare(widget, widget.size().isEmpty() ? QSize() : widget.size());
    TextRecordingDevice device(widget.size());
    widget.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.engine.texts;
}

void hover(QWidget& widget, bool inside)
{
    // The leave position lies just outside the top left corner.
    const QPointF pos = inside ? QPointF(widget.width() / 2.0, widget.height() / 2.0) : QPointF(-1, -1);
    QHoverEvent event(inside ? QEvent::HoverEnter : QEvent::HoverLeave, pos, widget.mapToGlobal(pos), QPointF(-1, -1));
    QApplication::sendEvent(&widget, &event);
}

void click(QWidget& widget, QPoint pos)
{
    // A negative x alone selects the centre; y is not looked at.
    if (pos.x() < 0)
        pos = widget.rect().center();
    const QPointF global = widget.mapToGlobal(QPointF(pos));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // The held buttons describe the state after the event: left for the press, none for the
    // release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

} // namespace viewtest

// GoogleTest finds this operator through QColor's own global namespace and uses it to print
// colours in failure messages.
std::ostream& operator<<(std::ostream& out, const QColor& color)
{
    return out << "rgba(" << color.red() << "," << color.green() << "," << color.blue() << "," << color.alpha() << ")";
}
