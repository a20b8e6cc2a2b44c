// Speech that begins with the double tap, or is already under way when its recording starts: the
// first tap opens the microphone ahead (as the application's double-tap monitor has it do), a
// phrase is playing into the virtual microphone ("vmic" of the test desktop) when the real
// capture engine starts, and PocketSphinx must hear its first words.
//
// Without the microphone opened ahead the null sink behind the virtual microphone renders about
// two seconds of a phrase at once while nobody records from it at a low latency, and a
// recording that connects later never gets them: "i would like some coffee please" was lost
// from every phrase under way at the start.
#include "audio/VoiceCaptureEngine.h"
#include "doubles/InMemoryUserDefaults.h"
#include "platform/BackgroundQueues.h"
#include "platform/linux/sound/PulseAudioInput.h"
#include "support/DesktopAudioTools.h"
#include "support/LiveRecognition.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>

namespace {

using namespace desktopaudio;

class SpeechOnset : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the test desktop's sound server (PULSE_SERVER)";
        if (!live.models.modelFor("en-US"))
            GTEST_SKIP() << "the en-US PocketSphinx model (pocketsphinx-en-us) is not installed";
        live.useMicrophone(&microphone);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(10000);
        }
        platform::waitForBackgroundWork(); // the readiness record's warm-up
        capture.reset();
        live.restoreMicrophone();
    }

    QString synthesise(const QString& text)
    {
        const QString path = dir.filePath(QStringLiteral("phrase%1.wav").arg(++phrases));
        EXPECT_TRUE(run("espeak-ng", {"-v", "en-us+m3", "-s", "150", "-w", path, text}));
        return path;
    }

    void startPlaying(const QString& wav)
    {
        player.start("paplay", {"--device=vmic", wav});
        ASSERT_TRUE(player.waitForStarted());
    }
    void waitForThePlayer()
    {
        ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(player.exitCode(), 0);
    }

    QString stopAndWaitForText()
    {
        std::optional<QString> text;
        capture->stop([&](const CaptureResult& result) { text = result.text(); });
        EXPECT_TRUE(waitUntil([&] { return text.has_value(); }, 60000)) << "no text was delivered";
        return text.value_or(QString());
    }

    LiveRecognition live;
    InMemoryUserDefaults defaults; // the built-in recogniser, grammar clean-up off
    platform::PulseAudioInput microphone;
    std::unique_ptr<VoiceCaptureEngine> capture = std::make_unique<VoiceCaptureEngine>();
    QTemporaryDir dir;
    QProcess player;
    int phrases = 0;
};

struct OnsetCase {
    const char* name;
    // From the moment the phrase starts playing to the start of the recording: the start cue's
    // wait after the second release, or speech already under way at the tap.
    int startAfterMs;
};
void PrintTo(const OnsetCase& c, std::ostream* out) { *out << c.name; }

class SpeechOnsetCases : public SpeechOnset, public ::testing::WithParamInterface<OnsetCase> {};

TEST_P(SpeechOnsetCases, theFirstWordsOfAPhrasePlayingAtTheStartAreHeard)
{
    const QString phrase = synthesise("i would like some coffee please and then a piece of cake");
    // The first tap's release (asked again until the fresh connection to the server is up).
    ASSERT_TRUE(waitUntil([&] {
        capture->prepareMicrophone();
        return microphone.isOpen();
    }));
    waitUntil([] { return false; }, 200); // until the second tap
    startPlaying(phrase);
    waitUntil([] { return false; }, GetParam().startAfterMs);
    ASSERT_TRUE(capture->start());
    waitForThePlayer();
    waitUntil([] { return false; }, 500); // the phrase's last word is out of the server
    const QString text = stopAndWaitForText();
    RecordProperty("transcript", text.toStdString());
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    // PocketSphinx mishears some of espeak-ng's words; these two come out right when the
    // phrase's first second reaches it.
    EXPECT_TRUE(words.contains("like") || words.contains("coffee")) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, SpeechOnsetCases,
                         ::testing::Values(OnsetCase{"spokenAtTheSecondReleaseWhileTheStartCuePlays", 185},
                                           OnsetCase{"underWayForAThirdOfASecond", 400}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
