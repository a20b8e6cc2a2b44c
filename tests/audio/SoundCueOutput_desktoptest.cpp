// The chimes played on the test's sound server, recorded from the monitors of its two null
// sinks, "speakers" (the default) and "vmic".
#include "audio/CueTones.h"
#include "support/DesktopAudioTools.h"
#include "audio/SoundCuePlayer.h"
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/sound/PulseAudioOutput.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <cstring>

namespace {

using namespace desktopaudio;

// Must equal the rate given to the recorder, since it turns sample positions into seconds.
constexpr double rate = 44100;

class SoundCueOnTheSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the test desktop's sound server (PULSE_SERVER)";
        // The queue in place before the test is remembered here and put back in TearDown.
        previousQueue = platform::ServiceSlot<platform::MainQueue>::tryGet();
        platform::installMainQueue(&queue);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // Some tests make "vmic" the default; this restores "speakers" even when one of them stops
        // halfway.
        run("pactl", {"set-default-sink", "speakers"});
        platform::installMainQueue(previousQueue);
    }

    // Installed by address. As a member of the fixture it outlives the players and outputs, which
    // are locals of the test bodies.
    platform::QtMainQueue queue;
    platform::MainQueue* previousQueue = nullptr;
    QTemporaryDir dir;
};

// A new QFileInfo on each call, because an existing one may keep the size it read first. A file
// that does not exist yet counts as 0.
qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }

