// The keys of the paste chords reach the virtual keyboard as the kernel numbers them, so the
// standard keymap it carries turns them into Control, Shift, V and Insert.
#include "platform/linux/wayland/VirtualKeyboardKeySource.h"

#include "platform/KeyCodes.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(VirtualKeyboardKeySource, ChordKeysHaveTheirKernelCodes)
{
    const std::pair<quint16, int> cases[] = {
        {KeyCode::control, KEY_LEFTCTRL},
        {KeyCode::rightControl, KEY_RIGHTCTRL},
        {KeyCode::shift, KEY_LEFTSHIFT},
        {KeyCode::rightShift, KEY_RIGHTSHIFT},
        {KeyCode::v, KEY_V},
        {KeyCode::insert, KEY_INSERT},
        {KeyCode::option, KEY_LEFTALT},
        {KeyCode::command, KEY_LEFTMETA},
    };
    for (const auto& [keyCode, code] : cases)
        EXPECT_EQ(VirtualKeyboardKeySource::evdevCodeForKeyCode(keyCode), code) << keyCode;
    EXPECT_EQ(VirtualKeyboardKeySource::evdevCodeForKeyCode(KeyCode::unknown), -1);
}

} // namespace
