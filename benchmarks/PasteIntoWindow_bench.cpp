// From the call that delivers a transcript to the text in another program's window, on a real X
// desktop (needs $DISPLAY; scripts/lib/test-desktop.sh's desktop_start gives one), against the
// floor of the same paste done by hand with `xclip -selection clipboard -i` and
// `xdotool key ctrl+v`, interleaved in one run. The window is vantu-test-textpad (Qt), which,
// like most programs, asks for the clipboard only when it pastes:
//   Ours/firstIntoTheProgram  a fresh keyboard: the chord waits for the program to ask for the
//                             clipboard's types, at most 50 ms
//   Ours/programKnown         the program was seen to ask only when pasting: no wait
//   Floor                     xclip + xdotool
// The time includes the snapshot of the clipboard, the write, the chord's 20 ms steps and the
// window's own paste; the restore afterwards is not timed.
// Short mode: --benchmark_min_time=0.05 or --benchmark_repetitions=1.
#include "BenchmarkMain.h"
#include "input/Clipboard.h"
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/x11/QtPasteboard.h"
#include "platform/linux/x11/XTestKeyboard.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

bool waitFor(const std::function<bool()>& done, int limitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Desktop {
    QTemporaryDir dir;
    QString output = dir.filePath("pad.txt");
    QProcess pad;
    platform::QtMainQueue queue;
    platform::QtPasteboard pasteboard;
    std::unique_ptr<platform::XTestKeyboard> keyboard;
    int round = 0;

    bool start()
    {
        platform::installMainQueue(&queue);
        platform::installPasteboard(&pasteboard);
        pad.start(QStringLiteral(VANTU_TEXTPAD), {"--output", output});
        if (!waitFor([&] { return pad.canReadLine() && pad.readLine().trimmed() == "ready"; }))
            return false;
        freshKeyboard();
        return keyboard->isUsable();
    }
    void freshKeyboard()
    {
        keyboard = std::make_unique<platform::XTestKeyboard>(QByteArray(), nullptr, QStringLiteral(VANTU_SOCKET_HOLDER));
        platform::installKeyboardSynthesizer(keyboard.get());
    }
    qsizetype padLength() const
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.size() : -1;
    }
    // Waits for the window to have `added` more bytes and for the restore to be over, so that
    // rounds do not overlap.
    bool landed(qsizetype before, qsizetype added) { return waitFor([&] { return padLength() >= before + added; }); }
    void settle() { waitFor([] { return false; }, int(Clipboard::restoreDelay * 1000) + 200); }
};

Desktop* desktop = nullptr;

const QByteArray word = "dictated ";

void runOurs(benchmark::State& state, bool fresh)
{
    if (!desktop) {
        state.SkipWithError("no desktop ($DISPLAY)");
        return;
    }
    if (!fresh) {
        // One paste teaches the keyboard that the pad asks only when it pastes.
        const qsizetype before = desktop->padLength();
        Clipboard::pastePreservingClipboard(QString::fromUtf8(word));
        desktop->landed(before, word.size());
        desktop->settle();
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (fresh)
            desktop->freshKeyboard();
        const qsizetype before = desktop->padLength();
        state.ResumeTiming();
        Clipboard::pastePreservingClipboard(QString::fromUtf8(word));
        if (!desktop->landed(before, word.size())) {
            state.SkipWithError("the text did not land");
            return;
        }
        state.PauseTiming();
        desktop->settle();
        state.ResumeTiming();
    }
}

void BM_Ours_firstIntoTheProgram(benchmark::State& state) { runOurs(state, true); }
void BM_Ours_programKnown(benchmark::State& state) { runOurs(state, false); }

void BM_Floor(benchmark::State& state)
{
    if (!desktop) {
        state.SkipWithError("no desktop ($DISPLAY)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const qsizetype before = desktop->padLength();
        state.ResumeTiming();
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-i"});
        xclip.write(word);
        xclip.closeWriteChannel();
        waitFor([&] { return xclip.state() == QProcess::NotRunning; });
        QProcess xdotool;
        xdotool.start("xdotool", {"key", "ctrl+v"});
        waitFor([&] { return xdotool.state() == QProcess::NotRunning; });
        if (!desktop->landed(before, word.size())) {
            state.SkipWithError("the text did not land");
            return;
        }
        state.PauseTiming();
        desktop->settle();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Ours_firstIntoTheProgram)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Ours_programKnown)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    std::unique_ptr<Desktop> d;
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        d = std::make_unique<Desktop>();
        if (d->start())
            desktop = d.get();
    }
    runBenchmarks(argc, argv);
    desktop = nullptr;
    return 0;
}
