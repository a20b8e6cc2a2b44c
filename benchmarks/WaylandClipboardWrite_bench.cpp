// Time from a clipboard write to the moment it is the compositor's current selection, inside a
// Wayland session with data-control (run it in sway): our own data-control write until its round
// trip confirms it, against wl-copy, timed until its process ends (what waiting for wl-copy gives)
// and until the selection it set is announced. Prints medians; asserts nothing.
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/WaylandSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Runs the Qt event loop in short turns, testing done between them, so callbacks and signals of
// this thread can arrive while main waits. The last done() gives the answer: true if the condition
// holds, even just as the limit passes, false if limitMs (10 seconds by default) ran out first.
template <class Done>
bool pumpUntil(Done done, int limitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Takes a copy, so sorting leaves the caller's samples in their order. An even count gives the
// upper of the two middle values: 50 samples give v[25], the 26th smallest. No samples give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::QtMainQueue queue;
    platform::installMainQueue(&queue);
    platform::WaylandSession session;
    if (!session.isConnected() || !pumpUntil([&] { return session.isReady(); })) {
        std::fprintf(stderr, "no Wayland compositor\n");
        return 1;
    }
    platform::DataControlPasteboard clipboard(session);
    if (!clipboard.start() || !pumpUntil([&] { return clipboard.hasSeenSelection(); })) {
        std::fprintf(stderr, "the compositor offers no data-control\n");
        return 1;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    std::vector<double> own, wlCopyExit, wlCopyCurrent;
    for (int i = 0; i < rounds; ++i) {
        platform::PasteboardItem item;
        item.setData(QStringLiteral("text/plain"), QByteArray("transcript ") + QByteArray::number(i));
        // Started once the item is built, so only the write and its confirmation are timed.
        QElapsedTimer t;
        t.start();
        bool confirmed = false;
        clipboard.writeObjects({item});
        clipboard.afterWrites([&] { confirmed = true; });
        pumpUntil([&] { return confirmed; });
        // Nanoseconds to milliseconds: 2,500,000 becomes 2.5.
        own.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const QString wlCopy = QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
    for (int i = 0; !wlCopy.isEmpty() && i < rounds; ++i) {
        // Read before wl-copy starts, so an announcement that arrives while its process is still
        // running counts as well.
        const qint64 before = clipboard.changeCount();
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(wlCopy, {QStringLiteral("--type"), QStringLiteral("text/plain")});
        p.write(QByteArray("copied ") + QByteArray::number(i));
        // wl-copy reads its input to the end, so the text is complete for it only once this
        // channel is closed.
        p.closeWriteChannel();
        // Pumped rather than blocked in waitForFinished, so this process goes on handling its
        // other events meanwhile.
        pumpUntil([&] { return p.state() == QProcess::NotRunning; });
        wlCopyExit.push_back(double(t.nsecsElapsed()) / 1e6);
        pumpUntil([&] { return clipboard.changeCount() > before; });
        // Both wl-copy times run from the same start, so this one includes the wait for the
        // process and is never the shorter.
        wlCopyCurrent.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("data-control write until confirmed current: median %.2f ms (%d rounds)\n", median(own), rounds);
    if (!wlCopy.isEmpty()) {
        std::printf("wl-copy until its process ended:            median %.2f ms\n", median(wlCopyExit));
        std::printf("wl-copy until its selection was announced:  median %.2f ms\n", median(wlCopyCurrent));
    }
    // The queue lives on main's stack, so its installed pointer is cleared before main returns.
    platform::installMainQueue(nullptr);
    return 0;
}
