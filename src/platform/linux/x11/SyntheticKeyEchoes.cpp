/*
 * Queues the key events sent, oldest first; consume() removes the first entry with the same key
 * code and direction, so two identical presses need two echoes.
 */
#include "platform/linux/x11/SyntheticKeyEchoes.h"

#include <algorithm>

namespace platform {

void SyntheticKeyEchoes::expect(int x11KeyCode, bool pressed)
{
    forgetStale();
    pending_.push_back({x11KeyCode, pressed, std::chrono::steady_clock::now()});
}

bool SyntheticKeyEchoes::consume(int x11KeyCode, bool pressed)
{
    forgetStale();
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const Pending& p) { return p.x11KeyCode == x11KeyCode && p.pressed == pressed; });
    if (it == pending_.end())
        return false;
    pending_.erase(it);
    return true;
}

void SyntheticKeyEchoes::forgetStale()
{
    const auto now = std::chrono::steady_clock::now();
    // Entries are appended in time order, so the first fresh one ends the search.
    while (!pending_.empty() && now - pending_.front().sentAt > lifetime)
        pending_.pop_front();
}

} // namespace platform
