#include "transcription/TranscriptionWarmup.h"

#include "platform/BackgroundQueues.h"
#include "settings/AppSettings.h"
#include "transcription/AppleSpeechTranscriptionEngine.h"
#include "transcription/TranscriptionReadiness.h"

namespace {

struct WarmupState {
    bool didInstallObservers = false;
    platform::WakeObserverToken wakeObserver = 0;
    std::shared_ptr<platform::RepeatingTimer> keepWarmTimer;
    TranscriptionWarmup::Neighbours neighbours;
};

WarmupState& state()
{
    static WarmupState instance; // main thread only
    return instance;
}

} // namespace

void TranscriptionWarmup::warmAfterLaunch(Neighbours neighbours)
{
    state().neighbours = std::move(neighbours);
    installObserversIfNeeded();
    platform::mainQueue().after(launchDelay, [] {
        const Neighbours& n = state().neighbours;
        // The built-in recogniser serves every dictation until both local models are on disk:
        // its decoder loads now, on a worker, without waiting for the service files, so the
        // first dictation finds it ready.
        if (!n.localModelsDownloaded() || AppSettings::transcriptionModel() == TranscriptionModel::appleOnDevice)
            preloadBuiltInRecognizer();
        auto warm = [] {
            const Neighbours& n = state().neighbours;
            if (n.localModelsDownloaded() || AppSettings::transcriptionModel() == TranscriptionModel::appleOnDevice)
                TranscriptionReadiness::shared().beginWarmingIfNeeded();
        };
        if (n.ensureUpToDateAtLaunch)
            n.ensureUpToDateAtLaunch(warm);
        else
            warm();
    });
    startKeepWarmTimer();
}

void TranscriptionWarmup::preloadBuiltInRecognizer()
{
    // The settings are read here, on the main thread; the model is read from disk off it. The
    // recogniser stays cached with its decoder loaded; a load already under way is waited for.
    const QLocale locale = AppSettings::transcriptionLocale();
    platform::runInBackground([locale] {
        if (const auto recognizer = AppleSpeechTranscriptionEngine::recognizer(locale))
            recognizer->warmUp();
    });
}

void TranscriptionWarmup::installObserversIfNeeded()
{
    WarmupState& s = state();
    if (s.didInstallObservers)
        return;
    s.didInstallObservers = true;
    if (platform::WakeNotifier* notifier = platform::ServiceSlot<platform::WakeNotifier>::tryGet())
        s.wakeObserver = notifier->addWakeObserver([] { TranscriptionReadiness::shared().keepWarm(); });
}

void TranscriptionWarmup::startKeepWarmTimer()
{
    WarmupState& s = state();
    if (s.keepWarmTimer)
        s.keepWarmTimer->invalidate();
    s.keepWarmTimer = platform::mainQueue().every(keepWarmInterval, [] {
        const Neighbours& n = state().neighbours;
        if (n.localModelsDownloaded() && !(n.isResetting && n.isResetting()))
            TranscriptionReadiness::shared().keepWarm();
    });
}

void TranscriptionWarmup::resetForTesting()
{
    WarmupState& s = state();
    if (s.keepWarmTimer)
        s.keepWarmTimer->invalidate();
    if (s.didInstallObservers) {
        if (platform::WakeNotifier* notifier = platform::ServiceSlot<platform::WakeNotifier>::tryGet())
            notifier->removeWakeObserver(s.wakeObserver);
    }
    s = WarmupState{};
}