// What a sink's monitor hears, as mono float samples at 44.1 kHz, from start to stop().
class MonitorRecording {
public:
    MonitorRecording(const QString& sink, const QString& path) : path_(path)
    {
        // Raw mono floats take four bytes a sample and have no header, which the byte counts below
        // rely on.
        recorder_.start("parecord", {"--device=" + sink + ".monitor", "--raw", "--format=float32le", "--rate=44100",
                                     "--channels=1", "--latency-msec=20", path});
    }
    ~MonitorRecording()
    {
        // Matters for a test that leaves early; after finish() the recorder has already ended.
        recorder_.terminate();
        recorder_.waitForFinished(10000);
    }
    bool waitUntilRecording()
    {
        // 8820 bytes are 2205 samples, or 50 ms. Waiting for data and not only for the process
        // makes sure that the start of a cue is not missed.
        return recorder_.waitForStarted() && waitUntil([&] { return fileSize(path_) > 8820; });
    }
    // Records `seconds` more (so the end of what played is surely on file), then stops.
    std::vector<float> finish(double seconds = 0.3)
    {
        const qint64 now = fileSize(path_);
        // Measured in recorded sound instead of clock time: 0.3 s is 52920 bytes more than the
        // file held on entry.
        waitUntil([&] { return fileSize(path_) > now + static_cast<qint64>(rate * 4 * seconds); });
        recorder_.terminate();
        // The file is read after the recorder has ended, so it no longer grows meanwhile.
        recorder_.waitForFinished(10000);
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        // The division drops an incomplete sample at the end, and the copy then takes whole
        // samples only.
        std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    QString path_;
    QProcess recorder_;
};

// How much of a tone's frequency sounds in `samples`: the power at that frequency summed over
// 10 ms windows, times their length (a measure that adds up across recordings).
double toneEnergy(const std::vector<float>& samples, double frequency)
{
    const size_t window = 441;
    double energy = 0;
    // A rest shorter than one window is left out.
    for (size_t begin = 0; begin + window <= samples.size(); begin += window)
        energy += tonePower(samples, begin, begin + window, frequency, rate) * window;
    return energy;
}

TEST_F(SoundCueOnTheSoundServer, startCueRisesAndStopCueFallsOnTheSpeakers)
{
    // Recording begins before the output is opened, so that the first tone is on file from its
    // start.
    MonitorRecording speakers("speakers", dir.filePath("speakers.raw"));
    ASSERT_TRUE(speakers.waitUntilRecording()) << "the monitor delivers nothing";

    platform::PulseAudioOutput output;
    auto player = std::make_shared<SoundCuePlayer>(output, [] { return true; });
    player->prepare();
    bool startDone = false;
    bool stopDone = false;
    player->play(SoundCuePlayer::Kind::start, [&] { startDone = true; });
    ASSERT_TRUE(output.isRunning());
    ASSERT_TRUE(waitUntil([&] { return startDone; }));
    EXPECT_EQ(output.playedFrames(), 5071) << "finished before the stream played the whole cue";
    player->play(SoundCuePlayer::Kind::stop, [&] { stopDone = true; });
    ASSERT_TRUE(waitUntil([&] { return stopDone; }));
    // Again 5071 and not 10142: the count covers the second cue alone.
    EXPECT_EQ(output.playedFrames(), 5071);
    const std::vector<float> samples = speakers.finish();
    player->release();

    // Two cues of two tones each. The exact count also makes the indexing of the first two bursts
    // below valid.
    const auto bursts = findBursts(samples, 0.01);
    ASSERT_EQ(bursts.size(), 4u) << "expected four tones";
    std::vector<double> heard;
    for (const auto& burst : bursts) {
        // Each burst is measured at both pitches and goes to the stronger one. The weaker must
        // stay below a twentieth of it, so a mixture of the two fails.
        const double low = tonePower(samples, burst.begin, burst.end, 1046.5, rate);
        const double high = tonePower(samples, burst.begin, burst.end, 1318.5, rate);
        heard.push_back(low > high ? 1046.5 : 1318.5);
        EXPECT_GT(std::max(low, high), 20 * std::min(low, high)) << "a tone should be one clear pitch";
    }
    EXPECT_EQ(heard, (std::vector<double>{1046.5, 1318.5, 1318.5, 1046.5}));
    // The gap inside a cue is the 30 ms pause, not a device hiccup.
    const double gap = (bursts[1].begin - bursts[0].end) / rate;
    // Anything from 18 to 42 ms passes, as the tones fade and the edges of a burst cannot be found
    // exactly.
    EXPECT_NEAR(gap, 0.03, 0.012);
}

// The sink our stream plays on, by name, from the server's own lists (this test process is the
// only one playing).
QString sinkOfOurStream()
{
    // Joins two lists: the first maps a sink's index to its name, and the second gives the index
    // of the sink that a stream plays on.
    QProcess sinks;
    sinks.start("pactl", {"list", "short", "sinks"});
    sinks.waitForFinished(10000);
    QMap<QString, QString> nameOfIndex;
    for (const QString& line : QString::fromUtf8(sinks.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        if (fields.size() > 1)
            nameOfIndex[fields[0]] = fields[1];
    }
    QProcess inputs;
    inputs.start("pactl", {"list", "short", "sink-inputs"});
    inputs.waitForFinished(10000);
    const QStringList lines = QString::fromUtf8(inputs.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // With no stream, or more than one, the answer is empty. Callers that poll for a name simply
    // try again.
    if (lines.size() != 1)
        return QString();
    return nameOfIndex.value(lines[0].split('\t').value(1));
}

// Counts the output's device changes on their way to the player's own handler.
class CountingOutput : public platform::AudioOutput {
public:
    // Only a reference is kept, so the wrapped output must outlive this object.
    explicit CountingOutput(platform::AudioOutput& inner) : inner_(inner) {}
    bool start() override { return inner_.start(); }
    bool isRunning() const override { return inner_.isRunning(); }
    void stop() override { inner_.stop(); }
    void play(Samples samples, std::function<void()> playedBack) override
    {
        inner_.play(std::move(samples), std::move(playedBack));
    }
    qint64 playedFrames() const override { return inner_.playedFrames(); }
    void setConfigurationChangeHandler(std::function<void()> handler) override
    {
        // The wrapper holds this pointer, so the inner output must not report a change once this
        // object is gone.
        inner_.setConfigurationChangeHandler([this, handler] {
            // Counted before the player's handler runs, so the number already includes a change
            // whose handling is still under way.
            ++changes;
            handler();
        });
    }
    int changes = 0;

private:
    platform::AudioOutput& inner_;
};

TEST_F(SoundCueOnTheSoundServer, aNewDefaultOutputReopensTheCueStreamThereAndTheCueFinishesOnce)
{
    platform::PulseAudioOutput output;
    CountingOutput counting(output);
    auto player = std::make_shared<SoundCuePlayer>(counting, [] { return true; });
    player->prepare();

    // A counter instead of a flag, so that a second completion would show.
    int done = 0;
    player->play(SoundCuePlayer::Kind::start, [&] { ++done; });
    // The stream has to be seen on the first sink before the default changes, or there would be no
    // move to observe.
    ASSERT_TRUE(waitUntil([] { return sinkOfOurStream() == "speakers"; }));
    ASSERT_TRUE(run("pactl", {"set-default-sink", "vmic"}));
    ASSERT_TRUE(waitUntil([&] { return counting.changes == 1; })) << "no device change was reported";
    EXPECT_TRUE(output.isRunning());
    EXPECT_TRUE(waitUntil([] { return sinkOfOurStream() == "vmic"; }));
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));
    EXPECT_FALSE(player->isPlayingCue()); // finished: nothing is left to run `done` again
    run("pactl", {"set-default-sink", "speakers"});
    // Switching back counts as a second change, which shows that the output still reports changes
    // after the cue has finished.
    ASSERT_TRUE(waitUntil([&] { return counting.changes == 2; }));
    player->release();
}

// The default sink switched a given number of milliseconds into a cue: the part played before
// the switch is on the first sink's monitor, the rest on the second's, and between them both
// tones sound in full (nothing skipped, nothing played twice beyond the device's own latency).
class CueAcrossADefaultSinkSwitch : public SoundCueOnTheSoundServer, public ::testing::WithParamInterface<int> {};

// The first tone lasts until 42.5 ms, the gap until 72.5 ms and the second tone until 115 ms, so
// the three values aim at the first tone, the gap and the second tone. Starting pactl and the
// device's latency make the real switch somewhat later.
INSTANTIATE_TEST_SUITE_P(Milliseconds, CueAcrossADefaultSinkSwitch, ::testing::Values(30, 50, 90));

TEST_P(CueAcrossADefaultSinkSwitch, bothTonesSoundAcrossTheTwoSinks)
{
    MonitorRecording speakers("speakers", dir.filePath("speakers.raw"));
    MonitorRecording vmic("vmic", dir.filePath("vmic.raw"));
    ASSERT_TRUE(speakers.waitUntilRecording());
    ASSERT_TRUE(vmic.waitUntilRecording());

    platform::PulseAudioOutput output;
    auto player = std::make_shared<SoundCuePlayer>(output, [] { return true; });
    player->prepare();
    player->holdOpen(); // as in a dictation: the stream runs before the cue
    ASSERT_TRUE(output.isRunning());
    ASSERT_TRUE(waitUntil([] { return sinkOfOurStream() == "speakers"; }));

    bool done = false;
    QProcess switcher;
    player->play(SoundCuePlayer::Kind::start, [&] { done = true; });
    // The timer can only fire while events are processed, which happens in the wait below.
    QTimer::singleShot(GetParam(), Qt::PreciseTimer, [&] { switcher.start("pactl", {"set-default-sink", "vmic"}); });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(waitUntil([&] { return switcher.state() == QProcess::NotRunning; }));
    EXPECT_EQ(switcher.exitCode(), 0);
    const std::vector<float> first = speakers.finish();
    // A short extra time is enough, because this recorder kept running while the first one was
    // finishing.
    const std::vector<float> second = vmic.finish(0.05);
    player->release();

    // The generated samples serve as the measure: the same energy sum is taken over them and over
    // the recordings.
    const auto cue = CueTones::makeBuffer({1046.5, 1318.5});
    for (const double tone : {1046.5, 1318.5}) {
        const double full = toneEnergy(*cue, tone);
        // A tone cut in two by the switch leaves a part on each monitor, so the parts are added. A
        // lost tone would give a ratio near 0 and one played twice a ratio near 2; the bounds of
        // 0.6 and 1.6 lie between these and the ideal 1.
        const double heard = toneEnergy(first, tone) + toneEnergy(second, tone);
        EXPECT_GT(heard, 0.6 * full) << tone << " Hz is (partly) missing: " << heard / full << " of it sounded";
        EXPECT_LT(heard, 1.6 * full) << tone << " Hz sounded more than once: " << heard / full;
    }
    // Only a share is asked for, since the second tone may have begun on the first sink.
    EXPECT_GT(toneEnergy(second, 1318.5), 0.3 * toneEnergy(*cue, 1318.5))
        << "the second tone should sound (at least partly) on the new default";
}

TEST_F(SoundCueOnTheSoundServer, cuesPlayAgainOnceTheSoundServerIsBack)
{
    if (!canRestartTheSoundServer())
        GTEST_SKIP() << "needs the test command's desktop, whose sound server it may stop";
    platform::PulseAudioOutput output;
    auto player = std::make_shared<SoundCuePlayer>(output, [] { return true; });
    player->prepare();
    int done = 0;
    player->play(SoundCuePlayer::Kind::start, [&] { ++done; });
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));

    ASSERT_TRUE(soundServerStep("desktop_sound_server_stop kill"));
    // Nobody calls stop(): the output has to notice by itself that the server is gone.
    ASSERT_TRUE(waitUntil([&] { return !output.isRunning(); })) << "the stream outlived its server";
    player->play(SoundCuePlayer::Kind::stop, [&] { ++done; });
    // There is no wait before this check, so the completion must have run inside play().
    EXPECT_EQ(done, 2) << "with no server the cue is skipped at once";
    player->release();
    keepTheSoundServerAway();
    ASSERT_TRUE(soundServerStep("desktop_sound_server_start"));

    // Started only now, because a recorder needs a running server. It therefore hears the last cue
    // alone.
    MonitorRecording speakers("speakers", dir.filePath("speakers.raw"));
    ASSERT_TRUE(speakers.waitUntilRecording());
    // Tried again until the server accepts a stream.
    ASSERT_TRUE(waitUntil([&] { return output.start(); })) << "no cue output after the server came back";
    // Closed again, so that the cue below has to open the stream itself.
    output.stop();
    player->play(SoundCuePlayer::Kind::start, [&] { ++done; });
    // One completion for each of the three cues, the skipped one included.
    ASSERT_TRUE(waitUntil([&] { return done == 3; }));
    const std::vector<float> samples = speakers.finish();
    player->release();
    // Two bursts are the two tones of the single cue played since the recording began.
    EXPECT_EQ(findBursts(samples, 0.01).size(), 2u) << "the cue did not sound after the server came back";
}

} // namespace
