/*
 * Schedules the warming of the selected model, while TranscriptionReadiness does the warming and
 * keeps the outcome. start() sets off a delayed launch step, a repeating check and a wake
 * observer. The delayed and repeating callbacks hold the shared state weakly, so they do nothing
 * once the object is gone. An object must exist before warmAfterLaunch() is called.
 */
#include "transcription/TranscriptionWarmup.h"

#include "platform/BackgroundQueues.h"
#include "settings/AppSettings.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"
#include "transcription/TranscriptionReadiness.h"

#include <cstdio>
#include <cstdlib>

struct TranscriptionWarmup::State {
    bool didInstallObservers = false;
    platform::WakeObserverToken wakeObserver = 0;
    std::shared_ptr<platform::RepeatingTimer> keepWarmTimer;
    std::shared_ptr<platform::WorkItem> launchStep;
    Neighbours neighbours;
};

namespace {

// The most recently made warm-up still alive; each object remembers the one before it.
TranscriptionWarmup* inUse = nullptr; // main thread only

} // namespace

TranscriptionWarmup::TranscriptionWarmup() : state_(std::make_shared<State>()), previous_(inUse) { inUse = this; }

TranscriptionWarmup::~TranscriptionWarmup()
{
    // With A made first and B second, destroying B puts A back in use. Objects must therefore go
    // in the reverse order of their making.
    if (inUse == this)
        inUse = previous_;
    State& s = *state_;
    if (s.launchStep)
        s.launchStep->cancel();
    if (s.keepWarmTimer)
        s.keepWarmTimer->invalidate();
    if (s.didInstallObservers) {
        if (platform::WakeNotifier* notifier = platform::ServiceSlot<platform::WakeNotifier>::tryGet())
            notifier->removeWakeObserver(s.wakeObserver);
    }
}

void TranscriptionWarmup::warmAfterLaunch(Neighbours neighbours)
{
    if (!inUse) {
        std::fprintf(stderr, "vantu dictate: the warm-up was started before it was made\n");
        std::abort();
    }
    inUse->start(std::move(neighbours));
}

void TranscriptionWarmup::start(Neighbours neighbours)
{
    // Stored before any step is scheduled, because the callbacks read it from the state.
    // localModelsDownloaded is called without a check and must be set; the other two may be empty.
    state_->neighbours = std::move(neighbours);
    installObserversIfNeeded();
    const std::weak_ptr<State> weak = state_;
    state_->launchStep = platform::mainQueue().after(launchDelay, [weak] {
        // The strong pointer keeps the state, and so the reference to its neighbours, valid until
        // this step returns.
        const std::shared_ptr<State> s = weak.lock();
        if (!s)
            return;
        const Neighbours& n = s->neighbours;
        // The built-in recogniser serves every dictation until both local models are on disk:
        // its decoder loads now, on a worker, without waiting for the service files, so the
        // first dictation finds it ready.
        if (!n.localModelsDownloaded() || AppSettings::transcriptionModel() == TranscriptionModel::appleOnDevice)
            preloadBuiltInRecognizer();
        // May run long after the launch step, so it looks up the state, the downloads and the
        // selected model afresh. With a local model selected but not yet on disk, it warms
        // nothing.
        auto warm = [weak] {
            const std::shared_ptr<State> s = weak.lock();
            if (!s)
                return;
            if (s->neighbours.localModelsDownloaded()
                || AppSettings::transcriptionModel() == TranscriptionModel::appleOnDevice)
                TranscriptionReadiness::shared().beginWarmingIfNeeded();
        };
        if (n.ensureUpToDateAtLaunch)
            n.ensureUpToDateAtLaunch(warm);
        else
            warm();
    });
    // Runs from now on, independent of the launch step, so a check can come while the service
    // files are still being updated.
    startKeepWarmTimer();
}

void TranscriptionWarmup::preloadBuiltInRecognizer()
{
    // The settings are read here, on the main thread; the model is read from disk off it. The
    // recogniser stays cached with its decoder loaded; a load already under way is waited for.
    const QLocale locale = AppSettings::transcriptionLocale();
    // Captures only the locale, so the load finishes even if the warm-up is destroyed meanwhile.
    platform::runInBackground([locale] {
        if (const auto recognizer = AppleSpeechTranscriptionEngine::recognizer(locale))
            recognizer->warmUp();
    });
}

void TranscriptionWarmup::installObserversIfNeeded()
{
    State& s = *state_;
    if (s.didInstallObservers)
        return;
    // Keeps a second start() from adding another observer, and tells the destructor there may be
    // one to remove.
    s.didInstallObservers = true;
    if (platform::WakeNotifier* notifier = platform::ServiceSlot<platform::WakeNotifier>::tryGet())
        s.wakeObserver = notifier->addWakeObserver([] { TranscriptionReadiness::shared().keepWarm(); });
}

void TranscriptionWarmup::startKeepWarmTimer()
{
    State& s = *state_;
    // A repeated start() replaces the timer, so two never tick side by side.
    if (s.keepWarmTimer)
        s.keepWarmTimer->invalidate();
    const std::weak_ptr<State> weak = state_;
    s.keepWarmTimer = platform::mainQueue().every(keepWarmInterval, [weak] {
        const std::shared_ptr<State> s = weak.lock();
        if (!s)
            return;
        const Neighbours& n = s->neighbours;
        // An empty isResetting counts as no reset. Until both local models are on disk the tick
        // does nothing, even with the built-in recogniser selected; the wake observer has no such
        // condition.
        if (n.localModelsDownloaded() && !(n.isResetting && n.isResetting()))
            TranscriptionReadiness::shared().keepWarm();
    });
}
