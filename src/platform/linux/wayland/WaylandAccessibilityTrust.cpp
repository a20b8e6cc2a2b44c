#include "platform/linux/wayland/WaylandAccessibilityTrust.h"

#include "platform/linux/wayland/WaylandKeyboard.h"

#include "platform/linux/session/TrustPrompt.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace platform {

WaylandAccessibilityTrust::WaylandAccessibilityTrust(const WaylandKeyboard& keyboard) : keyboard_(keyboard) {}

WaylandAccessibilityTrust::~WaylandAccessibilityTrust() { delete prompt_.data(); }

bool WaylandAccessibilityTrust::isProcessTrusted()
{
    if (keyboard_.reachesWaylandWindows())
        return true;
    // XWayland programs get XTest. While one of our own windows has the focus (Settings shows
    // the permission, say) the question is about the other programs' windows, native ones too.
    return QGuiApplication::focusWindow() == nullptr && keyboard_.reachesFocusedWindow();
}

bool WaylandAccessibilityTrust::isProcessTrustedWithPrompt()
{
    if (isProcessTrusted())
        return true;
    showTrustPrompt(
        prompt_, QStringLiteral("vantu dictate cannot type into Wayland applications on this desktop."),
        QStringLiteral("Pasting transcripts into Wayland applications needs a compositor that offers a virtual keyboard "
                       "(sway, Hyprland, river and other wlroots compositors) or, on GNOME and KDE, your consent in the "
                       "desktop's \"Remote Desktop\" (remote interaction) dialog that vantu dictate opens at start-up, or "
                       "write access to /dev/uinput (see the README's section on Wayland sessions). XWayland applications "
                       "are pasted into in any case. Until then each transcript is left on the clipboard for Ctrl+V."));
    return false;
}

} // namespace platform
