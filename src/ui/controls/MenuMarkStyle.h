#pragma once

#include <QProxyStyle>

// The look of the settings' option menus: a chosen item carries a check mark and the others
// nothing (the stock style draws an empty box beside every unchecked item, which reads as a
// list of several choices); disabled items are dimmed, not etched.
class MenuMarkStyle : public QProxyStyle {
public:
    MenuMarkStyle();
    static MenuMarkStyle& shared();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
