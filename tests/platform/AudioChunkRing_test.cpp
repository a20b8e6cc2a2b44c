/*
 * Feeds the ring with consecutive numbers, so a lost, repeated or torn buffer shows up as a wrong
 * value. The ring has two limits, samples and buffer slots, and a buffer that exceeds either is
 * refused and counted. The last test runs push and popAll on two threads at once.
 */
#include "platform/linux/recognizer/AudioChunkRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using platform::AudioChunkRing;

// A float holds whole numbers exactly up to 16777216; the threaded test stays below 20000 * 300 =
// 6 million.
std::vector<float> numbered(int first, int count)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] = static_cast<float>(first + i);
    return samples;
}

TEST(AudioChunkRing, ABufferThatWouldRunPastTheEndStartsAtTheBeginningInOnePiece)
{
    AudioChunkRing ring(10, 4);
    ASSERT_TRUE(ring.push(numbered(0, 6).data(), 6, 1, 48000));
    ring.popAll([](const AudioChunkRing::Chunk&) {});
    const auto second = numbered(100, 6);
    // The first buffer moved the write position to 6. Three stereo frames need 3 * 2 = 6 samples,
    // more than the 4 left before the end.
    ASSERT_TRUE(ring.push(second.data(), 3, 2, 44100)) << "4 samples left at the end, all 10 free";
    std::vector<float> got;
    int frames = 0;
    ring.popAll([&](const AudioChunkRing::Chunk& chunk) {
        got.assign(chunk.samples, chunk.samples + chunk.frames * chunk.channels);
        frames = chunk.frames;
        EXPECT_EQ(chunk.channels, 2);
        EXPECT_EQ(chunk.sampleRate, 44100);
    });
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(got, second);
}

TEST(AudioChunkRing, AFullRingDropsAndCountsInsteadOfOverwriting)
{
    AudioChunkRing ring(8, 2);
    // The source vector is gone after this statement, so the ring must have copied the samples.
    EXPECT_TRUE(ring.push(numbered(0, 4).data(), 4, 1, 16000));
    EXPECT_TRUE(ring.push(numbered(4, 4).data(), 4, 1, 16000));
    EXPECT_FALSE(ring.push(numbered(8, 1).data(), 1, 1, 16000)) << "no sample room";
    EXPECT_FALSE(ring.push(numbered(0, 9).data(), 9, 1, 16000)) << "larger than the ring";
    // dropped() counts refused buffers, not their 1 + 9 samples.
    EXPECT_EQ(ring.dropped(), 2u);
    std::vector<float> got;
    EXPECT_EQ(ring.popAll([&](const AudioChunkRing::Chunk& c) { got.insert(got.end(), c.samples, c.samples + c.frames); }),
              2u);
    EXPECT_EQ(got, numbered(0, 8));
    EXPECT_TRUE(ring.empty());

    // Here only 2 of 100 samples are in use when the slots run out.
    AudioChunkRing fewSlots(100, 2);
    EXPECT_TRUE(fewSlots.push(numbered(0, 1).data(), 1, 1, 16000));
    EXPECT_TRUE(fewSlots.push(numbered(0, 1).data(), 1, 1, 16000));
    EXPECT_FALSE(fewSlots.push(numbered(0, 1).data(), 1, 1, 16000)) << "no buffer slot";
}

// The audio thread and the worker at once, with a ring small enough to wrap thousands of times:
// every buffer that was taken in arrives whole and in order.
TEST(AudioChunkRing, OneProducerAndOneConsumerSeeEveryKeptBufferWholeAndInOrder)
{
    AudioChunkRing ring(1000, 16);
    constexpr int buffers = 20000;
    std::atomic<int> kept{0};
    std::atomic<bool> done{false};
    std::thread producer([&] {
        int next = 0;
        for (int i = 0; i < buffers; ++i) {
            const int count = 1 + (i * 37) % 300;
            const auto samples = numbered(next, count);
            if (ring.push(samples.data(), count, 1, 16000)) {
                // The numbering moves on only for buffers that were taken in, so the consumer
                // expects an unbroken sequence despite drops.
                next += count;
                ++kept;
            }
        }
        done = true;
    });
    int expected = 0;
    int seen = 0;
    bool whole = true;
    const auto take = [&] {
        ring.popAll([&](const AudioChunkRing::Chunk& chunk) {
            for (int i = 0; i < chunk.frames; ++i)
                whole = whole && chunk.samples[i] == static_cast<float>(expected + i);
            expected += chunk.frames;
            ++seen;
        });
    };
    while (!done)
        take();
    // Buffers may have arrived between the last round and done being set; this takes them out.
    take();
    producer.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(seen, kept.load());
    EXPECT_EQ(static_cast<uint64_t>(buffers - kept.load()), ring.dropped());
}

} // namespace
