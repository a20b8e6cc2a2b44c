// The chimes played through Qt Multimedia on the test's sound server, recorded from the
// monitor of the default sink "speakers".
#include "audio/CueTones.h"
#include "audio/DesktopAudioTools.h"
#include "audio/SoundCuePlayer.h"
#include "platform/linux/sound/QtAudioOutput.h"
#include "platform/linux/session/QtMainQueue.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

using namespace desktopaudio;

class SoundCueOnTheSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the test desktop's sound server (PULSE_SERVER)";
        previousQueue = platform::ServiceSlot<platform::MainQueue>::tryGet();
        platform::installMainQueue(&queue);
    }
    void TearDown() override { platform::installMainQueue(previousQueue); }

    platform::QtMainQueue queue;
    platform::MainQueue* previousQueue = nullptr;
};

qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }

TEST_F(SoundCueOnTheSoundServer, startCueRisesAndStopCueFallsOnTheSpeakers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("speakers.raw");
    QProcess recorder;
    recorder.start("parecord", {"--device=speakers.monitor", "--raw", "--format=float32le", "--rate=44100",
                                "--channels=1", "--latency-msec=20", path});
    ASSERT_TRUE(recorder.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return fileSize(path) > 8820; })) << "the monitor delivers nothing";

    platform::QtAudioOutput output;
    auto player = std::make_shared<SoundCuePlayer>(output, [] { return true; });
    player->prepare();
    bool startDone = false;
    bool stopDone = false;
    player->play(SoundCuePlayer::Kind::start, [&] { startDone = true; });
    ASSERT_TRUE(output.isRunning());
    ASSERT_TRUE(waitUntil([&] { return startDone; }));
    player->play(SoundCuePlayer::Kind::stop, [&] { stopDone = true; });
    ASSERT_TRUE(waitUntil([&] { return stopDone; }));
    // A few tenths of a second more so the end of the stop cue is surely on file.
    const qint64 sizeAtDone = fileSize(path);
    ASSERT_TRUE(waitUntil([&] { return fileSize(path) > sizeAtDone + 44100 * 4 * 3 / 10; }));
    player->release();
    recorder.terminate();
    ASSERT_TRUE(recorder.waitForFinished(10000));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));

    const auto bursts = findBursts(samples, 0.01);
    ASSERT_EQ(bursts.size(), 4u) << "expected four tones";
    std::vector<double> heard;
    for (const auto& burst : bursts) {
        const double low = tonePower(samples, burst.begin, burst.end, 1046.5, 44100);
        const double high = tonePower(samples, burst.begin, burst.end, 1318.5, 44100);
        heard.push_back(low > high ? 1046.5 : 1318.5);
        EXPECT_GT(std::max(low, high), 20 * std::min(low, high)) << "a tone should be one clear pitch";
    }
    EXPECT_EQ(heard, (std::vector<double>{1046.5, 1318.5, 1318.5, 1046.5}));
    // The gap inside a cue is the 30 ms pause, not a device hiccup.
    const double gap = (bursts[1].begin - bursts[0].end) / 44100.0;
    EXPECT_NEAR(gap, 0.03, 0.012);
}

// The sink our stream plays on, by name, from the server's own lists (this test process is the
// only one playing).
QString sinkOfOurStream()
{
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
    if (lines.size() != 1)
        return QString();
    return nameOfIndex.value(lines[0].split('\t').value(1));
}

// Counts the output's device changes on their way to the player's own handler.
class CountingOutput : public platform::AudioOutput {
public:
    explicit CountingOutput(platform::AudioOutput& inner) : inner_(inner) {}
    bool start() override { return inner_.start(); }
    bool isRunning() const override { return inner_.isRunning(); }
    void stop() override { inner_.stop(); }
    void play(Samples samples, std::function<void()> playedBack) override
    {
        inner_.play(std::move(samples), std::move(playedBack));
    }
    void setConfigurationChangeHandler(std::function<void()> handler) override
    {
        inner_.setConfigurationChangeHandler([this, handler] {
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
    platform::QtAudioOutput output;
    CountingOutput counting(output);
    auto player = std::make_shared<SoundCuePlayer>(counting, [] { return true; });
    player->prepare();

    int done = 0;
    player->play(SoundCuePlayer::Kind::start, [&] { ++done; });
    ASSERT_TRUE(waitUntil([] { return sinkOfOurStream() == "speakers"; }));
    ASSERT_TRUE(run("pactl", {"set-default-sink", "vmic"}));
    ASSERT_TRUE(waitUntil([&] { return counting.changes == 1; })) << "no device change was reported";
    EXPECT_TRUE(output.isRunning());
    EXPECT_TRUE(waitUntil([] { return sinkOfOurStream() == "vmic"; }));
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));
    EXPECT_FALSE(player->isPlayingCue()); // finished: nothing is left to run `done` again
    run("pactl", {"set-default-sink", "speakers"});
    ASSERT_TRUE(waitUntil([&] { return counting.changes == 2; }));
    player->release();
}

} // namespace
