// The status icon's animation tick, which runs 30 times a second while a session listens or
// processes: a tick whose frame is unchanged must cost next to nothing; making the frames
// happens once per process.
#include "app/MenuBarIcon.h"
#include "app/StatusIconAnimation.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

namespace {

void BM_ListeningTickSameFrame(benchmark::State& state)
{
    int changes = 0;
    StatusIconAnimation animation({[] { return std::optional<WidgetState>(WidgetState::listening()); }, [] { return 0.2; },
                                   [] { return true; }, [&changes](const QImage&) { ++changes; }});
    for (auto _ : state)
        animation.tickIconAnimation();
    state.counters["imageChanges"] = changes;
}
BENCHMARK(BM_ListeningTickSameFrame);

void BM_ProcessingTick(benchmark::State& state)
{
    int changes = 0;
    StatusIconAnimation animation({[] { return std::optional<WidgetState>(WidgetState::processing()); }, [] { return 0.0; },
                                   [] { return true; }, [&changes](const QImage&) { ++changes; }});
    for (auto _ : state)
        animation.tickIconAnimation();
    state.counters["imageChanges"] = benchmark::Counter(changes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ProcessingTick);

void BM_MakeTwelveFrames(benchmark::State& state)
{
    const QImage artwork = MenuBarIcon::artwork(MenuBarIcon::Artwork::listening);
    for (auto _ : state)
        benchmark::DoNotOptimize(MenuBarIcon::makeFrames(artwork, 0.78, 1.0));
}
BENCHMARK(BM_MakeTwelveFrames);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return benchmarkMain<QGuiApplication>(argc, argv);
}
