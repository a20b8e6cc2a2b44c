// The Dictate Log window with a full history of long transcripts: opening it (built the first
// time, shown again after), the resident memory it takes while open, and what a new transcript
// costs the main thread with the window open and after it was closed. Runs offscreen.
#include "log/DictationLogStore.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/linux/files/JsonUserDefaults.h"
#include "platform/linux/session/QtMainQueue.h"
#include "ui/controls/MonoGlassWindow.h"
#include "ui/log/DictationLogView.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

constexpr int kEntryBytes = 4000;

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// A transcript of about 4 kB, different for every entry so nothing is shared between rows.
QString longTranscript(int n)
{
    static const QStringList words =
        QStringLiteral("so I was thinking we could move the meeting to Thursday afternoon because the report is not "
                       "ready yet and the numbers from the second quarter still need another look before anyone signs")
            .split(' ');
    QString text;
    for (int i = 0; text.size() < kEntryBytes; ++i)
        text += words[(i * 7 + n) % words.size()] + ((i + n) % 13 == 12 ? QStringLiteral(". ") : QStringLiteral(" "));
    return text.trimmed();
}

void fill(DictationLogStore& store)
{
    for (int i = 0; i < DictationLogStore::maximumEntries; ++i)
        store.add(longTranscript(i));
}

std::unique_ptr<QWidget> makeLogWindow(DictationLogStore& store)
{
    auto window = std::make_unique<MonoGlassWindow>(new DictationLogView(store, [](auto&&...) {}));
    window->resize(DictationLogView::viewWidth, DictationLogView::viewHeight);
    return window;
}

// Shows the window and draws it once, as the desktop would before the user sees it.
void showAndDraw(QWidget& window)
{
    window.show();
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(window.grab());
}

void BM_OpenLogFirstTime(benchmark::State& state)
{
    DictationLogStore store{std::nullopt};
    fill(store);
    double added = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        const auto start = std::chrono::steady_clock::now();
        auto window = makeLogWindow(store);
        showAndDraw(*window);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        added = std::max(added, residentMegabytes() - before);
        window->hide();
    }
    // The largest growth, the first open's (later ones reuse what the first allocated).
    state.counters["open_MB"] = added;
}

void BM_ReopenLog(benchmark::State& state)
{
    DictationLogStore store{std::nullopt};
    fill(store);
    auto window = makeLogWindow(store);
    showAndDraw(*window);
    window->hide();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        showAndDraw(*window);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        window->hide();
    }
}

// A delivered transcript's store change, as the session makes it just before the paste.
void addWithLog(benchmark::State& state, bool open)
{
    DictationLogStore store{std::nullopt};
    fill(store);
    auto window = makeLogWindow(store);
    showAndDraw(*window);
    if (!open)
        window->hide();
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        store.add(longTranscript(++n));
        QCoreApplication::sendPostedEvents();
        if (open)
            benchmark::DoNotOptimize(window->grab());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
void BM_AddWithLogClosedAfterOpening(benchmark::State& state) { addWithLog(state, false); }
void BM_AddWithLogOpen(benchmark::State& state) { addWithLog(state, true); }

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static BenchmarkMode mode(argc, argv);
    const int repetitions = mode.pick(5, 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    platform::JsonUserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    platform::installUserDefaults(&defaults);
    platform::QtMainQueue mainQueue;
    platform::installMainQueue(&mainQueue);
    BENCHMARK(BM_OpenLogFirstTime)->UseManualTime()->Iterations(repetitions)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_ReopenLog)->UseManualTime()->Iterations(repetitions)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_AddWithLogClosedAfterOpening)->UseManualTime()->Iterations(repetitions)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_AddWithLogOpen)->UseManualTime()->Iterations(repetitions)->Unit(benchmark::kMillisecond);
    runBenchmarks(argc, argv);
    platform::installMainQueue(nullptr);
    platform::installUserDefaults(nullptr);
    return 0;
}
