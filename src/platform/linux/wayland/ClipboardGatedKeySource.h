#pragma once

#include "platform/KeyboardSynthesizer.h"

#include <functional>
#include <memory>

namespace platform {

// A key source whose sequences wait until the clipboard writes under way have been taken by the
// compositor (and are dropped when another program's content replaced ours meanwhile), so the
// target pastes the new content, never the one before.
class ClipboardGatedKeySource : public SyntheticKeySource {
public:
    using AfterClipboardWrites = std::function<void(std::function<void()>)>;

    ClipboardGatedKeySource(std::unique_ptr<SyntheticKeySource> inner, AfterClipboardWrites afterClipboardWrites);

    bool postKey(quint16 keyCode, bool down, quint64 flags) override;
    void postKeys(const QList<SyntheticKeyEvent>& events, double spacing) override;

private:
    std::shared_ptr<SyntheticKeySource> inner_;
    AfterClipboardWrites afterClipboardWrites_;
};

} // namespace platform
