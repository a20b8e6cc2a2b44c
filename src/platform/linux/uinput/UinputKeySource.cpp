#include "platform/linux/uinput/UinputKeySource.h"

#include "platform/MainQueue.h"
#include "platform/linux/evdev/EvdevKeyCodes.h"
#include "platform/linux/uinput/UinputDevice.h"

namespace platform {

namespace {

bool send(UinputDevice& device, quint16 keyCode, bool down)
{
    const int code = evdevCodeForVirtualKeyCode(keyCode);
    return code >= 0 && device.writeKey(code, down);
}

} // namespace

UinputKeySource::UinputKeySource(std::shared_ptr<UinputDevice> device, UinputKeyboard::AfterClipboardWrites afterClipboardWrites)
    : device_(std::move(device)), afterClipboardWrites_(std::move(afterClipboardWrites))
{
}

UinputKeySource::~UinputKeySource()
{
    // What postKey pressed and left down; a postKeys sequence releases its keys itself.
    for (quint16 keyCode : pressed_)
        send(*device_, keyCode, false);
}

bool UinputKeySource::postKey(quint16 keyCode, bool down, quint64)
{
    if (!send(*device_, keyCode, down))
        return false;
    if (down)
        pressed_.insert(keyCode);
    else
        pressed_.erase(keyCode);
    return true;
}

void UinputKeySource::postKeys(const QList<SyntheticKeyEvent>& events, double spacing)
{
    // The scheduled events hold the device: it lives until the last has been written.
    auto run = [device = device_, events, spacing] {
        for (qsizetype i = 0; i < events.size(); ++i) {
            const SyntheticKeyEvent event = events[i];
            if (i == 0)
                send(*device, event.keyCode, event.down);
            else
                mainQueue().after(spacing * double(i), [device, event] { send(*device, event.keyCode, event.down); });
        }
    };
    if (afterClipboardWrites_)
        afterClipboardWrites_(std::move(run));
    else
        run();
}

} // namespace platform
