/*
 * Eases the level towards each usable buffer's target and publishes it; relaxed order suffices for
 * a lone value.
 */
#include "audio/InputLevelMeter.h"

#include "audio/InputLevel.h"

void InputLevelMeter::add(const AudioBuffer& buffer)
{
    const std::optional<double> target = InputLevel::target(buffer);
    if (!target)
        return;
    smoothed_ = InputLevel::smoothed(smoothed_, *target);
    published_.store(smoothed_, std::memory_order_relaxed);
}
