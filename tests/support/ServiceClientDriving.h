#pragma once

#include "doubles/VirtualMainQueue.h"

#include <chrono>
#include <functional>

// Runs the Qt event loop (network replies) and the virtual main queue together until `done`
// holds or the real-time limit passes. Whenever nothing is under way (no service exchange, no
// background work, nothing posted), the virtual clock moves on by `step` seconds, so polls,
// retries and timers come due without a real wait. Returns whether `done` came to hold.
bool driveServiceClientUntil(VirtualMainQueue& queue, const std::function<bool()>& done, double step = 0.25,
                             std::chrono::milliseconds limit = std::chrono::seconds(60));

// The same without moving the clock: only what real events and due work bring.
bool driveServiceClientWithoutClock(VirtualMainQueue& queue, const std::function<bool()>& done,
                                    std::chrono::milliseconds limit = std::chrono::seconds(30));
