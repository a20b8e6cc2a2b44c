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
// window's own paste; the restore afterwards is not timed. Our pastes also report where their
// time went, as medians from the call (ms): `read_ms` the clipboard's snapshot read,
// `written_ms` the transcript written, `confirmed_ms` the desktop's confirmation of the write,
// `chord_ms` the chord handed to the X server; the floor's `xclip_ms` the end of xclip;
// `cpu_wait_ms` how long this process's main thread (ours: the clipboard's owner) was ready to
// run but waited for a CPU during the paste. The machine's load (1-minute average) is `load`.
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

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// When each step of the paste under way happened, in ms from its call.
// Time this thread has spent ready to run but waiting for a CPU (the kernel's schedstat), ms.
double cpuWaitMs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(1).toDouble() / 1e6 : 0;
}

struct Phases {
    Clock::time_point start;
    double waitedBefore = 0;
    std::map<std::string, double> at;
    std::map<std::string, std::vector<double>> all;
    void begin()
    {
        start = Clock::now();
        at.clear();
        waitedBefore = cpuWaitMs();
    }
    void mark(const std::string& step)
    {
        if (!at.count(step))
            at[step] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    void keep()
    {
        at["cpu_wait"] = cpuWaitMs() - waitedBefore;
        for (const auto& [step, ms] : at)
            all[step].push_back(ms);
    }
    void report(benchmark::State& state)
    {
        for (auto& [step, values] : all) {
            std::sort(values.begin(), values.end());
            state.counters[step + "_ms"] = values[values.size() / 2];
        }
        all.clear();
    }
} phases;

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// The real clipboard and keyboard, noting when each step of a paste reaches them.
class TimedPasteboard : public platform::Pasteboard {
public:
    explicit TimedPasteboard(platform::Pasteboard& real) : real_(real) {}
    std::shared_ptr<platform::PasteboardRead>
    readItems(std::function<void(QList<platform::PasteboardItem>)> completion) override
    {
        return real_.readItems([completion = std::move(completion)](QList<platform::PasteboardItem> items) {
            phases.mark("read");
            completion(std::move(items));
        });
    }
    void clearContents() override { real_.clearContents(); }
    bool writeObjects(const QList<platform::PasteboardItem>& items) override
    {
        const bool written = real_.writeObjects(items);
        phases.mark("written");
        return written;
    }
    void afterWrites(std::function<void()> then) override
    {
        real_.afterWrites([then = std::move(then)] {
            phases.mark("confirmed");
            then();
        });
    }
    qint64 changeCount() const override { return real_.changeCount(); }
    void keepContentsAfterExit(std::function<void()> done) override { real_.keepContentsAfterExit(std::move(done)); }

private:
    platform::Pasteboard& real_;
};

class TimedKeySource : public platform::SyntheticKeySource {
public:
    explicit TimedKeySource(std::unique_ptr<platform::SyntheticKeySource> real) : real_(std::move(real)) {}
    bool postKey(quint16 keyCode, bool down, quint64 flags) override { return real_->postKey(keyCode, down, flags); }
    void postKeys(const QList<platform::SyntheticKeyEvent>& events, double spacing) override
    {
        real_->postKeys(events, spacing);
        phases.mark("chord");
    }

private:
    std::unique_ptr<platform::SyntheticKeySource> real_;
};

class TimedKeyboard : public platform::KeyboardSynthesizer {
public:
    explicit TimedKeyboard(platform::KeyboardSynthesizer& real) : real_(real) {}
    std::unique_ptr<platform::PasteboardRequestWatch>
    watchPasteboardRequestsOfFocusedWindow(std::function<void()> asked) override
    {
        return real_.watchPasteboardRequestsOfFocusedWindow(std::move(asked));
    }
    std::unique_ptr<platform::SyntheticKeySource> createEventSource() override
    {
        auto real = real_.createEventSource();
        return real ? std::make_unique<TimedKeySource>(std::move(real)) : nullptr;
    }
    quint64 heldModifierFlags() override { return real_.heldModifierFlags(); }
    platform::PasteChord pasteChordForFocusedWindow() override { return real_.pasteChordForFocusedWindow(); }

private:
    platform::KeyboardSynthesizer& real_;
};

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
    platform::QtPasteboard realPasteboard;
    TimedPasteboard pasteboard{realPasteboard};
    std::unique_ptr<platform::XTestKeyboard> realKeyboard;
    std::unique_ptr<TimedKeyboard> keyboard;
    int round = 0;

    bool start()
    {
        platform::installMainQueue(&queue);
        platform::installPasteboard(&pasteboard);
        pad.start(QStringLiteral(VANTU_TEXTPAD), {"--output", output});
        if (!waitFor([&] { return pad.canReadLine() && pad.readLine().trimmed() == "ready"; }))
            return false;
        freshKeyboard();
        return realKeyboard->isUsable();
    }
    void freshKeyboard()
    {
        platform::installKeyboardSynthesizer(nullptr);
        keyboard.reset();
        realKeyboard =
            std::make_unique<platform::XTestKeyboard>(QByteArray(), nullptr, QStringLiteral(VANTU_SOCKET_HOLDER));
        keyboard = std::make_unique<TimedKeyboard>(*realKeyboard);
        platform::installKeyboardSynthesizer(keyboard.get());
    }
    qsizetype padLength() const
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.size() : -1;
    }
    // Waits for the window to have `added` more bytes and for the restore to be over, so that
    // rounds do not overlap.
    bool landed(qsizetype before, qsizetype added)
    {
        return waitFor([&] { return padLength() >= before + added; });
    }
    void settle()
    {
        waitFor([] { return false; }, int(Clipboard::restoreDelay * 1000) + 200);
    }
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
        phases.begin();
        Clipboard::pastePreservingClipboard(QString::fromUtf8(word));
        if (!desktop->landed(before, word.size())) {
            state.SkipWithError("the text did not land");
            return;
        }
        state.PauseTiming();
        phases.mark("landed");
        phases.keep();
        desktop->settle();
        state.ResumeTiming();
    }
    phases.report(state);
    state.counters["load"] = loadAverage();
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
        phases.begin();
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-i"});
        xclip.write(word);
        xclip.closeWriteChannel();
        waitFor([&] { return xclip.state() == QProcess::NotRunning; });
        phases.mark("xclip");
        QProcess xdotool;
        xdotool.start("xdotool", {"key", "ctrl+v"});
        waitFor([&] { return xdotool.state() == QProcess::NotRunning; });
        if (!desktop->landed(before, word.size())) {
            state.SkipWithError("the text did not land");
            return;
        }
        state.PauseTiming();
        phases.mark("landed");
        phases.keep();
        desktop->settle();
        state.ResumeTiming();
    }
    phases.report(state);
    state.counters["load"] = loadAverage();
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
