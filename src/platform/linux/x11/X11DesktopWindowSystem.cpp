#include "platform/linux/x11/X11DesktopWindowSystem.h"

#include "platform/MainQueue.h"
#include "platform/linux/x11/X11CompositorWatch.h"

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
    if (x_->display) {
        watch_ = std::make_unique<X11CompositorWatch>();
        if (!watch_->isActive())
            watch_.reset();
        else
            QObject::connect(watch_.get(), &X11CompositorWatch::changed, watch_.get(), [this] { blurCheckedAt_ = -1e9; });
    }
}

X11DesktopWindowSystem::~X11DesktopWindowSystem() = default;

bool X11DesktopWindowSystem::isCompositing()
{
    if (!x_->display)
        return false;
    if (watch_)
        return watch_->hasOwner();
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

namespace {

// The atoms of a window property of type ATOM (empty when it is not there).
std::vector<Atom> atomList(Display* d, Window w, Atom property)
{
    std::vector<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, XA_ATOM, &type, &format, &items, &after, &data) == Success
        && data) {
        const Atom* values = reinterpret_cast<const Atom*>(data);
        atoms.assign(values, values + items);
        XFree(data);
    }
    return atoms;
}

bool hasProperty(Display* d, Window w, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(d, w, property, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success
        && type != None;
    if (data)
        XFree(data);
    return found;
}

bool contains(const std::vector<Atom>& atoms, Atom atom)
{
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

} // namespace

std::vector<unsigned long> X11DesktopWindowSystem::overlayStates() const
{
    return {x_->atom("_NET_WM_STATE_ABOVE"), x_->atom("_NET_WM_STATE_STICKY"), x_->atom("_NET_WM_STATE_SKIP_TASKBAR"),
            x_->atom("_NET_WM_STATE_SKIP_PAGER")};
}

void X11DesktopWindowSystem::writeOverlayHints(QWindow* window)
{
    Display* d = x_->display;
    const Window w = static_cast<Window>(window->winId());
    const Atom state = x_->atom("_NET_WM_STATE");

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

    // Before the window is mapped the window manager reads the properties; once it manages
    // the window it only listens to requests (requestMissingStates).
    std::vector<Atom> states;
    for (unsigned long a : overlayStates())
        states.push_back(a);
    for (Atom existing : atomList(d, w, state))
        if (!contains(states, existing))
            states.push_back(existing);
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(d, w, x_->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    XFlush(d);
}

bool X11DesktopWindowSystem::isManaged(unsigned long window) const
{
    // An ICCCM window manager puts WM_STATE on every window it manages.
    return hasProperty(x_->display, static_cast<Window>(window), x_->atom("WM_STATE"));
}

bool X11DesktopWindowSystem::hasWindowManager() const
{
    return hasProperty(x_->display, DefaultRootWindow(x_->display), x_->atom("_NET_SUPPORTING_WM_CHECK"));
}

void X11DesktopWindowSystem::requestMissingStates(QWindow* window)
{
    Display* d = x_->display;
    const Window w = static_cast<Window>(window->winId());
    const Window root = DefaultRootWindow(d);
    const Atom state = x_->atom("_NET_WM_STATE");
    // Only what the window manager supports and the window does not hold yet: a state it does
    // not know (openbox has no sticky state) would never be held, however often it is asked.
    const std::vector<Atom> supported = atomList(d, root, x_->atom("_NET_SUPPORTED"));
    const std::vector<Atom> held = atomList(d, w, state);
    std::vector<Atom> missing;
    for (unsigned long a : overlayStates())
        if ((supported.empty() || contains(supported, a)) && !contains(held, a))
            missing.push_back(a);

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
        ++messagesSent_;
    };
    const long add = 1;
    for (size_t i = 0; i < missing.size(); i += 2) // two states per request
        send(state, add, static_cast<long>(missing[i]), i + 1 < missing.size() ? static_cast<long>(missing[i + 1]) : 0);
    const Atom desktop = x_->atom("_NET_WM_DESKTOP");
    const long allDesktops = 0xFFFFFFFF;
    if (supported.empty() || contains(supported, desktop)) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool onAll = false;
        if (XGetWindowProperty(d, w, desktop, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
            && data) {
            onAll = items == 1 && (*reinterpret_cast<const long*>(data) & 0xFFFFFFFF) == 0xFFFFFFFF;
            XFree(data);
        }
        if (!onAll)
            send(desktop, allDesktops, 0, 0);
    }
    XFlush(d);
}

void X11DesktopWindowSystem::makeFloatingOverlay(QWindow* window)
{
    if (!x_->display || !window)
        return;
    // No window manager handles an unmanaged window: nothing to ask of it.
    if (window->flags().testFlag(Qt::BypassWindowManagerHint) || (window->flags() & Qt::WindowType_Mask) == Qt::ToolTip)
        return;
    writeOverlayHints(window);
    if (!window->isVisible())
        return; // the window manager reads the properties when the window is mapped
    // Once per mapping: the window manager takes requests only for windows it manages, which
    // happens a moment after Qt maps the window (and Qt writes its own states at the map).
    // Until then it is only looked at, never asked.
    const auto w = static_cast<unsigned long>(window->winId());
    if (std::find(awaitingManagement_.begin(), awaitingManagement_.end(), w) != awaitingManagement_.end())
        return;
    awaitingManagement_.push_back(w);
    requestStatesOnceManaged(window, w, managementChecks);
}

void X11DesktopWindowSystem::requestStatesOnceManaged(QPointer<QWindow> window, unsigned long w, int checksLeft)
{
    const auto done = [this, w] {
        awaitingManagement_.erase(std::remove(awaitingManagement_.begin(), awaitingManagement_.end(), w),
                                  awaitingManagement_.end());
    };
    if (!window || !window->isVisible() || !hasWindowManager()) {
        done(); // hidden again, or no window manager to ask: the properties are all there is
        return;
    }
    if (isManaged(w)) {
        done();
        requestMissingStates(window);
        return;
    }
    if (checksLeft <= 0) {
        done();
        return;
    }
    mainQueue().after(managementCheckInterval, [weak = self_.weak(), window, w, checksLeft] {
        if (auto* self = weak.get())
            self->requestStatesOnceManaged(window, w, checksLeft - 1);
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
            rects.push_back({static_cast<short>(r.x() + dx), static_cast<short>(r.y() + dy),
                             static_cast<unsigned short>(r.width()), static_cast<unsigned short>(r.height())});
        XShapeCombineRectangles(d, target, ShapeInput, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                                Unsorted);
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

bool X11DesktopWindowSystem::blursBehind()
{
    if (!x_->display)
        return false;
    // Asked with every paint: the answer is read again after a change of compositing manager,
    // otherwise at most once a second.
    const double now = mainQueue().now();
    if (now - blurCheckedAt_ < 1.0)
        return blurs_;
    blurCheckedAt_ = now;
    Display* d = x_->display;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The property's presence on the root window is the announcement; its value is unused.
    const int status = XGetWindowProperty(d, DefaultRootWindow(d), x_->atom("_KDE_NET_WM_BLUR_BEHIND_REGION"), 0, 0, False,
                                          AnyPropertyType, &type, &format, &items, &after, &data);
    if (data)
        XFree(data);
    blurs_ = status == Success && type != None;
    return blurs_;
}

void X11DesktopWindowSystem::setBlurRegion(QWindow* window, const QRegion& region)
{
    if (!x_->display || !window)
        return;
    Display* d = x_->display;
    const Window w = static_cast<Window>(window->winId());
    const Atom property = x_->atom("_KDE_NET_WM_BLUR_BEHIND_REGION");
    if (region.isEmpty()) {
        XDeleteProperty(d, w, property);
    } else {
        std::vector<long> values;
        for (const QRect& r : region)
            values.insert(values.end(), {long(r.x()), long(r.y()), long(r.width()), long(r.height())});
        XChangeProperty(d, w, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    }
    XFlush(d);
}

void X11DesktopWindowSystem::observeCompositing(QObject* context, std::function<void()> changed)
{
    if (!watch_ || !context)
        return;
    QObject::connect(watch_.get(), &X11CompositorWatch::changed, context, [changed = std::move(changed)] { changed(); });
}

} // namespace platform
