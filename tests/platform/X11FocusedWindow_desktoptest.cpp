/*
 * Checks how the class of the focused window is found on a real X server. A running window
 * manager's active window comes first; when the manager or that window is gone, the input focus
 * decides, and from there the search may go up to a parent or to the window under the pointer. The
 * fixture plays the window manager by writing its properties by hand. Focus and root properties
 * outlast a test on the server, so both are reset.
 */
#include "platform/linux/x11/X11FocusedWindow.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Windows of this test's own, on the private X server, with and without a stand-in for a
// window manager's root-window properties.
class X11FocusedWindowDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "needs an X server ($DISPLAY)";
        root = DefaultRootWindow(display);
        // No window manager runs on the test desktop; what one may have left behind goes.
        clearWindowManagerProperties();
    }
    void clearWindowManagerProperties()
    {
        for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW"})
            XDeleteProperty(display, root, XInternAtom(display, name, False));
        XSync(display, False);
    }
    void TearDown() override
    {
        clearWindowManagerProperties();
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        for (Window w : windows)
            XDestroyWindow(display, w);
        XCloseDisplay(display);
    }

    // Without an instance name the window gets no class at all, which is how the tests make inner
    // windows and check windows. The position is relative to the parent. Every window made here is
    // recorded for TearDown to destroy.
    Window window(const char* instanceName, const char* className, Window parent = None, int x = 0)
    {
        const Window w = XCreateSimpleWindow(display, parent == None ? root : parent, x, 0, 100, 100, 0, 0, 0);
        if (instanceName) {
            // The hint's fields are not const, but XSetClassHint only reads them, so the casts
            // change nothing.
            XClassHint hint{const_cast<char*>(instanceName), const_cast<char*>(className)};
            XSetClassHint(display, w, &hint);
        }
        XMapWindow(display, w);
        XSync(display, False);
        windows.push_back(w);
        return w;
    }
    void setWindowProperty(Window on, const char* name, Window value)
    {
        // Format 32 properties are handed to Xlib as longs whatever the size of a long, hence the
        // copy into one.
        const unsigned long data = value;
        XChangeProperty(display, on, XInternAtom(display, name, False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&data), 1);
        XSync(display, False);
    }
    void focus(Window w)
    {
        XSetInputFocus(display, w, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
    }
    // A lookup that finds nothing becomes a readable word, so a failed comparison shows it
    // plainly.
    QByteArray focusedClass()
    {
        const auto found = platform::focusedWindowClass(display);
        return found ? found->className : QByteArray("<none>");
    }

    Display* display = nullptr;
    Window root = None;
    std::vector<Window> windows;
};

TEST_F(X11FocusedWindowDesktop, withoutAWindowManagerTheInputFocusSays)
{
    const Window terminal = window("xterm", "XTerm");
    // A second window, newer and without the focus, rules out an answer that goes by the order of
    // creation.
    window("kitty", "kitty", None, 200);
    focus(terminal);
    EXPECT_EQ(focusedClass(), "XTerm");
}

TEST_F(X11FocusedWindowDesktop, aFocusedInnerWindowIsTakenUpToItsProgramsWindow)
{
    const Window terminal = window("xterm", "XTerm");
    // The inner window has no class of its own, so the name can only come from its parent.
    focus(window(nullptr, nullptr, terminal));
    EXPECT_EQ(focusedClass(), "XTerm");
}

TEST_F(X11FocusedWindowDesktop, focusFollowingThePointerMeansTheWindowUnderIt)
{
    window("kitty", "kitty");
    window("xterm", "XTerm", None, 300);
    // The second window covers x from 300 to 399 and y from 0 to 99, so the pointer at 350, 50 is
    // inside it and outside the first, which ends at x 99.
    XWarpPointer(display, None, root, 0, 0, 0, 0, 350, 50);
    focus(PointerRoot);
    EXPECT_EQ(focusedClass(), "XTerm");
}

TEST_F(X11FocusedWindowDesktop, aRunningWindowManagersActiveWindowWins)
{
    // Focus and active window differ on purpose, so the result shows which of them was used.
    focus(window("xterm", "XTerm"));
    const Window active = window("kitty", "kitty", None, 200);
    const Window check = window(nullptr, nullptr, None, 400);
    setWindowProperty(check, "_NET_SUPPORTING_WM_CHECK", check);
    setWindowProperty(root, "_NET_SUPPORTING_WM_CHECK", check);
    setWindowProperty(root, "_NET_ACTIVE_WINDOW", active);
    EXPECT_EQ(focusedClass(), "kitty");
}

// A window manager killed without cleaning up leaves its properties on the root window.
TEST_F(X11FocusedWindowDesktop, theActiveWindowOfAWindowManagerThatIsGoneIsIgnored)
{
    focus(window("xterm", "XTerm"));
    const Window active = window("kitty", "kitty", None, 200);
    // Made without the helper, because the test destroys it itself and TearDown must not destroy
    // it a second time.
    const Window check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    setWindowProperty(check, "_NET_SUPPORTING_WM_CHECK", check);
    setWindowProperty(root, "_NET_SUPPORTING_WM_CHECK", check);
    setWindowProperty(root, "_NET_ACTIVE_WINDOW", active);
    // The root still names the check window, but the window and its own property are gone, so
    // nothing confirms that a manager is running.
    XDestroyWindow(display, check);
    XSync(display, False);
    EXPECT_EQ(focusedClass(), "XTerm");
}

TEST_F(X11FocusedWindowDesktop, anActiveWindowThatIsGoneFallsBackToTheInputFocus)
{
    focus(window("xterm", "XTerm"));
    // This check window stays alive, so the manager counts as running and only its active window
    // is out of date.
    const Window check = window(nullptr, nullptr, None, 400);
    setWindowProperty(check, "_NET_SUPPORTING_WM_CHECK", check);
    setWindowProperty(root, "_NET_SUPPORTING_WM_CHECK", check);
    const Window gone = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    setWindowProperty(root, "_NET_ACTIVE_WINDOW", gone);
    // Destroyed after the property was set, so the root is left with the id of a window that no
    // longer exists.
    XDestroyWindow(display, gone);
    XSync(display, False);
    EXPECT_EQ(focusedClass(), "XTerm");
}

} // namespace
