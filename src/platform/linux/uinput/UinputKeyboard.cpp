/*
 * Makes one uinput device on a worker thread and hands out key sources that share it. The atomic
 * state_ tells the main thread how far the worker has got, and mutex_ guards the device_ pointer
 * passed between them. The state leaves idle once, so a second start() does nothing, even after a
 * failure.
 */
#include "platform/linux/uinput/UinputKeyboard.h"

#include "platform/linux/evdev/EvdevKeyCodes.h"
#include "platform/linux/evdev/OwnInputDevice.h"
#include "platform/linux/uinput/UinputDevice.h"
#include "platform/linux/uinput/UinputDeviceControl.h"
#include "platform/linux/uinput/UinputKeySource.h"

#include <QFile>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

namespace platform {

UinputKeyboard::UinputKeyboard(QString path, std::unique_ptr<UinputDeviceControl> control)
    : path_(std::move(path)), control_(control ? std::move(control) : std::make_unique<KernelUinputControl>())
{
}

UinputKeyboard::~UinputKeyboard()
{
    // The set-up is a few calls into the kernel; waiting for it keeps the device from
    // outliving us unseen.
    if (creator_.joinable())
        creator_.join();
}

void UinputKeyboard::start()
{
    if (state_ != State::idle)
        return;
    const QByteArray path = QFile::encodeName(path_);
    if (::access(path.constData(), W_OK) != 0) {
        state_ = State::unavailable;
        return;
    }
    // Set before the thread starts, so it cannot overwrite the ready or failed that the thread
    // stores.
    state_ = State::creating;
    creator_ = std::thread([this, path] {
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            state_ = State::failed;
            return;
        }
        // On failure the descriptor is closed here, because no UinputDevice owns it yet.
        if (!control_->create(fd, QByteArray(ownVirtualKeyboardName), declaredKeyCodes())) {
            ::close(fd);
            state_ = State::failed;
            return;
        }
        {
            std::lock_guard lock(mutex_);
            device_ = std::make_shared<UinputDevice>(fd, control_);
        }
        // Stored last: whoever reads ready then finds device_ filled in.
        state_ = State::ready;
    });
}

bool UinputKeyboard::isUsable() const
{
    const State state = state_;
    return state == State::creating || state == State::ready;
}

bool UinputKeyboard::isReady() const { return state_ == State::ready; }

std::unique_ptr<SyntheticKeySource> UinputKeyboard::createEventSource(AfterClipboardWrites afterClipboardWrites,
                                                                      KeyPositions keyPositions)
{
    if (!isReady())
        return nullptr;
    if (!keyPositions)
        keyPositions = [](quint16 keyCode) { return evdevCodeForVirtualKeyCode(keyCode); };
    std::lock_guard lock(mutex_);
    // The source shares the device, which therefore outlives this object while a source still
    // holds it.
    return std::make_unique<UinputKeySource>(device_, std::move(afterClipboardWrites), std::move(keyPositions));
}

std::vector<int> UinputKeyboard::declaredKeyCodes()
{
    // The keys of a keyboard's usual range (Escape to the media keys), and Fn.
    std::vector<int> codes;
    // Both ends are included: codes 1 to 248, and with KEY_FN, which lies above that range, 249
    // entries.
    for (int code = KEY_ESC; code <= KEY_MICMUTE; ++code)
        codes.push_back(code);
    codes.push_back(KEY_FN);
    return codes;
}

} // namespace platform
