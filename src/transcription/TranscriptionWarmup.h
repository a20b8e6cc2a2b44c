#pragma once

#include "platform/MainQueue.h"
#include "platform/WakeNotifier.h"

#include <functional>
#include <memory>

// Keeps the selected model prepared over the life of the process: the first warm-up shortly
// after launch (once the service files are up to date), a check every 45 seconds, and one after
// every wake from sleep. The built-in recogniser's decoder, which serves dictations until both
// local models are on disk, loads at launch without waiting for the service files.
// Type-level operations; main thread only.
class TranscriptionWarmup {
public:
    TranscriptionWarmup() = delete;

    static constexpr double launchDelay = 0.25;
    static constexpr double keepWarmInterval = 45.0;

    // What the warm-up needs from the speech service installer and the setup coordinator.
    struct Neighbours {
        // Brings the service files up to date; the completion runs on the main thread.
        std::function<void(std::function<void()> completion)> ensureUpToDateAtLaunch;
        // Whether both local models are on disk.
        std::function<bool()> localModelsDownloaded;
        // Whether a setup or reset is under way (the keep-warm check then waits).
        std::function<bool()> isResetting;
    };

    // Called once by the application's start-up.
    static void warmAfterLaunch(Neighbours neighbours);

    // Tests only: forgets the observer and the timer.
    static void resetForTesting();

private:
    static void preloadBuiltInRecognizer();
    static void installObserversIfNeeded();
    static void startKeepWarmTimer();
};
