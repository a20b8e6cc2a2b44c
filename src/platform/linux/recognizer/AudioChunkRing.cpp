#include "platform/linux/recognizer/AudioChunkRing.h"

#include <algorithm>
#include <bit>

namespace platform {

AudioChunkRing::AudioChunkRing(size_t sampleCapacity, size_t chunkCapacity)
    : sampleCapacity_(std::max<size_t>(sampleCapacity, 1)),
      chunkMask_(std::bit_ceil(std::max<size_t>(chunkCapacity, 1)) - 1),
      // Left uninitialised: pages the ring never reaches are never made resident.
      samples_(new float[sampleCapacity_]), slots_(new Slot[chunkMask_ + 1])
{
}

bool AudioChunkRing::push(const float* samples, int frames, int channels, double sampleRate)
{
    const uint64_t count = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels);
    const uint64_t chunk = chunkWrite_.load(std::memory_order_relaxed);
    if (count == 0 || count > sampleCapacity_ || chunk - chunkRead_.load(std::memory_order_acquire) > chunkMask_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // A buffer is kept in one piece: when it would run past the end of the storage, it starts
    // at the beginning and the rest of the lap stays unused.
    uint64_t start = sampleWrite_;
    const uint64_t offset = start % sampleCapacity_;
    if (offset + count > sampleCapacity_)
        start += sampleCapacity_ - offset;
    if (start + count - sampleRead_.load(std::memory_order_acquire) > sampleCapacity_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::copy(samples, samples + count, samples_.get() + start % sampleCapacity_);
    slots_[chunk & chunkMask_] = Slot{start, static_cast<uint32_t>(count), frames, channels, sampleRate};
    sampleWrite_ = start + count;
    chunkWrite_.store(chunk + 1, std::memory_order_release);
    return true;
}

} // namespace platform
