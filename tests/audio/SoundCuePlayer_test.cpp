/*
 * Plays cues through a SoundCuePlayer on a scripted output and a virtual clock, so a cue runs from
 * play to its done callback without real sound or waiting. Two paths can end a cue: the output's
 * played-back report, which counts once there was time for the samples to sound, and a safety net
 * 0.4 s after the cue's length. Tests move the clock, report, or change the device, then count
 * done callbacks and compare the buffers the output was given.
 */
#include "audio/CueTones.h"
#include "audio/SoundCuePlayer.h"
#include "doubles/ScriptedAudioOutput.h"
#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace {

constexpr double cueSeconds = 5071 / 44100.0; // about 0.115 s

class SoundCuePlayerTest : public ::testing::Test {
protected:
    // Destroyed in reverse order: the player goes first, then the output it was given, then the
    // queue.
    VirtualMainQueue queue;
    ScriptedAudioOutput output;
    bool soundOn = true;
    std::shared_ptr<SoundCuePlayer> player = std::make_shared<SoundCuePlayer>(output, [this] { return soundOn; });
    int startDone = 0;
    int stopDone = 0;

    void playStart()
    {
        player->play(SoundCuePlayer::Kind::start, [this] { ++startDone; });
    }
    void playStop()
    {
        player->play(SoundCuePlayer::Kind::stop, [this] { ++stopDone; });
    }
    // Moves the clock to `seconds` since the test began.
    void at(double seconds) { queue.advance(seconds - queue.now()); }
};

TEST_F(SoundCuePlayerTest, withSoundOffNothingPlaysAndDoneRunsAtOnce)
{
    soundOn = false;
    playStop();
    EXPECT_EQ(stopDone, 1); // synchronously, before any queue work
    EXPECT_EQ(output.startCount(), 0);
    EXPECT_TRUE(output.played().empty());
}

TEST_F(SoundCuePlayerTest, playsTheCueAndFinishesWhenPlayedBack)
{
    playStart();
    ASSERT_EQ(output.played().size(), 1u);
    EXPECT_EQ(output.played()[0].samples->size(), 5071u);
    EXPECT_TRUE(output.isRunning());
    // The cue's full length has passed, yet done still waits: without a report, time alone ends
    // the cue only 0.4 s later.
    at(cueSeconds);
    EXPECT_EQ(startDone, 0);
    output.reportPlayedBack();
    queue.runUntilIdle();
    EXPECT_EQ(startDone, 1);
    at(2.0); // the safety net finds nothing left to finish
    EXPECT_EQ(startDone, 1);
}

TEST_F(SoundCuePlayerTest, anEarlyPlayedBackReportLeavesTheCueToTheSafetyNet)
{
    playStop();
    at(0.05);
    output.reportPlayedBack();
    queue.runUntilIdle();
    EXPECT_EQ(stopDone, 0);
    // A millisecond on each side of the deadline: 5071 / 44100 + 0.4 is about 0.515 s, so done is
    // absent at 0.514 s and has run at 0.516 s.
    at(cueSeconds + 0.4 - 0.001);
    EXPECT_EQ(stopDone, 0);
    at(cueSeconds + 0.4 + 0.001);
    EXPECT_EQ(stopDone, 1);
}

TEST_F(SoundCuePlayerTest, safetyNetFinishesWhenNoReportComes)
{
    playStart();
    at(cueSeconds + 0.4 - 0.001);
    EXPECT_EQ(startDone, 0);
    at(cueSeconds + 0.4 + 0.001);
    EXPECT_EQ(startDone, 1);
}

TEST_F(SoundCuePlayerTest, aSecondCueInterruptsTheFirstAndOnlyItsDoneRuns)
{
    playStart();
    at(0.02);
    playStop();
    queue.runUntilIdle(); // the interrupted cue's report arrives
    ASSERT_EQ(output.played().size(), 2u);
    EXPECT_NE(output.played()[0].samples, output.played()[1].samples);
    at(0.02 + cueSeconds);
    output.reportPlayedBack();
    // Past the safety nets of both cues, about 0.515 s and 0.535 s, so a late finish of either
    // would show in the counts.
    at(3.0);
    EXPECT_EQ(startDone, 0);
    EXPECT_EQ(stopDone, 1);
}

TEST_F(SoundCuePlayerTest, releaseShutsTheOutputDownAfterTheDelay)
{
    playStart();
    player->release();
    at(1.2 - 0.001);
    EXPECT_TRUE(output.isRunning());
    EXPECT_TRUE(player->wantsRunning());
    at(1.2 + 0.001);
    EXPECT_FALSE(output.isRunning());
    EXPECT_FALSE(player->wantsRunning());
}

TEST_F(SoundCuePlayerTest, aCueWithinTheReleaseDelayKeepsTheOutputRunning)
{
    playStart();
    player->release();
    at(1.0);
    // Playing calls off the shutdown due at 1.2 s. No report is scripted, so this cue's done comes
    // from the safety net at about 1.515 s.
    playStop();
    at(5.0);
    EXPECT_TRUE(output.isRunning());
    EXPECT_EQ(output.stopCount(), 0);
    EXPECT_EQ(output.startCount(), 1);
    EXPECT_EQ(stopDone, 1);
}

