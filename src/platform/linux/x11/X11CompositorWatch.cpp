/*
 * Keeps a yes-or-no answer on whether the compositing selection has an owner. The constructor
 * subscribes to owner changes and reads the first answer; from then on readEvents() drains the
 * connection when its socket turns readable, asks for the owner again and emits changed().
 */
#include "platform/linux/x11/X11CompositorWatch.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace platform {

X11CompositorWatch::X11CompositorWatch(QObject* parent) : QObject(parent)
{
    display_ = XOpenDisplay(nullptr);
    if (!display_)
        return;
    int errorBase = 0;
    if (!XFixesQueryExtension(display_, &fixesEventBase_, &errorBase)) {
        XCloseDisplay(display_);
        display_ = nullptr;
        return;
    }
    int major = 0, minor = 0;
    XFixesQueryVersion(display_, &major, &minor);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display_));
    selection_ = XInternAtom(display_, name.constData(), False);
    XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), selection_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                   | XFixesSelectionClientCloseNotifyMask);
    // Asked after subscribing, so a change in between still arrives as an event.
    owned_ = XGetSelectionOwner(display_, selection_) != None;
    XFlush(display_);
    notifier_ = new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11CompositorWatch::readEvents);
    // Waiting for the reply above may have moved events from the socket into Xlib's queue, where
    // the notifier cannot see them; this call picks them up.
    QMetaObject::invokeMethod(this, &X11CompositorWatch::readEvents, Qt::QueuedConnection);
}

X11CompositorWatch::~X11CompositorWatch()
{
    // Goes first, as it watches the socket that XCloseDisplay closes.
    delete notifier_;
    if (display_)
        XCloseDisplay(display_);
}

void X11CompositorWatch::readEvents()
{
    if (!display_)
        return;
    bool seen = false;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == fixesEventBase_ + XFixesSelectionNotify)
            seen = true;
    }
    if (!seen)
        return;
    owned_ = XGetSelectionOwner(display_, selection_) != None;
    emit changed();
}

} // namespace platform
