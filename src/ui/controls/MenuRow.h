#pragma once

#include "ui/controls/HoverButton.h"

#include <QMenu>

// A settings row that opens a menu: the title in primary, at least 8 of space, the current
// value in secondary on one line and an up-and-down chevron (10 px semibold, secondary),
// spacing 6. A click anywhere on the row (or Space/Return) opens the menu below it; the row
// carries the tooltip `help` and lights up under the pointer. Callers fill menu() with the
// options and update the value when one is chosen.
class MenuRow : public HoverButton {
    Q_OBJECT
public:
    MenuRow(const QString& title, const QString& value, const QString& help, QWidget* parent = nullptr);

    QMenu* menu() { return &menu_; }
    QString title() const { return title_; }
    QString value() const { return value_; }
    void setValue(const QString& value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int spacing = 6;
    static constexpr double chevronSize = 10;

signals:
    void menuOpened();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();
    QString title_;
    QString value_;
    QMenu menu_;
};
