#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Started where no desktop can be reached, Qt aborts the process while it makes the
// application object. This check runs before that, decides the way Qt will, and gives the
// one line to print instead.
namespace DisplayCheck {

struct Launch {
    // The command line, for Qt's own -platform and -display options.
    QStringList arguments;
    // The process environment.
    std::function<QByteArray(const char* name)> environment;
    // Whether the X display of that name (empty for $DISPLAY) can be opened.
    std::function<bool(const QByteArray& name)> canOpenX11Display;
};

// Whether this launch runs in a Wayland session with no Qt platform asked for: the windows
// then go to XWayland (Qt's xcb platform), where the overlay's above, sticky and
// non-activating hints hold and the status icon finds the session's tray.
bool selectsX11InWaylandSession(const Launch& launch);

// The message when this launch cannot reach a display; none when it can, or when Qt is told
// to use a platform that needs none (offscreen, say). In a Wayland session without XWayland
// (no DISPLAY) the message says that XWayland is missing.
std::optional<QString> problem(const Launch& launch);

// The live process: argv, the environment and a real connection attempt.
Launch liveLaunch(int argc, char** argv);

} // namespace DisplayCheck
