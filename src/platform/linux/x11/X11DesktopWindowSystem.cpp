#include "platform/linux/x11/X11DesktopWindowSystem.h"

#include "platform/MainQueue.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace platform {

struct X11DesktopWindowSystem::Connection {
    Display* display = nullptr;
    bool hasShape = false;
    Atom atom(const char* name) const { return XInternAtom(display, name, False); }
};

X11DesktopWindowSystem::X11DesktopWindowSystem() : x_(std::make_unique<Connection>())
{
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!app)
        return;
    x_->display = app->display();
    int eventBase = 0, errorBase = 0;
    x_->hasShape = x_->display && XShapeQueryExtension(x_->display, &eventBase, &errorBase);
}

X11DesktopWindowSystem::~X11DesktopWindowSystem() = default;

bool X11DesktopWindowSystem::isCompositing()
{
    if (!x_->display)
        return false;
    // A compositing manager can start or stop at any time; a second-old answer is fresh
    // enough for what is drawn next.
    const double now = mainQueue().now();
    if (now - checkedAt_ < 1.0)
        return compositing_;
    checkedAt_ = now;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(x_->display));
    compositing_ = XGetSelectionOwner(x_->display, x_->atom(name.constData())) != None;
    return compositing_;
}

void X11DesktopWindowSystem::requestOverlayStates(QWindow* window)
{
    Display* d = x_->display;
    const Window w = static_cast<Window>(window->winId());
    const Window root = DefaultRootWindow(d);
    const Atom state = x_->atom("_NET_WM_STATE");
    const Atom wanted[] = {x_->atom("_NET_WM_STATE_ABOVE"), x_->atom("_NET_WM_STATE_STICKY"),
                           x_->atom("_NET_WM_STATE_SKIP_TASKBAR"), x_->atom("_NET_WM_STATE_SKIP_PAGER")};

    // Never the keyboard: no input hint, and no WM_TAKE_FOCUS that would invite the window
    // manager to hand it over anyway.
    XWMHints* hints = XGetWMHints(d, w);
    XWMHints fresh{};
    XWMHints* h = hints ? hints : &fresh;
    h->flags |= InputHint;
    h->input = False;
    XSetWMHints(d, w, h);
    if (hints)
        XFree(hints);
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(d, w, &protocols, &count)) {
        std::vector<Atom> kept;
        const Atom takeFocus = x_->atom("WM_TAKE_FOCUS");
        for (int i = 0; i < count; ++i)
            if (protocols[i] != takeFocus)
                kept.push_back(protocols[i]);
        XSetWMProtocols(d, w, kept.data(), static_cast<int>(kept.size()));
        XFree(protocols);
    }

    // Before the window is mapped the window manager reads the property; afterwards it only
    // listens to requests sent to the root window. Both, since Qt maps on its own schedule.
    std::vector<Atom> states(std::begin(wanted), std::end(wanted));
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data) == Success && data) {
            const Atom* existing = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < items; ++i)
                if (std::find(states.begin(), states.end(), existing[i]) == states.end())
                    states.push_back(existing[i]);
            XFree(data);
        }
    }
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(d, w, x_->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);

    auto send = [&](Atom message, long a, long b, long c) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = message;
        event.xclient.format = 32;
        event.xclient.data.l[0] = a;
        event.xclient.data.l[1] = b;
        event.xclient.data.l[2] = c;
        event.xclient.data.l[3] = 1; // from a normal application
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    };
    const long add = 1;
    send(state, add, static_cast<long>(wanted[0]), static_cast<long>(wanted[1]));
    send(state, add, static_cast<long>(wanted[2]), static_cast<long>(wanted[3]));
    send(x_->atom("_NET_WM_DESKTOP"), allDesktops, 0, 0);
    XFlush(d);
}

bool X11DesktopWindowSystem::holdsOverlayStates(Window w) const
{
    Display* d = x_->display;
    const Atom wanted[] = {x_->atom("_NET_WM_STATE_ABOVE"), x_->atom("_NET_WM_STATE_STICKY"),
                           x_->atom("_NET_WM_STATE_SKIP_TASKBAR"), x_->atom("_NET_WM_STATE_SKIP_PAGER")};
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, x_->atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data)
            != Success
        || !data)
        return false;
    const Atom* existing = reinterpret_cast<const Atom*>(data);
    bool all = true;
    for (Atom a : wanted)
        all = all && std::find(existing, existing + items, a) != existing + items;
    XFree(data);
    return all;
}

void X11DesktopWindowSystem::makeFloatingOverlay(QWindow* window)
{
    if (!x_->display || !window)
        return;
    // No window manager handles an unmanaged window: nothing to ask of it.
    if (window->flags().testFlag(Qt::BypassWindowManagerHint) || (window->flags() & Qt::WindowType_Mask) == Qt::ToolTip)
        return;
    requestOverlayStates(window);
    // A window manager takes requests only for windows it manages, which happens a moment
    // after Qt maps the window (and Qt writes its own states at the map): ask again until the
    // window manager holds them, for a few seconds at most.
    retryOverlayStates(window, 30);
}

void X11DesktopWindowSystem::retryOverlayStates(QPointer<QWindow> window, int attemptsLeft)
{
    std::weak_ptr<bool> alive = alive_;
    mainQueue().after(0.1, [this, alive, window, attemptsLeft] {
        if (!alive.lock() || !window || !window->isVisible() || attemptsLeft <= 0)
            return;
        if (holdsOverlayStates(static_cast<Window>(window->winId())))
            return;
        requestOverlayStates(window);
        retryOverlayStates(window, attemptsLeft - 1);
    });
}

void X11DesktopWindowSystem::setInputRegion(QWindow* window, const QRegion& region)
{
    if (!x_->display || !x_->hasShape || !window)
        return;
    Display* d = x_->display;
    const Window w = static_cast<Window>(window->winId());
    auto apply = [&](Window target, int dx, int dy) {
        std::vector<XRectangle> rects;
        for (const QRect& r : region)
            rects.push_back({static_cast<short>(r.x() + dx), static_cast<short>(r.y() + dy), static_cast<unsigned short>(r.width()),
                             static_cast<unsigned short>(r.height())});
        XShapeCombineRectangles(d, target, ShapeInput, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet, Unsorted);
    };
    apply(w, 0, 0);
    // A reparenting window manager puts the window into a frame of its own, and not every one
    // passes the input shape on to it (openbox does not): the frames get the same input region,
    // or they would take the clicks meant for the windows below.
    Window current = w;
    for (int depth = 0; depth < 4; ++depth) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, current, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == None || parent == root)
            break;
        int dx = 0, dy = 0;
        Window child = None;
        XTranslateCoordinates(d, w, parent, 0, 0, &dx, &dy, &child);
        apply(parent, dx, dy);
        current = parent;
    }
    XFlush(d);
}

} // namespace platform
