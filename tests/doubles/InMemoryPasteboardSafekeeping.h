#pragma once

#include "platform/PasteboardSafekeeping.h"

#include <functional>

// Keeps the pasteboard content in memory, as if in a file that outlives the process. Installs
// itself while it lives. Completions run through the main queue.
class InMemoryPasteboardSafekeeping : public platform::PasteboardSafekeeping {
public:
    InMemoryPasteboardSafekeeping();
    ~InMemoryPasteboardSafekeeping() override;

    void keep(const platform::KeptPasteboard& kept, std::function<void(bool)> done) override;
    void kept(std::function<void(std::optional<platform::KeptPasteboard>)> completion) override;
    void discard() override;

    std::optional<platform::KeptPasteboard> stored;
    // Off: keeping fails, as without a runtime folder.
    bool canKeep = true;
    int keeps = 0;
    // Called as each keep begins.
    std::function<void()> whenKept;

private:
    platform::PasteboardSafekeeping* previous_;
};
