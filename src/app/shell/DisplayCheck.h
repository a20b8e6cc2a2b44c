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

// The message when this launch cannot reach a display; none when it can, or when Qt is told
// to use a platform that needs none (offscreen, a Wayland session).
std::optional<QString> problem(const Launch& launch);

// The live process: argv, the environment and a real connection attempt.
std::optional<QString> problem(int argc, char** argv);

} // namespace DisplayCheck
