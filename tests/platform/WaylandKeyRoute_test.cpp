// The way a paste takes in a Wayland session, and whether it reaches the focused window: XTest
// serves XWayland windows on every compositor (uinput or not), native windows take the
// compositor's virtual keyboard, then the portal, then uinput, and nothing is claimed to reach
// a native window that only XTest could serve.
#include "platform/linux/wayland/WaylandKeyRoute.h"

#include <gtest/gtest.h>

namespace {

using platform::WaylandKeyRoute;
using platform::WaylandKeyWays;

struct RouteCase {
    const char* name;
    WaylandKeyWays ways;
    WaylandKeyRoute route;
    bool reaches;
};

void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class WaylandKeyRouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(WaylandKeyRouteTest, ChoosesTheWayAndSaysWhetherItReachesTheFocusedWindow)
{
    const RouteCase& c = GetParam();
    EXPECT_EQ(platform::chooseWaylandKeyRoute(c.ways), c.route);
    EXPECT_EQ(platform::reachesFocusedWindow(c.ways), c.reaches);
}

// Fields: xwaylandWindowFocused, virtualKeyboardOffered, uinputReady, xtestUsable, portalReady.
INSTANTIATE_TEST_SUITE_P(
    Sessions, WaylandKeyRouteTest,
    ::testing::Values(
        RouteCase{"GnomeWithoutUinputPastesIntoXWaylandThroughXTest",
                  {true, false, false, true, false},
                  WaylandKeyRoute::xtest,
                  true},
        RouteCase{"GnomeWithoutUinputCannotReachANativeWindow",
                  {false, false, false, true, false},
                  WaylandKeyRoute::xtest,
                  false},
        RouteCase{
            "GnomeWithThePortalReachesANativeWindow", {false, false, false, true, true}, WaylandKeyRoute::portal, true},
        RouteCase{"ThePortalComesBeforeUinput", {false, false, true, true, true}, WaylandKeyRoute::portal, true},
        RouteCase{"UinputWhenThePortalIsNotGranted", {false, false, true, true, false}, WaylandKeyRoute::uinput, true},
        RouteCase{
            "WlrootsVirtualKeyboardComesFirst", {false, true, true, true, true}, WaylandKeyRoute::virtualKeyboard, true},
        RouteCase{"XWaylandWindowsKeepXTestEverywhere", {true, true, true, true, true}, WaylandKeyRoute::xtest, true},
        RouteCase{"NothingAtAll", {false, false, false, false, false}, WaylandKeyRoute::none, false},
        RouteCase{"XWaylandFocusedButNoXTest", {true, false, true, false, false}, WaylandKeyRoute::uinput, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
