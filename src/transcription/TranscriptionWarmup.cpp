#include "transcription/TranscriptionWarmup.h"

#include "settings/AppSettings.h"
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
