#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// A fixed ring of audio buffers between one producer thread (the microphone's) and one
// consumer thread (a decoding worker). Neither side locks or allocates: the producer copies a
// buffer's samples in and publishes it, the consumer reads the published buffers in place and
// then frees their room. All storage is made up front, on the thread that creates the ring.
// A buffer that finds no room is dropped and counted.
class AudioChunkRing {
public:
    // One published buffer, viewed in place until the consumer's callback returns.
    struct Chunk {
        const float* samples; // frames * channels, interleaved
        int frames;
        int channels;
        double sampleRate;
    };

    // Room for `sampleCapacity` samples (all channels together) in at most `chunkCapacity`
    // buffers; chunkCapacity is rounded up to a power of two.
    AudioChunkRing(size_t sampleCapacity, size_t chunkCapacity);
    AudioChunkRing(const AudioChunkRing&) = delete;
    AudioChunkRing& operator=(const AudioChunkRing&) = delete;

    // Producer. False when the buffer was dropped for want of room.
    bool push(const float* samples, int frames, int channels, double sampleRate);
    // Consumer. Hands every published buffer to `consume` in order, oldest first, and frees
    // its room afterwards; returns how many there were.
    template <class Consume>
    size_t popAll(Consume&& consume);
    // Either side: whether published buffers are waiting.
    bool empty() const { return chunkWrite_.load(std::memory_order_acquire) == chunkRead_.load(std::memory_order_acquire); }
    // Buffers dropped so far.
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        uint64_t start; // position in the sample stream; storage index is start % sampleCapacity_
        uint32_t count;
        int frames;
        int channels;
        double sampleRate;
    };

    const size_t sampleCapacity_;
    const size_t chunkMask_;
    std::unique_ptr<float[]> samples_;
    std::unique_ptr<Slot[]> slots_;
    // Producer-owned position of the next sample to write.
    uint64_t sampleWrite_ = 0;
    // Published by the consumer: the end of the last buffer it has finished with.
    alignas(64) std::atomic<uint64_t> sampleRead_{0};
    alignas(64) std::atomic<uint64_t> chunkWrite_{0};
    alignas(64) std::atomic<uint64_t> chunkRead_{0};
    std::atomic<uint64_t> dropped_{0};
};

template <class Consume>
size_t AudioChunkRing::popAll(Consume&& consume)
{
    uint64_t read = chunkRead_.load(std::memory_order_relaxed);
    const uint64_t written = chunkWrite_.load(std::memory_order_acquire);
    size_t count = 0;
    for (; read != written; ++read, ++count) {
        const Slot& slot = slots_[read & chunkMask_];
        consume(Chunk{samples_.get() + slot.start % sampleCapacity_, slot.frames, slot.channels, slot.sampleRate});
        sampleRead_.store(slot.start + slot.count, std::memory_order_release);
        chunkRead_.store(read + 1, std::memory_order_release);
    }
    return count;
}

} // namespace platform
