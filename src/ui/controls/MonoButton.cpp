/*
 * Paints a filled, rounded button whose fill opacity shows its state, and provides a way to lay
 * such a button out by its visible block. The widget is larger than the block by focusMargin on
 * each side, which leaves room for the focus ring. ColumnWideItem hides that margin from the
 * layout by shrinking the reported sizes and growing the assigned rectangle again.
 */
#include "ui/controls/MonoButton.h"

#include <QBoxLayout>
#include <QWidgetItem>

#include <algorithm>

#include "ui/FocusRingVisibility.h"
#include "ui/MonoStyle.h"

#include <QPainter>

MonoButton::MonoButton(const QString& text, QWidget* parent) : HoverButton(parent)
{
    setText(text);
    setFont(mono::systemFont(mono::bodySize, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MonoButton::setLargeControlSize(bool large)
{
    large_ = large;
    updateGeometry();
    update();
}

double MonoButton::fillOpacity() const
{
    // The order sets the priority: disabled wins over pressed, and pressed replaces the hover
    // fade. Halfway through the fade the result is 0.93.
    if (!isEnabled())
        return disabledOpacity;
    if (isDown())
        return pressedOpacity;
    return motion::lerp(1.0, hoverOpacity, hoverProgress());
}

QSize MonoButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 32 is 16 of space on each side of the label, inside the block.
    return QSize(metrics.horizontalAdvance(text()) + 32 + 2 * focusMargin,
                 metrics.height() + 2 * verticalPadding() + 2 * focusMargin);
}

void MonoButton::paintEvent(QPaintEvent*)
{
    const bool dark = mono::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
    const QPainterPath shape = mono::continuousRoundedRect(box, cornerRadius);
    painter.fillPath(shape, mono::withOpacity(dark ? Qt::white : Qt::black, fillOpacity()));
    painter.setFont(font());
    painter.setPen(dark ? Qt::black : Qt::white);
    painter.drawText(box, Qt::AlignCenter, text());
    if (FocusRingVisibility::showsRing(this))
        mono::drawFocusRing(painter, shape, dark);
}

namespace {

// The button's widget, laid out by what is drawn of it.
class ColumnWideItem : public QWidgetItem {
public:
    ColumnWideItem(QWidget* button, int margin) : QWidgetItem(button), margin_(margin) {}
    QSize sizeHint() const override { return shrunk(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return shrunk(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return shrunk(QWidgetItem::maximumSize()); }
    void setGeometry(const QRect& rect) override
    {
        // The inverse of shrunk(): with a margin of 3, a place 100 wide at x 20 gives a widget 106
        // wide at x 17, whose block fills the place exactly.
        QWidgetItem::setGeometry(rect.adjusted(-margin_, -margin_, margin_, margin_));
    }
    QRect geometry() const override { return QWidgetItem::geometry().adjusted(margin_, margin_, -margin_, -margin_); }

private:
    QSize shrunk(QSize size) const
    {
        const int most = QWIDGETSIZE_MAX;
        // QWIDGETSIZE_MAX means no limit, so it is passed on unchanged; subtracting the margins
        // would turn it into a real limit.
        return QSize(size.width() >= most ? most : std::max(0, size.width() - 2 * margin_),
                     size.height() >= most ? most : std::max(0, size.height() - 2 * margin_));
    }
    int margin_;
};

} // namespace

void addColumnWide(QBoxLayout* layout, QWidget* button, int focusMargin)
{
    // addItem() does not reparent the widget as addWidget() would, so it is done here.
    if (QWidget* owner = layout->parentWidget())
        button->setParent(owner);
    layout->addItem(new ColumnWideItem(button, focusMargin));
    // setParent() hides a widget, so it has to be shown again.
    button->show();
}
