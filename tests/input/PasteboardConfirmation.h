#pragma once
// For desktop tests that drive the clipboard logic on the virtual clock against a real X
// server: the X server's confirmation of a write arrives as an X event, and what it sets off
// runs on the virtual queue, so both are kept going while waiting for it.

#include "support/DesktopTools.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/Pasteboard.h"

#include <memory>

namespace desktoptest {

// Until every write asked of the pasteboard so far has been confirmed, and what waited for it
// (the paste chord) has run.
inline bool writesConfirmed(VirtualMainQueue& queue, platform::Pasteboard& pasteboard, int limitMs = 10000)
{
    auto confirmed = std::make_shared<bool>(false);
    pasteboard.afterWrites([confirmed] { *confirmed = true; });
    return waitFor(
        [&] {
            queue.runUntilIdle();
            return *confirmed;
        },
        limitMs);
}

} // namespace desktoptest
