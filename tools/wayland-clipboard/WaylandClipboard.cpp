// vantu-test-wayland-clipboard TYPE=FILE...: puts one clipboard item with those types (each
// type's bytes read from its file) on the Wayland clipboard through data-control, as a program
// that copied rich content would, and serves it until another program sets the clipboard.
// The Wayland tests give the app an earlier clipboard of several types with it.
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/WaylandSession.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::QtMainQueue queue;
    platform::installMainQueue(&queue);
    platform::PasteboardItem item;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const qsizetype equals = argument.indexOf(u'=');
        QFile file(argument.mid(equals + 1));
        if (equals <= 0 || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "usage: vantu-test-wayland-clipboard TYPE=FILE...\n");
            return 2;
        }
        item.setData(argument.left(equals), file.readAll());
    }
    platform::WaylandSession session;
    if (!session.isConnected()) {
        std::fprintf(stderr, "vantu-test-wayland-clipboard: no Wayland compositor\n");
        return 1;
    }
    platform::DataControlPasteboard clipboard(session);
    QObject::connect(&session, &platform::WaylandSession::ready, &app, [&] {
        if (!clipboard.start()) {
            std::fprintf(stderr, "vantu-test-wayland-clipboard: the compositor offers no data-control\n");
            app.exit(1);
            return;
        }
        clipboard.writeObjects({item});
        clipboard.afterWrites([] {
            std::printf("set\n");
            std::fflush(stdout);
        });
    });
    // Once another program's selection replaced ours there is nothing left to serve.
    QObject::connect(&clipboard, &platform::DataControlPasteboard::selectionChanged, &app, [&] {
        if (clipboard.hasSeenSelection() && !clipboard.ownsSelection())
            app.quit();
    });
    const int status = app.exec();
    platform::installMainQueue(nullptr);
    return status;
}
