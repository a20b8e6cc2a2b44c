/*
 * Adjusts the Fusion style for menus by replacing the check indicator and switching off etched
 * disabled text. Both overrides answer their own cases and pass the rest to the base style. One
 * shared instance, made on first use, serves the menus that ask for it.
 */
#include "ui/controls/MenuMarkStyle.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

MenuMarkStyle::MenuMarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

MenuMarkStyle& MenuMarkStyle::shared()
{
    // Parented to the application, so it goes with it and after every menu.
    static MenuMarkStyle* const style = [] {
        auto* made = new MenuMarkStyle;
        // A widget does not take ownership of the style it is given, so the application has to own
        // it.
        made->setParent(qApp);
        return made;
    }();
    return *style;
}

int MenuMarkStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const
{
    if (hint == SH_EtchDisabledText)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void MenuMarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    // The widget test limits this to menus; check boxes elsewhere, or drawn without a widget, keep
    // the Fusion look.
    if ((element == PE_IndicatorCheckBox || element == PE_IndicatorMenuCheckMark) && qobject_cast<const QMenu*>(widget)) {
        if (!(option->state & State_On))
            return;
        // A tick in the item's text colour.
        const QRectF r = QRectF(option->rect).adjusted(2, 2, -2, -2);
        QPainterPath tick;
        // The points are fractions of the inset square, so the tick scales: a 20 by 20 rect at the
        // origin gives (3.92, 10.8), (8.4, 15.12) and (16.4, 4.88).
        tick.moveTo(r.left() + r.width() * 0.12, r.top() + r.height() * 0.55);
        tick.lineTo(r.left() + r.width() * 0.40, r.top() + r.height() * 0.82);
        tick.lineTo(r.left() + r.width() * 0.90, r.top() + r.height() * 0.18);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor colour =
            option->palette.color(option->state & State_Enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
        painter->setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
