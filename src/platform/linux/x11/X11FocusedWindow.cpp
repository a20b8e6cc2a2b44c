/*
 * Finds the window that receives typed keys, and its class and process, by asking the X server
 * through the caller's display connection. The window manager's active window is tried first and
 * the server's input focus second; a search through the window tree then finds a window with a
 * class. The helpers in the unnamed namespace rely on their caller holding an ErrorTrap, so a
 * window that vanishes midway gives a failed request and an empty result. Nothing is cached
 * between calls.
 */
#include "platform/linux/x11/X11FocusedWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <deque>

namespace platform {
namespace {

// Windows can vanish between two requests; the errors that causes are caught here instead of
// ending the process in Xlib's default handler.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display)
    {
        // Waits until the server has handled all earlier requests, so that their errors still
        // reach the previous handler and are not swallowed here.
        XSync(display_, False);
        failed_ = false;
        previous_ = XSetErrorHandler(&ErrorTrap::record);
    }
    ~ErrorTrap()
    {
        // Errors arrive asynchronously: without this round trip, one caused by a request made
        // under the trap could reach the restored handler.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }

private:
    static int record(Display*, XErrorEvent*)
    {
        failed_ = true;
        return 0;
    }
    // Static because Xlib's error handler is a plain function pointer, set for the whole process,
    // with no place for an object.
    static inline bool failed_ = false;
    Display* display_;
    XErrorHandler previous_;
};

// Reads a property that holds exactly one window id; a missing property, another type or another
// item count all give None.
Window windowProperty(Display* display, Window window, const char* name)
{
    // True means the atom is not created: if no client has ever interned the name, no window can
    // carry the property.
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return None;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    Window value = None;
    // Xlib hands out format 32 items as unsigned long, even where that is 64 bits wide, hence the
    // cast below. The length of 1 counts 32-bit units, enough for one id.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data)
            == Success
        && data && type == XA_WINDOW && format == 32 && count == 1)
        value = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return value;
}

// The active window as a running window manager states it. A window manager that has ended
// leaves its properties on the root window, so its check window must still be there and name
// itself.
Window activeWindow(Display* display, Window root)
{
    const Window check = windowProperty(display, root, "_NET_SUPPORTING_WM_CHECK");
    // If the check window is gone, the second read fails and gives None, which differs from the
    // id, so a stale active window is ignored.
    if (check == None || windowProperty(display, check, "_NET_SUPPORTING_WM_CHECK") != check)
        return None;
    return windowProperty(display, root, "_NET_ACTIVE_WINDOW");
}

Window inputFocus(Display* display, Window root)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == PointerRoot || focus == root) {
        // Keys go to the window under the pointer.
        Window rootReturn = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask))
            return None;
        // This is the root's direct child under the pointer, often a frame, or None over the bare
        // root.
        return child;
    }
    return focus;
}

std::optional<ClassedWindow> classOf(Display* display, Window window)
{
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    ClassedWindow result{
        window, {QByteArray(hint.res_name ? hint.res_name : ""), QByteArray(hint.res_class ? hint.res_class : "")}};
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return result;
}

// A program's own window is the focused one or one of its ancestors; a window manager's frame
// has the program's window below it.
std::optional<ClassedWindow> nearestClass(Display* display, Window window, Window root)
{
    // Upwards first: with the focus on a classless child of a program's window, the parent
    // supplies the class. The root itself is never asked.
    for (Window w = window; w != None && w != root;) {
        if (auto found = classOf(display, w))
            return found;
        Window rootReturn = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        w = parent;
    }
    std::deque<Window> below{window};
    // Breadth first, so the windows nearest the start win. The limit of 64 visited windows bounds
    // the round trips to the server on large trees.
    for (int visited = 0; !below.empty() && visited < 64; ++visited) {
        const Window w = below.front();
        below.pop_front();
        if (auto found = classOf(display, w))
            return found;
        Window rootReturn = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count))
            continue;
        for (unsigned int i = 0; i < count; ++i)
            below.push_back(children[i]);
        if (children)
            XFree(children);
    }
    return std::nullopt;
}

} // namespace

std::optional<ClassedWindow> focusedClassedWindow(Display* display)
{
    ErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    // An active window without a class above or below it does not end the search; the input focus
    // gets its turn.
    if (const Window active = activeWindow(display, root); active != None) {
        if (auto found = nearestClass(display, active, root))
            return found;
    }
    const Window focus = inputFocus(display, root);
    if (focus == None)
        return std::nullopt;
    return nearestClass(display, focus, root);
}

std::optional<WindowClass> focusedWindowClass(Display* display)
{
    if (auto found = focusedClassedWindow(display))
        return found->windowClass;
    return std::nullopt;
}

long windowProcessOnThisMachine(Display* display, unsigned long window)
{
    ErrorTrap trap(display);
    XTextProperty machine{};
    if (!XGetWMClientMachine(display, window, &machine) || !machine.value)
        return 0;
    const QByteArray machineName(reinterpret_cast<const char*>(machine.value), int(machine.nitems));
    XFree(machine.value);
    char host[256] = {};
    // The names must match byte for byte: "host" and "host.lan" count as different machines and
    // give 0. A process id means nothing on another machine.
    if (gethostname(host, sizeof host - 1) != 0 || machineName != QByteArray(host))
        return 0;
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data)
            == Success
        && data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

std::optional<unsigned long> focusedWindow(Display* display)
{
    ErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    Window window = activeWindow(display, root);
    if (window == None)
        window = inputFocus(display, root);
    if (window == None)
        return std::nullopt;
    return static_cast<unsigned long>(window);
}

bool windowManagerNamesActiveWindow(Display* display)
{
    ErrorTrap trap(display);
    const Window active = activeWindow(display, DefaultRootWindow(display));
    if (active == None)
        return false;
    // A window manager may leave the property on a window that was withdrawn meanwhile (mutter
    // does when the focus moves on to a Wayland window): only one on screen has the keys.
    XWindowAttributes attributes{};
    // The request fails for a destroyed window, and IsViewable also requires every ancestor to be
    // mapped.
    return XGetWindowAttributes(display, active, &attributes) && attributes.map_state == IsViewable;
}

} // namespace platform
