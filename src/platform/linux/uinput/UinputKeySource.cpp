#include "platform/linux/uinput/UinputKeySource.h"

#include "platform/MainQueue.h"
#include "platform/linux/uinput/UinputDevice.h"

namespace platform {

UinputKeySource::UinputKeySource(std::shared_ptr<UinputDevice> device,
                                 UinputKeyboard::AfterClipboardWrites afterClipboardWrites,
                                 UinputKeyboard::KeyPositions keyPositions)
    : device_(std::move(device)), afterClipboardWrites_(std::move(afterClipboardWrites)),
      keyPositions_(std::move(keyPositions))
{
}

UinputKeySource::~UinputKeySource()
{
    // What postKey pressed and left down, released where it went down; a postKeys sequence
    // releases its keys itself.
    for (const auto& [keyCode, code] : pressed_)
        device_->writeKey(code, false);
}

bool UinputKeySource::postKey(quint16 keyCode, bool down, quint64)
{
    const auto held = pressed_.find(keyCode);
    const int code = !down && held != pressed_.end() ? held->second : keyPositions_(keyCode);
    if (code < 0 || !device_->writeKey(code, down))
        return false;
    if (down)
        pressed_[keyCode] = code;
    else
        pressed_.erase(keyCode);
    return true;
}

void UinputKeySource::postKeys(const QList<SyntheticKeyEvent>& events, double spacing)
{
    // The places are looked up once, before the first event, so a key goes up where it went
    // down even if the layout changes in the middle. The scheduled events hold the device: it
    // lives until the last has been written.
    auto run = [device = device_, events, spacing, keyPositions = keyPositions_] {
        for (qsizetype i = 0; i < events.size(); ++i) {
            const int code = keyPositions(events[i].keyCode);
            if (code < 0)
                continue; // skipped; the next event keeps its moment
            const bool down = events[i].down;
            if (i == 0)
                device->writeKey(code, down);
            else
                mainQueue().after(spacing * double(i), [device, code, down] { device->writeKey(code, down); });
        }
    };
    if (afterClipboardWrites_)
        afterClipboardWrites_(std::move(run));
    else
        run();
}

} // namespace platform
