#pragma once

#include "ui/controls/MonoButton.h"

#include <QPointer>

class DictationSession;
class WidgetState;

// The settings window's record button, bound to the dictation session: "Record" starts a
// dictation, "Stop" ends the recording, "Processing" (disabled) waits for the text, and with a
// result or permission card on screen "Record" only dismisses it. A MonoButton in the large
// control size, as wide as its parent lets it be.
class RecordControlButton : public MonoButton {
    Q_OBJECT
public:
    explicit RecordControlButton(DictationSession* overlay, QWidget* parent = nullptr);

    struct Presentation {
        QString label;
        QString tooltip;
        bool enabled;
    };
    // What the button shows for a state, with the stored trigger key read now.
    static Presentation presentation(const WidgetState& state);

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    void press();
    QPointer<DictationSession> overlay_;
};
