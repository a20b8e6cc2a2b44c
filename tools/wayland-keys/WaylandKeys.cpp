// vantu-test-wayland-keys CHORD: presses a chord such as "ctrl+s" in the focused window of a
// Wayland session through a virtual keyboard with the standard keymap, and releases it. The
// Wayland tests save an editor's text with it (wtype's own keymap does not reach GTK's
// shortcuts).
#include "platform/KeyCodes.h"
#include "platform/linux/wayland/VirtualKeyboardKeySource.h"
#include "platform/linux/wayland/WaylandSession.h"
#include "platform/linux/x11/X11VirtualKeyMap.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <X11/Xlib.h>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantu-test-wayland-keys CHORD (for example ctrl+s)\n");
        return 2;
    }
    QList<quint16> keys;
    for (const QString& part : QString::fromLocal8Bit(argv[1]).split(QLatin1Char('+'))) {
        using namespace platform;
        if (part == QStringLiteral("ctrl"))
            keys << KeyCode::control;
        else if (part == QStringLiteral("shift"))
            keys << KeyCode::shift;
        else if (part == QStringLiteral("alt"))
            keys << KeyCode::option;
        else
            keys << X11VirtualKeyMap::keyCodeForKeysym(XStringToKeysym(part.toLatin1().constData()));
    }
    platform::WaylandSession session;
    if (!session.isConnected()) {
        std::fprintf(stderr, "vantu-test-wayland-keys: no Wayland compositor\n");
        return 1;
    }
    int status = 1;
    QObject::connect(&session, &platform::WaylandSession::ready, &app, [&] {
        auto source = platform::VirtualKeyboardKeySource::create(session, {});
        if (!source) {
            std::fprintf(stderr, "vantu-test-wayland-keys: the compositor offers no virtual keyboard\n");
            app.exit(1);
            return;
        }
        bool sent = true;
        for (quint16 key : keys)
            sent = source->postKey(key, true, 0) && sent;
        for (qsizetype i = keys.size() - 1; i >= 0; --i)
            sent = source->postKey(keys[i], false, 0) && sent;
        status = sent ? 0 : 1;
        source.reset();
        // Time for the compositor to read the requests before the connection closes.
        QTimer::singleShot(200, &app, [&] { app.exit(status); });
    });
    QTimer::singleShot(10000, &app, [&] {
        std::fprintf(stderr, "vantu-test-wayland-keys: the compositor did not answer\n");
        app.exit(1);
    });
    return app.exec();
}
