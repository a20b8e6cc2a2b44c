#pragma once

#include "platform/KeyboardSynthesizer.h"
#include "platform/linux/x11/SocketHolderProcess.h"

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct _XDisplay Display;

namespace platform {

// Synthesises key events with the XTest extension on an X connection of its own. Keys are
// found by their keysyms in the current keyboard layout. Main thread.
class SyntheticKeyEchoes;
class X11PasteboardRequests;

class XTestKeyboard : public KeyboardSynthesizer {
public:
    // displayName: the X display to type into; empty means $DISPLAY. Every event sent is
    // announced to `echoes`, when given, so this application's key monitor can leave it out.
    // holderProgram: the socket holder (SocketHolderProcess) that keeps the connection open
    // while a timed chord runs.
    explicit XTestKeyboard(const QByteArray& displayName = {}, SyntheticKeyEchoes* echoes = nullptr,
                           QString holderProgram = SocketHolderProcess::defaultProgram());
    ~XTestKeyboard() override;

    // Whether the display is open and offers XTest.
    bool isUsable() const { return connection_ != nullptr; }
    // Whether the window manager names an active X window (under XWayland: whether an XWayland
    // window has the keyboard focus).
    bool hasFocusedWindow() const;

    // The X key code that types a virtual key code in the current layout; 0 for none.
    unsigned int x11KeyCodeFor(quint16 keyCode);

    std::unique_ptr<SyntheticKeySource> createEventSource() override;
    quint64 heldModifierFlags() override;
    PasteChord pasteChordForFocusedWindow() override;
    std::unique_ptr<PasteboardRequestWatch> watchPasteboardRequestsOfFocusedWindow(std::function<void()> asked) override;

    // The connection, shared with the event sources it creates (they may outlive this object).
    struct Connection;

private:
    std::shared_ptr<Connection> connection_;
    // On the display Qt serves the pasteboard on; none for another display.
    std::unique_ptr<X11PasteboardRequests> pasteboardRequests_;
};

} // namespace platform
