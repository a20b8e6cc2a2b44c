// Where our uinput keyboard sends the paste chord's keys, read from the X server's keymap (in
// a Wayland session XWayland's, which carries the compositor's): the US places on a US layout,
// V where Dvorak has it once the layout changes.
#include "platform/linux/wayland/WaylandKeyboard.h"
#include "platform/linux/x11/XTestKeyboard.h"

#include "support/DesktopTools.h"
#include "platform/KeyCodes.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

bool setLayout(const QStringList& arguments) { return desktoptest::runTool("setxkbmap", arguments).has_value(); }

using desktoptest::waitFor;

TEST(UinputKeyPositionsDesktop, ThePasteKeysGoWhereTheLayoutHasThem)
{
    XTestKeyboard xtest;
    ASSERT_TRUE(xtest.isUsable());
    ASSERT_TRUE(setLayout({"-layout", "us"}));
    const std::pair<quint16, int> us[] = {{KeyCode::control, KEY_LEFTCTRL},
                                          {KeyCode::shift, KEY_LEFTSHIFT},
                                          {KeyCode::v, KEY_V},
                                          {KeyCode::insert, KEY_INSERT}};
    for (const auto& [keyCode, code] : us)
        EXPECT_EQ(WaylandKeyboard::uinputKeyCodeFor(xtest, keyCode), code) << keyCode;

    ASSERT_TRUE(setLayout({"-layout", "us", "-variant", "dvorak"}));
    const bool moved = waitFor([&] { return WaylandKeyboard::uinputKeyCodeFor(xtest, KeyCode::v) == KEY_DOT; });
    setLayout({"-layout", "us"});
    EXPECT_TRUE(moved) << "V is where Dvorak has it";
    EXPECT_EQ(WaylandKeyboard::uinputKeyCodeFor(xtest, KeyCode::control), KEY_LEFTCTRL);
    EXPECT_TRUE(waitFor([&] { return WaylandKeyboard::uinputKeyCodeFor(xtest, KeyCode::v) == KEY_V; }));
}

TEST(UinputKeyPositionsDesktop, WithoutAnXServerTheUSPlacesServe)
{
    XTestKeyboard xtest(":9876");
    ASSERT_FALSE(xtest.isUsable());
    EXPECT_EQ(WaylandKeyboard::uinputKeyCodeFor(xtest, KeyCode::v), KEY_V);
    EXPECT_EQ(WaylandKeyboard::uinputKeyCodeFor(xtest, KeyCode::rightControl), KEY_RIGHTCTRL);
}

} // namespace
