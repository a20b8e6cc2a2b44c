/*
 * Draws a full-width row with a title, a current value and a chevron, and pops up a menu when
 * clicked. The row does not change its value when an option is chosen; that comes in through
 * setValue(). sizeHint() and paintEvent() use the same paddings and gaps, so a change to one must
 * be made in the other.
 */
#include "ui/controls/MenuRow.h"

#include "ui/FocusRingVisibility.h"
#include "ui/MonoStyle.h"
#include "ui/Symbols.h"
#include "ui/controls/HoverRow.h"
#include "ui/controls/MenuMarkStyle.h"
#include "ui/controls/RowHighlight.h"

#include <QCursor>
#include <QPainter>

MenuRow::MenuRow(const QString& title, const QString& value, const QString& help, QWidget* parent)
    : HoverButton(parent), title_(title), value_(value)
{
    setFont(mono::systemFont(mono::calloutSize));
    setToolTip(help);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &MenuRow::openMenu);
    menu_.setStyle(&MenuMarkStyle::shared());
    // The open menu had the pointer, so the row heard no leave: its highlight goes with the
    // menu unless the pointer is back on the row.
    connect(&menu_, &QMenu::aboutToHide, this, [this] { setHovering(rect().contains(mapFromGlobal(QCursor::pos()))); });
}

void MenuRow::setValue(const QString& value)
{
    value_ = value;
    // The size hint, which is also the minimum size, includes the value's width, so the layout has
    // to ask for it again.
    updateGeometry();
    update();
}

QSize MenuRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 8 is the least gap between title and value. Adding 1 before the cast keeps the chevron's
    // fractional width from being cut off.
    const int width = HoverRow::horizontalPadding * 2 + metrics.horizontalAdvance(title_) + 8
                      + metrics.horizontalAdvance(value_) + spacing
                      + static_cast<int>(symbolWidth(Symbol::chevronUpChevronDown, chevronSize) + 1);
    return QSize(width, metrics.height() + HoverRow::verticalPadding * 2);
}

void MenuRow::openMenu()
{
    // Emitted before the menu is measured, so options added by a directly connected slot count in
    // its placement.
    emit menuOpened();
    // The menu's right edge lines up with the chevron's: in a row 400 wide, a menu 150 wide starts
    // at 238 and ends at 388. popup() returns at once, without waiting for a choice.
    menu_.popup(mapToGlobal(QPoint(width() - menu_.sizeHint().width() - HoverRow::horizontalPadding, height())));
}

void MenuRow::paintEvent(QPaintEvent*)
{
    const bool dark = mono::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to everything painted after it, so it is set before the highlight.
    if (!isEnabled())
        painter.setOpacity(0.5);
    paintRowHighlight(painter, *this, HoverRow::highlight * hoverProgress());
    const QFontMetrics metrics(font());
    const double chevronWidth = symbolWidth(Symbol::chevronUpChevronDown, chevronSize);
    const double right = width() - HoverRow::horizontalPadding;
    drawSymbol(painter, Symbol::chevronUpChevronDown, QPointF(right - chevronWidth / 2, height() / 2.0), chevronSize,
               mono::secondary(dark));
    const double valueRight = right - chevronWidth - spacing;
    const double titleWidth = metrics.horizontalAdvance(title_);
    // What is left for the value once the title has its full width. With a row of 300, a title of
    // 80 and a chevron of 10, valueRight is 272 and the space 172; a longer value is elided, and a
    // negative space counts as 0.
    const double valueSpace = valueRight - (HoverRow::horizontalPadding + titleWidth + 8);
    const QString value = metrics.elidedText(value_, Qt::ElideRight, static_cast<int>(std::max(0.0, valueSpace)));
    painter.setFont(font());
    painter.setPen(mono::secondary(dark));
    painter.drawText(
        QRectF(valueRight - metrics.horizontalAdvance(value), 0, metrics.horizontalAdvance(value) + 1, height()),
        Qt::AlignLeft | Qt::AlignVCenter, value);
    painter.setPen(mono::primary(dark));
    painter.drawText(QRectF(HoverRow::horizontalPadding, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title_);
    if (FocusRingVisibility::showsRing(this))
        mono::drawFocusRing(painter, mono::continuousRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8), dark);
}
