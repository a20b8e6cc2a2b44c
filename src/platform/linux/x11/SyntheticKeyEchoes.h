#pragma once

#include <chrono>
#include <deque>

namespace platform {

// The key events this application synthesised itself, so the key monitor can tell them from
// the user's. The paste chords press Control or Shift, which can be the trigger key too (Control
// is the default): without this, every automatic paste would count as one tap of the trigger,
// and a single press by the user just after it would start or stop a dictation.
// Main thread only.
class SyntheticKeyEchoes {
public:
    // A key event of ours (X key code, press or release) is on its way to the server.
    void expect(int x11KeyCode, bool pressed);
    // Whether a raw key event that arrived is the echo of one of ours; it is then used up.
    bool consume(int x11KeyCode, bool pressed);

private:
    struct Pending {
        int x11KeyCode;
        bool pressed;
        std::chrono::steady_clock::time_point sentAt;
    };
    void forgetStale();

    // An echo that never came (the server dropped the event) must not swallow a real press
    // much later; echoes arrive within milliseconds.
    static constexpr std::chrono::seconds lifetime{2};
    std::deque<Pending> pending_;
};

} // namespace platform
