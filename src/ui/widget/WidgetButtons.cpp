/*
 * Paints the two buttons of the widget's cards, a capsule with a title and optional symbol, and a
 * round close button. The setters store a value and ask for a repaint, and painting combines it
 * with the hover-dependent opacities from the header. The capsule's size hint and its painting
 * repeat the same sums, so a change to padding or spacing has to be made in both.
 */
#include "ui/widget/WidgetButtons.h"

#include "ui/MonoStyle.h"

#include <QPainter>

namespace {
// The widget is always dark: primary is white.
QColor widgetPrimary(double opacity) { return mono::primary(true, opacity); }
} // namespace

WidgetCapsuleButton::WidgetCapsuleButton(QWidget* parent) : HoverButton(parent)
{
    setFont(mono::systemFont(fontSize, QFont::DemiBold));
    // The widget never takes the keyboard from the application being typed in.
    setFocusPolicy(Qt::NoFocus);
}

// Resizes at once because the size hint depends on the title and symbol. The top-left corner stays
// put, so a centred button has to be placed again afterwards.
void WidgetCapsuleButton::setLabel(const QString& title, std::optional<Symbol> symbol)
{
    setText(title);
    symbol_ = symbol;
    resize(sizeHint());
    update();
}

// Only the drawing scales, not the widget, so a scale above the 1.08 reserved in sizeHint() is cut
// off at the widget's edges.
void WidgetCapsuleButton::setScale(double scale)
{
    scale_ = scale;
    update();
}

void WidgetCapsuleButton::setContentOpacity(double opacity)
{
    contentOpacity_ = opacity;
    update();
}

QSize WidgetCapsuleButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(text()) + 20;
    if (symbol_)
        width += symbolWidth(*symbol_, fontSize) + symbolSpacing;
    // Room for the 1.08 pulse.
    return QSize(static_cast<int>(std::ceil(width * 1.08)), static_cast<int>(std::ceil((metrics.height() + 12) * 1.08)));
}

void WidgetCapsuleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(contentOpacity_);
    const QFontMetricsF metrics(font());
    // The unscaled width: a 30 px title with a 12 px symbol gives 30 + 20 + 12 + 5 = 67, centred
    // in a widget ceil(67 × 1.08) = 73 wide.
    double width = metrics.horizontalAdvance(text()) + 20;
    const double symbolW = symbol_ ? symbolWidth(*symbol_, fontSize) : 0;
    if (symbol_)
        width += symbolW + symbolSpacing;
    const double height = metrics.height() + 12;
    const QPointF c(this->width() / 2.0, this->height() / 2.0);
    painter.translate(c);
    painter.scale(scale_, scale_);
    painter.translate(-c);
    const QRectF capsule(c.x() - width / 2, c.y() - height / 2, width, height);
    painter.fillPath(mono::capsule(capsule), widgetPrimary(fillOpacity()));
    double x = capsule.left() + 10;
    if (symbol_) {
        drawSymbol(painter, *symbol_, QPointF(x + symbolW / 2, c.y()), fontSize, widgetPrimary(1));
        x += symbolW + symbolSpacing;
    }
    painter.setFont(font());
    painter.setPen(widgetPrimary(1));
    painter.drawText(QRectF(x, capsule.top(), capsule.right() - 10 - x + 1, height), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

WidgetCloseButton::WidgetCloseButton(QWidget* parent) : HoverButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(sizeHint());
}

void WidgetCloseButton::setContentOpacity(double opacity)
{
    contentOpacity_ = opacity;
    update();
}

void WidgetCloseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(contentOpacity_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(widgetPrimary(circleOpacity()));
    painter.drawEllipse(QRectF(0, 0, 26, 26));
    drawSymbol(painter, Symbol::xmark, QPointF(13, 13), 11, widgetPrimary(symbolOpacity()));
}
