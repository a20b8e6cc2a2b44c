#pragma once

#include "platform/KeyboardSynthesizer.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

class WaylandSession;
class XTestKeyboard;

// Synthesises keys in a Wayland session. Native Wayland windows get them from the compositor's
// virtual keyboard (zwp_virtual_keyboard_v1) through Debian's wtype, one short-lived process
// per sequence, which the compositor times and which releases what it pressed when it ends,
// so no key stays held whatever happens to this process. Windows of XWayland programs get
// them through XTest, which only they see. Main thread.
class WtypeKeyboard : public KeyboardSynthesizer {
public:
    // Runs the callback once the clipboard writes under way have landed, so the target finds
    // the new content when the paste chord reaches it.
    using AfterClipboardWrites = std::function<void(std::function<void()>)>;

    WtypeKeyboard(const WaylandSession& session, XTestKeyboard& xtest, AfterClipboardWrites afterClipboardWrites = {},
                  QString wtypePath = {});

    // Whether keys reach native Wayland windows: the compositor offers the virtual keyboard and
    // wtype is installed.
    bool reachesWaylandWindows() const;
    // Whether the keyboard focus is on a window of an XWayland program.
    bool xwaylandWindowFocused() const;

    std::unique_ptr<SyntheticKeySource> createEventSource() override;
    quint64 heldModifierFlags() override;
    PasteChord pasteChordForFocusedWindow() override;

    // wtype's command line for the sequence: modifiers by name (-M/-m), other keys by keysym
    // (-P/-p), `spacing` seconds (-s) between events. Events without a keysym are left out.
    static QStringList argumentsFor(const QList<SyntheticKeyEvent>& events, double spacing);

private:
    const WaylandSession& session_;
    XTestKeyboard& xtest_;
    AfterClipboardWrites afterClipboardWrites_;
    QString wtypePath_;
};

} // namespace platform
