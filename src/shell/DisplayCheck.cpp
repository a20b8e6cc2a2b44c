/*
 * Tells whether a launch can reach the X display it needs, and words the message when it cannot.
 * Arguments, environment and the display probe all come through Launch, which liveLaunch fills
 * from the real process. From these, problem first settles which platform is asked for, then
 * probes the display unless a platform other than xcb is among the choices. An empty result means
 * that no problem was found.
 */
#include "shell/DisplayCheck.h"

#include "platform/linux/x11/X11DisplayProbe.h"

#include <cstdlib>

namespace DisplayCheck {

namespace {

// The value of a Qt option ("-platform xcb", "--platform xcb"); none when it is not given.
std::optional<QString> option(const QStringList& arguments, const QString& name)
{
    // Index 0 is the program name. The bound keeps i + 1 in range, so a trailing "-platform"
    // without a value counts as not given.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1Char('-') + name || arguments[i] == QStringLiteral("--") + name)
            return arguments[i + 1];
    }
    return std::nullopt;
}

QString askedPlatforms(const Launch& launch)
{
    // The variable is read only when the option is absent; an option with an empty value still
    // overrides it.
    return option(launch.arguments, QStringLiteral("platform"))
        .value_or(QString::fromLocal8Bit(launch.environment("QT_QPA_PLATFORM")))
        .trimmed();
}

} // namespace

bool selectsX11InWaylandSession(const Launch& launch)
{
    return askedPlatforms(launch).isEmpty() && !launch.environment("WAYLAND_DISPLAY").isEmpty();
}

std::optional<QString> problem(const Launch& launch)
{
    const QString platforms = askedPlatforms(launch);
    if (selectsX11InWaylandSession(launch)) {
        const QByteArray display = option(launch.arguments, QStringLiteral("display")).value_or(QString()).toLocal8Bit();
        if (display.isEmpty() && launch.environment("DISPLAY").isEmpty())
            return QStringLiteral(
                "vantu dictate needs XWayland in a Wayland session: no X display is set (DISPLAY is empty).");
        // Without a display option the probe gets an empty name, and the message below shows
        // DISPLAY instead.
        if (launch.canOpenX11Display(display))
            return std::nullopt;
        return QStringLiteral("vantu dictate needs XWayland in a Wayland session: cannot open the X display \"%1\".")
            .arg(QString::fromLocal8Bit(display.isEmpty() ? launch.environment("DISPLAY") : display));
    }
    if (!platforms.isEmpty()) {
        // Only X11 is asked for when every choice in the list is xcb (with options or not).
        for (const QString& choice : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // For "xcb:a;wayland", the first choice reduces to "xcb" and passes, then "wayland"
            // ends the check with no problem reported.
            if (choice.section(QLatin1Char(':'), 0, 0).trimmed() != QStringLiteral("xcb"))
                return std::nullopt;
        }
    }
    const QByteArray display = option(launch.arguments, QStringLiteral("display")).value_or(QString()).toLocal8Bit();
    if (launch.canOpenX11Display(display))
        return std::nullopt;
    // The probe has already failed; this only picks the name to show. With "-display :5" that is
    // ":5", whatever DISPLAY holds.
    const QByteArray named = display.isEmpty() ? launch.environment("DISPLAY") : display;
    if (named.isEmpty())
        return QStringLiteral("vantu dictate needs a desktop session: no display is set (DISPLAY is empty).");
    return QStringLiteral("vantu dictate needs a desktop session: cannot open the X display \"%1\".")
        .arg(QString::fromLocal8Bit(named));
}

Launch liveLaunch(int argc, char** argv)
{
    Launch launch;
    // The program name is kept at index 0, which option relies on when it starts at 1.
    for (int i = 0; i < argc; ++i)
        launch.arguments << QString::fromLocal8Bit(argv[i]);
    launch.environment = [](const char* name) {
        const char* value = std::getenv(name);
        // getenv gives null for an unset variable; unset and empty both become an empty array,
        // which the isEmpty checks treat alike.
        return value ? QByteArray(value) : QByteArray();
    };
    launch.canOpenX11Display = [](const QByteArray& name) { return platform::canOpenX11Display(name); };
    return launch;
}

} // namespace DisplayCheck
