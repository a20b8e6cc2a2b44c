// The process-wide cue player binds to the output installed at its first use, so this program
// holds a single test that keeps one output double for its whole run.
#include "audio/SoundCue.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/ScriptedAudioOutput.h"
#include "doubles/VirtualMainQueue.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(SoundCue, followsTheSoundSettingAtEachCue)
{
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    ScriptedAudioOutput output;
    SoundCue::prepare();
    EXPECT_TRUE(output.hasHandler());
    EXPECT_EQ(output.startCount(), 0);

    defaults.setObject(AppSettings::Keys::soundEnabled, false);
    int done = 0;
    SoundCue::play(SoundCue::Kind::stop, [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(output.played().empty());

    defaults.removeObject(AppSettings::Keys::soundEnabled); // absent: on
    SoundCue::play(SoundCue::Kind::start, [&] { ++done; });
    ASSERT_EQ(output.played().size(), 1u);
    EXPECT_EQ(output.played()[0].samples->size(), 5071u);
    queue.advance(5071 / 44100.0);
    output.reportPlayedBack();
    queue.runUntilIdle();
    EXPECT_EQ(done, 2);

    SoundCue::release();
    queue.advance(1.3);
    EXPECT_FALSE(output.isRunning());
}

} // namespace
