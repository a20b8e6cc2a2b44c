#pragma once

#include "platform/KeyboardSynthesizer.h"
#include "platform/linux/uinput/UinputKeyboard.h"

#include <memory>
#include <map>

namespace platform {

class UinputDevice;

// Key events written to our uinput keyboard, each as its input_event record followed by
// SYN_REPORT, the way a keyboard's driver reports one change. The events of postKeys keep
// their moments on the main queue's clock and run to the end even when the source is gone;
// keys pressed with postKey are released when the source is destroyed (and by the kernel with
// the device, should this process end in the middle). Main thread.
class UinputKeySource : public SyntheticKeySource {
public:
    // keyPositions: where the user's layout has each key.
    UinputKeySource(std::shared_ptr<UinputDevice> device, UinputKeyboard::AfterClipboardWrites afterClipboardWrites,
                    UinputKeyboard::KeyPositions keyPositions);
    ~UinputKeySource() override;

    bool postKey(quint16 keyCode, bool down, quint64 flags) override;
    void postKeys(const QList<SyntheticKeyEvent>& events, double spacing) override;

private:
    std::shared_ptr<UinputDevice> device_;
    UinputKeyboard::AfterClipboardWrites afterClipboardWrites_;
    UinputKeyboard::KeyPositions keyPositions_;
    // Pressed with postKey: virtual key code → the kernel key code it went down as.
    std::map<quint16, int> pressed_;
};

} // namespace platform
