/*
 * Ties a switch to a login item. A toggle by the user goes through apply(), which disables the row
 * until the item calls back, and showStoredValue() then sets the switch from what the item
 * reports, not from what was clicked.
 */
#include "ui/settings/StartAtLoginRow.h"

#include "platform/LoginItem.h"

#include <QPointer>

StartAtLoginRow::StartAtLoginRow(platform::LoginItem& item, QWidget* parent)
    : MonoSwitchRow(QString::fromUtf8(title), parent), item_(item)
{
    setToolTip(QString::fromUtf8(hint));
    showStoredValue();
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (!showing_)
            apply(on);
    });
}

void StartAtLoginRow::showStoredValue()
{
    // setChecked() emits toggled when the value differs; showing_ keeps that signal from reaching
    // apply() as if the user had clicked.
    showing_ = true;
    setChecked(item_.isEnabled());
    showing_ = false;
}

void StartAtLoginRow::apply(bool on)
{
    // One change at a time; the switch waits for the file to be written or removed.
    busy_ = true;
    setEnabled(false);
    // The row may be destroyed before the callback runs, and the guarded pointer then reads null.
    QPointer<StartAtLoginRow> weak(this);
    item_.setEnabled(on, [weak](std::optional<QString> failure) {
        if (!weak)
            return;
        weak->busy_ = false;
        weak->setEnabled(true);
        weak->setToolTip(failure ? QStringLiteral("Couldn't change the start at login: ") + *failure
                                 : QString::fromUtf8(hint));
        weak->showStoredValue();
    });
}