TEST_F(SoundCuePlayerTest, anOutputThatCannotStartSkipsTheCue)
{
    output.setStartSucceeds(false);
    playStop();
    // Done has run inside play, before any queue work, so a caller waiting for a cue that cannot
    // sound is not left hanging.
    EXPECT_EQ(stopDone, 1);
    EXPECT_TRUE(output.played().empty());
}

TEST_F(SoundCuePlayerTest, aDeviceChangeMidCueResumesFromWhatTheDevicePlayedNotFromTheClock)
{
    playStart();
    const auto cue = output.played()[0].samples;
    at(0.05); // 2205 frames by the clock, but the device's queue held back the last 1500
    output.setPlayedFrames(705);
    output.changeDevice();
    EXPECT_TRUE(output.isRunning());
    EXPECT_EQ(output.startCount(), 2);
    ASSERT_EQ(output.played().size(), 2u);
    const auto& remainder = *output.played()[1].samples;
    ASSERT_EQ(remainder.size(), 5071u - 705u);
    EXPECT_TRUE(std::equal(remainder.begin(), remainder.end(), cue->begin() + 705));
    queue.runUntilIdle(); // the dropped first part reports early: ignored
    EXPECT_EQ(startDone, 0);
    // The remaining 4366 frames last about 0.099 s from the device change at 0.05 s, so a report
    // counts from about 0.149 s.
    at(0.05 + (5071 - 705) / 44100.0);
    output.reportPlayedBack();
    queue.runUntilIdle();
    EXPECT_EQ(startDone, 1);
    at(3.0);
    EXPECT_EQ(startDone, 1);
}

TEST_F(SoundCuePlayerTest, aCutOffPartsLateReportDoesNotFinishTheCueBeforeItsRemainderSounded)
{
    playStart();
    at(0.09); // late enough by the clock to pass for the whole cue, with most of the second tone unplayed
    output.setPlayedFrames(3300);
    output.changeDevice();
    ASSERT_EQ(output.played().size(), 2u);
    EXPECT_EQ(output.played()[1].samples->size(), 5071u - 3300u);
    queue.runUntilIdle(); // the first part's dropped report
    EXPECT_EQ(startDone, 0) << "done ran while the rest of the cue was still to play";
    at(0.09 + (5071 - 3300) / 44100.0);
    output.reportPlayedBack();
    queue.runUntilIdle();
    EXPECT_EQ(startDone, 1);
}

TEST_F(SoundCuePlayerTest, aSecondDeviceChangeResumesFromTheRemaindersOwnPosition)
{
    playStart();
    const auto cue = output.played()[0].samples;
    at(0.03);
    output.setPlayedFrames(1000);
    output.changeDevice();
    at(0.06);
    output.setPlayedFrames(800); // of the remainder, which began at cue frame 1000
    output.changeDevice();
    ASSERT_EQ(output.played().size(), 3u);
    const auto& second = *output.played()[2].samples;
    // Positions add up: 1000 frames of the first part and 800 of the remainder make cue frame
    // 1800, leaving 3271. Taking 800 as a position in the whole cue would play 1000 frames again.
    ASSERT_EQ(second.size(), 5071u - 1800u);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), cue->begin() + 1800));
}

TEST_F(SoundCuePlayerTest, aDeviceChangeNearTheEndFinishesTheCue)
{
    playStart();
    at(0.11);
    output.setPlayedFrames(4851); // 220 left: fewer than 442
    output.changeDevice();
    EXPECT_EQ(output.played().size(), 1u);
    // The short rest is dropped instead of played, so done runs within the device change, with no
    // report to wait for.
    EXPECT_EQ(startDone, 1);
    at(3.0);
    EXPECT_EQ(startDone, 1);
}

TEST_F(SoundCuePlayerTest, aDeviceChangeAfterReleaseDoesNotReopen)
{
    playStart();
    player->release();
    at(2.0);
    const int starts = output.startCount();
    // The release took effect at 1.2 s, so the player no longer wants the output running and must
    // leave it closed.
    output.changeDevice();
    EXPECT_EQ(output.startCount(), starts);
    EXPECT_FALSE(output.isRunning());
}

TEST_F(SoundCuePlayerTest, prepareSetsUpWithoutStarting)
{
    player->prepare();
    EXPECT_TRUE(player->isSetUp());
    EXPECT_TRUE(output.hasHandler());
    EXPECT_EQ(output.startCount(), 0);
}

TEST(SoundCuePlayerAtQuit, aCueDroppedOnceTheMainQueueIsGoneIsIgnored)
{
    // At quit the platform layer takes the main queue away before it closes the cue output,
    // which then reports the cue still playing as dropped.
    ScriptedAudioOutput output;
    // Held by pointer so that it can be destroyed while the output and the player still exist.
    auto queue = std::make_unique<VirtualMainQueue>();
    auto player = std::make_shared<SoundCuePlayer>(output, [] { return true; });
    int done = 0;
    player->play(SoundCuePlayer::Kind::stop, [&] { ++done; });
    queue.reset();
    output.stop();
    EXPECT_EQ(done, 0);
}

} // namespace
