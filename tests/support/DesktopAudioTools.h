#pragma once

// Helpers of the audio desktop tests: waiting on the Qt event loop for a condition, and
// measuring tones in recorded audio.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace desktopaudio {

// Runs the event loop until `done` holds or `limitMs` of real time has passed.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs a program to its end (bounded); true when it exited with status 0.
inline bool run(const QString& program, const QStringList& arguments, int limitMs = 30000)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(limitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Whether this runs in the test command's own desktop, whose sound server the tests may stop and
// start again (scripts/lib/test-desktop.sh).
inline bool canRestartTheSoundServer() { return qEnvironmentVariableIsSet("VANTU_TEST_DESKTOP_DIR"); }

// Runs one of the test desktop's sound-server steps: "desktop_sound_server_stop kill" (a crash),
// "desktop_sound_server_stop" or "desktop_sound_server_start" (same socket, sinks and microphone).
inline bool soundServerStep(const QString& step)
{
    const QString library = QStringLiteral(VANTU_SOURCE_DIR "/scripts/lib/test-desktop.sh");
    return run(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("source \"%1\" && %2").arg(library, step)},
               60000);
}

// An outage of a few seconds, longer than a client's first reconnection attempts, with the
// event loop running as in the application.
inline void keepTheSoundServerAway()
{
    waitUntil([] { return false; }, 4000);
}

// Whether the sound server answers.
inline bool soundServerAnswers() { return run(QStringLiteral("pactl"), {QStringLiteral("info")}, 10000); }

// After a test that may have stopped it: the next test finds the server running.
inline void startTheSoundServerIfItIsDown()
{
    if (!soundServerAnswers())
        soundServerStep(QStringLiteral("desktop_sound_server_start"));
}

// Power of `frequency` in samples [begin, end) (Goertzel), normalised by the length.
inline double tonePower(const std::vector<float>& samples, size_t begin, size_t end, double frequency, double rate)
{
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = begin; i < end; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(end - begin);
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

struct Burst {
    size_t begin;
    size_t end;
};

// Stretches where the signal is louder than `threshold` (RMS over windows of `window`
// samples); quieter gaps shorter than `bridge` windows are bridged.
inline std::vector<Burst> findBursts(const std::vector<float>& samples, double threshold, size_t window = 220,
                                     int bridge = 1)
{
    std::vector<Burst> bursts;
    int quiet = 0;
    bool inBurst = false;
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i)
            sum += samples[i] * samples[i];
        const bool loud = std::sqrt(sum / window) > threshold;
        if (loud) {
            if (!inBurst)
                bursts.push_back({start, start + window});
            bursts.back().end = start + window;
            inBurst = true;
            quiet = 0;
        } else if (inBurst && ++quiet > bridge) {
            inBurst = false;
        }
    }
    return bursts;
}

} // namespace desktopaudio
