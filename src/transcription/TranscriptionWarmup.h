#pragma once

#include "platform/MainQueue.h"
#include "platform/WakeNotifier.h"

#include <functional>
#include <memory>

// Keeps the selected model prepared over the life of the process: the first warm-up shortly
// after launch (once the service files are up to date), a check every 45 seconds, and one after
// every wake from sleep. The built-in recogniser's decoder, which serves dictations until both
// local models are on disk, loads at launch without waiting for the service files.
// The composition root makes one for the life of the process; its timer, its wake observer and
// its pending launch step go with it. Main thread only.
class TranscriptionWarmup {
public:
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

    // While it lives, this is the warm-up that warmAfterLaunch() starts; the one made before
    // comes back after.
    TranscriptionWarmup();
    ~TranscriptionWarmup();
    TranscriptionWarmup(const TranscriptionWarmup&) = delete;
    TranscriptionWarmup& operator=(const TranscriptionWarmup&) = delete;

    // Called once by the application's start-up: starts the warm-up the composition root made.
    static void warmAfterLaunch(Neighbours neighbours);
    // The same, on this warm-up.
    void start(Neighbours neighbours);

private:
    struct State;

    static void preloadBuiltInRecognizer();
    void installObserversIfNeeded();
    void startKeepWarmTimer();

    // Shared with the steps still to come, which hold it weakly and do nothing once it is gone.
    std::shared_ptr<State> state_;
    TranscriptionWarmup* previous_;
};
