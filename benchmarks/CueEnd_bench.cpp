// How long after play() the cue output reports a chime as played back, beyond the chime's own
// 115 ms: the stream's queue in front of the speaker plus how late the end is noticed (the
// stop cue's end is what the dictation waits for before it asks for the text). Needs a
// sound server (PULSE_SERVER, e.g. the test desktop of scripts/lib/test-desktop.sh).
#include "audio/CueTones.h"
#include "platform/linux/sound/PulseAudioOutput.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

void BM_CuePlayedBackAfterItsEnd(benchmark::State& state)
{
    platform::PulseAudioOutput output;
    if (!output.start()) {
        state.SkipWithError("no sound server");
        return;
    }
    const auto cue = CueTones::makeBuffer({1046.5, 1318.5});
    const double cueSeconds = static_cast<double>(cue->size()) / CueTones::sampleRate;
    std::mutex mutex;
    std::condition_variable ended;
    auto playAndWait = [&] {
        bool done = false;
        const auto begin = std::chrono::steady_clock::now();
        output.play(cue, [&] {
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_one();
        });
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return done; });
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    // A null sink that was idle starts a new stream only after its long idle block (about 2 s);
    // one cue first, as the start cue of a dictation does.
    playAndWait();
    for (auto _ : state)
        state.SetIterationTime(playAndWait() - cueSeconds);
    output.stop();
}

} // namespace

int main(int argc, char** argv)
{
    static BenchmarkMode mode(argc, argv);
    BENCHMARK(BM_CuePlayedBackAfterItsEnd)->UseManualTime()->Iterations(mode.pick(30, 3))->Unit(benchmark::kMillisecond);
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
