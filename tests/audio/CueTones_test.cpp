/*
 * Checks the start and stop cues sample by sample against numbers worked out here from the sound's
 * formula. One group of tests looks at the layout of tone, gap and tone, another divides the sine
 * partials out of single samples to get the envelope back, and a last one counts zero crossings to
 * tell the pitch. The buffers come straight from CueTones::makeBuffer, so no sound device is
 * involved. A change to the tone's length, gain, partials or envelope has to be made in these
 * numbers too.
 */
#include "audio/CueTones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Two tones of 1874 frames (42.5 ms at 44100 Hz, cut to whole frames) around a gap of 1323 frames
// (30 ms): 1874 + 1323 + 1874.
constexpr int cueFrames = 5071;
constexpr int secondToneStart = CueTones::toneFrames + CueTones::gapFrames; // 3197

std::vector<double> frequencies(const double (&list)[2]) { return {list[0], list[1]}; }

// The envelope at frame i of a tone, recovered from the sample by dividing out the partials.
double envelopeAt(const std::vector<float>& cue, int toneStart, double frequency, int i)
{
    const double t = i / CueTones::sampleRate;
    const double w = 2.0 * std::numbers::pi * frequency * t;
    // Works only at frames where the sine sum is well away from zero. At frame 0 it would divide
    // zero by zero, and near a crossing the rounding of the float sample would be magnified.
    return cue[toneStart + i] / ((std::sin(w) + 0.18 * std::sin(2.0 * w)) * 0.32);
}

TEST(CueTones, bothCuesAreTwoTonesWithASilentGap)
{
    for (const auto& cue : {CueTones::makeBuffer(frequencies(CueTones::startFrequencies)),
                            CueTones::makeBuffer(frequencies(CueTones::stopFrequencies))}) {
        ASSERT_TRUE(cue);
        ASSERT_EQ(cue->size(), size_t(cueFrames));
        for (int i = 1874; i <= 3196; ++i)
            ASSERT_EQ((*cue)[i], 0.0f) << "frame " << i;
        EXPECT_EQ((*cue)[0], 0.0f);
        EXPECT_EQ((*cue)[secondToneStart], 0.0f);
        // The tone's last frame is not yet silent, but close to it: the release is down to about
        // 0.0023 and the decay to 0.093, which with the gain of 0.32 leaves at most about 0.00007.
        EXPECT_NE((*cue)[1873], 0.0f);
        EXPECT_LT(std::abs((*cue)[1873]), 1e-4f);
        EXPECT_LT(std::abs((*cue)[cueFrames - 1]), 1e-4f);
    }
}

TEST(CueTones, noFrequenciesMakeNoCue) { EXPECT_FALSE(CueTones::makeBuffer({})); }

struct EnvelopeCase {
    int frame;
    double envelope; // attack × decay × release
};

// Frame 441 is 10 ms in, past the attack and before the release, so only the decay exp(-0.56),
// about 0.57, is left. Frame 1654 is at 37.5 ms, where the release has 5 of its 12.5 ms to go and
// multiplies the decay by about 0.4.
class CueEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

// Anchors: the 3 ms attack (frame 132 is just short of it, 133 past it), the decay alone up to
// 30 ms (frame 1323), then the release falling to 0 at 42.5 ms.
INSTANTIATE_TEST_SUITE_P(Anchors, CueEnvelope,
                         ::testing::Values(EnvelopeCase{66, 66 / 132.3 * std::exp(-56.0 * 66 / 44100.0)},
                                           EnvelopeCase{132, 132 / 132.3 * std::exp(-56.0 * 132 / 44100.0)},
                                           EnvelopeCase{133, std::exp(-56.0 * 133 / 44100.0)},
                                           EnvelopeCase{441, std::exp(-0.56)}, EnvelopeCase{1323, std::exp(-56.0 * 0.03)},
                                           EnvelopeCase{1654, std::exp(-56.0 * 1654 / 44100.0) * (0.0425 - 1654 / 44100.0)
                                                                  / 0.0125}));

TEST_P(CueEnvelope, followsAttackDecayAndRelease)
{
    const auto cue = CueTones::makeBuffer(frequencies(CueTones::startFrequencies));
    const auto [frame, expected] = GetParam();
    EXPECT_NEAR(envelopeAt(*cue, 0, 1046.5, frame), expected, 1e-5);
    // The same value is expected in the second tone, because the envelope starts afresh with each
    // tone and does not depend on its pitch.
    EXPECT_NEAR(envelopeAt(*cue, secondToneStart, 1318.5, frame), expected, 1e-5);
}

// The partials cross zero only with the fundamental, so crossings count the tone's pitch.
double zeroCrossingFrequency(const std::vector<float>& cue, int start)
{
    int crossings = 0;
    for (int i = start + 1; i < start + CueTones::toneFrames - 1; ++i)
        crossings += ((cue[i] > 0) != (cue[i + 1] > 0)) && cue[i + 1] != 0.0f;
    // Two crossings make one period. One crossing more or less shifts the result by about 12 Hz,
    // so the tolerance of 25 allows for two, while the pitches lie 272 Hz apart.
    return crossings / 2.0 / (CueTones::toneFrames / CueTones::sampleRate);
}

TEST(CueTones, startRisesAndStopFalls)
{
    const auto start = CueTones::makeBuffer(frequencies(CueTones::startFrequencies));
    const auto stop = CueTones::makeBuffer(frequencies(CueTones::stopFrequencies));
    EXPECT_NEAR(zeroCrossingFrequency(*start, 0), 1046.5, 25);
    EXPECT_NEAR(zeroCrossingFrequency(*start, secondToneStart), 1318.5, 25);
    EXPECT_NEAR(zeroCrossingFrequency(*stop, 0), 1318.5, 25);
    EXPECT_NEAR(zeroCrossingFrequency(*stop, secondToneStart), 1046.5, 25);
}

} // namespace
