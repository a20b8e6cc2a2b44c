#pragma once

#include "platform/ServiceSlot.h"

#include <QString>

#include <functional>

namespace platform {

// The desktop's own keyboard shortcuts that run a command, where this program may add one
// itself (GNOME's custom shortcuts).
class DesktopShortcuts {
public:
    struct Shortcut {
        QString name;
        QString command;
        // The desktop's accelerator syntax ("<Super><Alt>d" on GNOME).
        QString binding;
    };

    virtual ~DesktopShortcuts() = default;

    // Whether a shortcut can be added on this desktop now.
    virtual bool canAddShortcut() const = 0;
    // Where the user finds and changes it ("GNOME Settings → Keyboard → Custom Shortcuts").
    virtual QString settingsLocation() const = 0;
    // Adds (or updates) the shortcut without waiting on the calling thread; `done` runs once
    // on the main thread with an empty string on success, else the reason.
    virtual void addShortcut(const Shortcut& shortcut, std::function<void(const QString& error)> done) = 0;
};

// None where the desktop offers no way to add one.
inline DesktopShortcuts* desktopShortcuts() { return ServiceSlot<DesktopShortcuts>::tryGet(); }
inline void installDesktopShortcuts(DesktopShortcuts* shortcuts) { ServiceSlot<DesktopShortcuts>::set(shortcuts); }

} // namespace platform
