#pragma once

#include "platform/KeyboardSynthesizer.h"

#include <functional>
#include <memory>
#include <set>

namespace platform {

class WaylandSession;

// Key events through a virtual keyboard of the compositor's (zwp_virtual_keyboard_v1), one for
// as long as the Wayland connection lasts: it carries the standard US keymap, so every program
// reads the keys as a real keyboard's, whatever the user's own layout. The events of postKeys
// keep their moments on the main queue's clock and run to the end even when the source is
// gone; keys pressed with postKey are released when the source is destroyed (and by the
// compositor with the keyboard, should this process end in the middle). Main thread.
class VirtualKeyboardKeySource : public SyntheticKeySource {
public:
    // Runs the callback once the clipboard writes under way have landed.
    using AfterClipboardWrites = std::function<void(std::function<void()>)>;

    // None when the compositor offers no virtual keyboard.
    static std::unique_ptr<VirtualKeyboardKeySource> create(WaylandSession& session,
                                                            AfterClipboardWrites afterClipboardWrites);
    ~VirtualKeyboardKeySource() override;

    bool postKey(quint16 keyCode, bool down, quint64 flags) override;
    void postKeys(const QList<SyntheticKeyEvent>& events, double spacing) override;

    // The kernel key code (linux/input-event-codes.h) of a virtual key code; -1 for none.
    static int evdevCodeForKeyCode(quint16 keyCode);
    // The keymap every virtual keyboard of ours carries.
    static QByteArray keymap();

    struct Device;

private:
    VirtualKeyboardKeySource(std::shared_ptr<Device> device, AfterClipboardWrites afterClipboardWrites);

    std::shared_ptr<Device> device_;
    AfterClipboardWrites afterClipboardWrites_;
    std::set<quint16> pressed_;
};

} // namespace platform
