// Whether the keyboard's Fn key reaches the X server, as the key monitor tells it: only when
// the key map has a key for the Fn keysym, and again after the map changes.
#include "platform/linux/x11/X11KeyMonitor.h"

#include "support/DesktopTools.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using desktoptest::runTool;
using desktoptest::waitFor;

namespace {

// A key code the test desktop's map leaves free.
constexpr int spareKeyCode = 250;
// XF86Fn, the keysym of the evdev KEY_FN.
const QString fnKeysym = QStringLiteral("0x100811d0");

class X11FunctionKeyDesktop : public ::testing::Test {
protected:
    void TearDown() override { runTool("xmodmap", {"-e", QStringLiteral("keycode %1 =").arg(spareKeyCode)}); }
};

TEST_F(X11FunctionKeyDesktop, ReportedOnlyWhileTheKeyMapHasAnFnKey)
{
    platform::X11KeyMonitor monitor;
    ASSERT_TRUE(monitor.isActive()) << "needs the test desktop's X server with XInput2";
    if (monitor.reportsFunctionKey())
        GTEST_SKIP() << "this X server's key map already has an Fn key";

    ASSERT_TRUE(runTool("xmodmap", {"-e", QStringLiteral("keycode %1 = %2").arg(spareKeyCode).arg(fnKeysym)}).has_value())
        << "xmodmap is not installed";
    EXPECT_TRUE(waitFor([&] { return monitor.reportsFunctionKey(); }, 10000)) << "an Fn key in the map is reported";

    ASSERT_TRUE(runTool("xmodmap", {"-e", QStringLiteral("keycode %1 =").arg(spareKeyCode)}).has_value());
    EXPECT_TRUE(waitFor([&] { return !monitor.reportsFunctionKey(); }, 10000)) << "and not once it is gone";
}

} // namespace
