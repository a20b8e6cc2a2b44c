#pragma once

namespace platform {

// The name our own uinput keyboard is created under, by which the evdev reader tells it from
// the user's keyboards: the paste we type through it is no key of the user's.
inline constexpr char ownVirtualKeyboardName[] = "vantu dictate virtual keyboard";

} // namespace platform
