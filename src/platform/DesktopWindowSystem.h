#pragma once

#include "platform/ServiceSlot.h"

#include <QRegion>

#include <functional>

class QObject;
class QWindow;

namespace platform {

// What the views need of the desktop's window system beyond Qt: whether a compositing manager
// draws the desktop (translucent windows blend only then), and the floating overlay's window
// manager hints and input region.
class DesktopWindowSystem {
public:
    virtual ~DesktopWindowSystem() = default;

    // Whether translucent windows are blended with what is below them now.
    virtual bool isCompositing() = 0;
    // Asks the window manager to keep `window` above normal and floating windows, on every
    // virtual desktop, out of the taskbar and the pager, and never to give it the keyboard.
    // Call after the native window exists; again after each mapping.
    virtual void makeFloatingOverlay(QWindow* window) = 0;
    // The part of `window` that receives mouse events (window coordinates); an empty region
    // lets every click pass through to the windows below.
    virtual void setInputRegion(QWindow* window, const QRegion& region) = 0;

    // Whether the compositing manager blurs what lies behind the windows that ask for it.
    virtual bool blursBehind() { return false; }
    // Asks for the blur behind `region` of `window` (window coordinates); an empty region asks
    // for none. Call after the native window exists.
    virtual void setBlurRegion(QWindow* window, const QRegion& region)
    {
        (void)window;
        (void)region;
    }
    // Calls `changed` on the main thread whenever a compositing manager starts or stops (and
    // with it the blur), for as long as `context` lives.
    virtual void observeCompositing(QObject* context, std::function<void()> changed)
    {
        (void)context;
        (void)changed;
    }

    // Whether the overlay must bypass the window manager to stay where it is put: compositors
    // that float and centre every X window they manage (wlroots ones under XWayland) ignore a
    // managed window's position. Such an overlay is made as an unmanaged (override-redirect)
    // notification-like window, which they place as asked, above everything and never focused.
    virtual bool overlayBypassesWindowManager() const { return false; }
};

inline DesktopWindowSystem* desktopWindowSystem() { return ServiceSlot<DesktopWindowSystem>::tryGet(); }
inline void installDesktopWindowSystem(DesktopWindowSystem* system) { ServiceSlot<DesktopWindowSystem>::set(system); }
// False where no window system is installed (view tests without a desktop).
inline bool desktopIsCompositing()
{
    DesktopWindowSystem* system = desktopWindowSystem();
    return system && system->isCompositing();
}
inline bool desktopBlursBehind()
{
    DesktopWindowSystem* system = desktopWindowSystem();
    return system && system->isCompositing() && system->blursBehind();
}

} // namespace platform
