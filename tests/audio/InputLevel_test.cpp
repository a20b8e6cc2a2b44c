/*
 * Checks how a buffer of samples becomes a level between 0 and 1, and how that level falls from
 * one buffer to the next. The table feeds buffers of known loudness to InputLevel::target and
 * compares both the value and whether there is one at all. Further tests cover interleaved stereo,
 * a missing sample pointer and the smoothing, which is called with plain numbers and needs no
 * buffer.
 */
#include "audio/InputLevel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The expected level is (dB + 50) / 40, held between 0 and 1. A constant 0.1 is -20 dB and gives
// 30 / 40 = 0.75; 0.001 is -60 dB and is held at 0.
struct LevelCase {
    const char* name;
    std::vector<float> channel0;
    // Empty means that no level can be given, which is not the same as the 0.0 of silence.
    std::optional<double> target;
};

class LevelTarget : public ::testing::TestWithParam<LevelCase> {};

INSTANTIATE_TEST_SUITE_P(Buffers, LevelTarget,
                         ::testing::Values(LevelCase{"digitalSilence", std::vector<float>(1024, 0.0f), 0.0},
                                           LevelCase{"fullScaleSquare",
                                                     [] {
                                                         std::vector<float> v(1024);
                                                         // Sixteen samples at -1, then sixteen at +1, and so
                                                         // on. They average to zero, so the result rests on
                                                         // their size; 0 dB would give 1.25 and is held at 1.
                                                         for (size_t i = 0; i < v.size(); ++i)
                                                             v[i] = (i / 16) % 2 ? 1.0f : -1.0f;
                                                         return v;
                                                     }(),
                                                     1.0},
                                           LevelCase{"minus20dB", std::vector<float>(1024, 0.1f), 0.75},
                                           LevelCase{"minus30dB", std::vector<float>(1024, 0.0316228f), 0.5},
                                           LevelCase{"minus50dBAndBelow", std::vector<float>(1024, 0.001f), 0.0},
                                           LevelCase{"zeroFrames", {}, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LevelTarget, mapsDecibelsLinearlyFromMinus50ToMinus10)
{
    const auto& c = GetParam();
    const AudioBuffer buffer{c.channel0.empty() ? nullptr : c.channel0.data(), static_cast<int>(c.channel0.size()), 1,
                             48000};
    const auto target = InputLevel::target(buffer);
    // Compared first, so that both values are known to exist when they are read below.
    ASSERT_EQ(target.has_value(), c.target.has_value());
    if (target) {
        EXPECT_NEAR(*target, *c.target, 1e-5);
    }
}

TEST(InputLevelChannels, onlyChannelZeroCounts)
{
    std::vector<float> stereo;
    for (int i = 0; i < 1024; ++i) {
        stereo.push_back(0.1f); // channel 0: −20 dB
        stereo.push_back(1.0f); // channel 1: ignored
    }
    // 1024 counts frames, while the vector holds 2048 samples. If the full-scale channel 1 were
    // counted, the level would come out above 0.75.
    EXPECT_NEAR(*InputLevel::target({stereo.data(), 1024, 2, 48000}), 0.75, 1e-5);
    // The frame count is positive here, so the null pointer alone has to rule out a level.
    EXPECT_FALSE(InputLevel::target({nullptr, 8, 1, 48000}));
}

TEST(InputLevelSmoothing, fallsByTheFactor072PerBuffer)
{
    EXPECT_NEAR(InputLevel::smoothed(1.0, 0.0), 0.72, 1e-12);
    // Continues from the result above: 0.72 × 0.72 = 0.5184.
    EXPECT_NEAR(InputLevel::smoothed(0.72, 0.0), 0.5184, 1e-12);
}

} // namespace
