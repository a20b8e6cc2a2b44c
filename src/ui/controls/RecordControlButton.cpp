/*
 * Maps the dictation session's state to a button face, and a click to the matching session call.
 * The state is never kept here: refresh reads it again on each stateChanged signal, tooltip
 * request and show, and press reads it once more at the click. Without a session the button shows
 * the idle face and a click does nothing.
 */
#include "ui/controls/RecordControlButton.h"

#include "app/DictationSession.h"
#include "settings/AppSettings.h"

#include <QEvent>

RecordControlButton::RecordControlButton(DictationSession* overlay, QWidget* parent)
    : MonoButton(QString(), parent), overlay_(overlay)
{
    setLargeControlSize(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &RecordControlButton::press);
    if (overlay_)
        connect(overlay_, &DictationSession::stateChanged, this, &RecordControlButton::refresh);
    // The signal only reports later changes, so the first face has to be set here.
    refresh();
}

RecordControlButton::Presentation RecordControlButton::presentation(const WidgetState& state)
{
    const QString startTip =
        QStringLiteral("Start recording (or double-tap %1)").arg(AppSettings::triggerKey().displayName());
    switch (state.kind()) {
    case WidgetState::Case::listening:
        return {QStringLiteral("Stop"), QStringLiteral("Stop recording"), true};
    case WidgetState::Case::processing:
        return {QStringLiteral("Processing"), QStringLiteral("Turning your speech into text…"), false};
    // These three share one face, but press treats them differently: idle starts a dictation, the
    // other two dismiss what is on screen.
    case WidgetState::Case::idle:
    case WidgetState::Case::result:
    case WidgetState::Case::permissionNeeded:
        break;
    }
    return {QStringLiteral("Record"), startTip, true};
}

bool RecordControlButton::event(QEvent* event)
{
    // The tooltip names the trigger key chosen in the settings at the moment it is shown.
    if (event->type() == QEvent::ToolTip || event->type() == QEvent::Show)
        refresh();
    // Comes after refresh, so that the base class handles the event with the new text already in
    // place.
    return MonoButton::event(event);
}

void RecordControlButton::refresh()
{
    const Presentation p = presentation(overlay_ ? overlay_->state() : WidgetState::idle());
    setText(p.label);
    setToolTip(p.tooltip);
    setEnabled(p.enabled);
    update();
}

void RecordControlButton::press()
{
    // The QPointer turns null by itself when the session is destroyed, so this also covers a
    // button that outlives it.
    if (!overlay_)
        return;
    switch (overlay_->state().kind()) {
    case WidgetState::Case::idle:
        overlay_->beginListeningIfAuthorized();
        break;
    case WidgetState::Case::listening:
        overlay_->finishListening();
        break;
    case WidgetState::Case::processing:
        break;
    case WidgetState::Case::result:
    case WidgetState::Case::permissionNeeded:
        overlay_->dismiss();
        break;
    }
}
