/*
 * Checks on a real X server that the window named is the one with the input focus, or the active
 * window that a window manager announces on the root window. The fixture creates and focuses
 * windows over its own connection while the object under test asks over another. The helpers
 * therefore end with XSync, so the server has carried out a change before the question comes. Root
 * properties and focus belong to the whole server, so they are reset around each test.
 */
#include "platform/linux/text/X11FocusedWindowId.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace {

// Two windows of this test's own on the private X server; the identity under test has its own
// connection, as in the application.
class X11FocusedWindowIdDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "needs an X server ($DISPLAY)";
        root = DefaultRootWindow(display);
        clearWindowManagerProperties();
    }
    void TearDown() override
    {
        clearWindowManagerProperties();
        // The focus is taken off the test's windows before they are destroyed.
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        for (Window w : windows)
            XDestroyWindow(display, w);
        XCloseDisplay(display);
    }
    void clearWindowManagerProperties()
    {
        for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW"})
            XDeleteProperty(display, root, XInternAtom(display, name, False));
        XSync(display, False);
    }
    Window window(int x)
    {
        const Window w = XCreateSimpleWindow(display, root, x, 0, 100, 100, 0, 0, 0);
        // X refuses the focus to a window that is not viewable, so each one is mapped before a
        // test can focus it.
        XMapWindow(display, w);
        XSync(display, False);
        windows.push_back(w);
        return w;
    }
    void focus(Window w)
    {
        XSetInputFocus(display, w, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
    }
    void setWindowProperty(Window on, const char* name, Window value)
    {
        // Xlib takes format 32 data as an array of longs, even where a long has 64 bits, so the
        // value must be passed in one.
        const unsigned long data = value;
        XChangeProperty(display, on, XInternAtom(display, name, False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&data), 1);
        XSync(display, False);
    }

    Display* display = nullptr;
    Window root = None;
    std::vector<Window> windows;
};

TEST_F(X11FocusedWindowIdDesktop, namesTheFocusedWindowAndTellsTwoWindowsApart)
{
    platform::X11FocusedWindowId identity;
    const Window first = window(0);
    const Window second = window(200);
    focus(first);
    EXPECT_EQ(identity.focusedWindowId(), std::optional<quint64>(first));
    EXPECT_EQ(identity.focusedWindowId(), std::optional<quint64>(first)) << "the same while nothing changes";
    focus(second);
    EXPECT_EQ(identity.focusedWindowId(), std::optional<quint64>(second));
}

TEST_F(X11FocusedWindowIdDesktop, aWindowManagersActiveWindowIsTheOneNamed)
{
    platform::X11FocusedWindowId identity;
    focus(window(0));
    const Window active = window(200);
    const Window check = window(400);
    // A live window manager is recognised by a check window that both the root and the window
    // itself name. The focus stays on another window, so the answer can only come from the active
    // window property.
    setWindowProperty(check, "_NET_SUPPORTING_WM_CHECK", check);
    setWindowProperty(root, "_NET_SUPPORTING_WM_CHECK", check);
    setWindowProperty(root, "_NET_ACTIVE_WINDOW", active);
    EXPECT_EQ(identity.focusedWindowId(), std::optional<quint64>(active));
}

TEST_F(X11FocusedWindowIdDesktop, withoutAnXServerNothingIsNamed)
{
    // No server is expected at this display number, so the connection fails and the result is
    // empty.
    platform::X11FocusedWindowId identity(":99999");
    EXPECT_EQ(identity.focusedWindowId(), std::nullopt);
}

} // namespace
