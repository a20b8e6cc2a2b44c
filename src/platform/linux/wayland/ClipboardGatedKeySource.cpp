/*
 * Passes key events to an inner source, holding back whole sequences until the clipboard callback
 * lets them run. Without a callback they run at once.
 */
#include "platform/linux/wayland/ClipboardGatedKeySource.h"

namespace platform {

ClipboardGatedKeySource::ClipboardGatedKeySource(std::unique_ptr<SyntheticKeySource> inner,
                                                 AfterClipboardWrites afterClipboardWrites)
    : inner_(std::move(inner)), afterClipboardWrites_(std::move(afterClipboardWrites))
{
}

bool ClipboardGatedKeySource::postKey(quint16 keyCode, bool down, quint64 flags)
{
    // A single key does not wait, so it can overtake a sequence that is still held back.
    return inner_->postKey(keyCode, down, flags);
}

void ClipboardGatedKeySource::postKeys(const QList<SyntheticKeyEvent>& events, double spacing)
{
    // The inner source lives until the sequence has been handed over.
    auto run = [inner = inner_, events, spacing] { inner->postKeys(events, spacing); };
    if (afterClipboardWrites_)
        afterClipboardWrites_(std::move(run));
    else
        run();
}

} // namespace platform
