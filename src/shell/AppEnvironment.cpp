#include "shell/AppEnvironment.h"

#include "app/AppSettingsSessionPreferences.h"
#include "app/DesktopURLOpener.h"
#include "app/LiveSessionServices.h"
#include "audio/VoiceCaptureEngine.h"
#include "shell/WindowContents.h"
#include "speechservice/ASRResetCoordinator.h"
#include "ui/setup/LegalDocuments.h"
#include "audio/SoundCue.h"
#include "input/AccessibilityPermission.h"
#include "input/Clipboard.h"
#include "input/PasteSimulator.h"
#include "platform/AccessibilityTrust.h"
#include "settings/AppSettings.h"
#include "speechservice/ASRServiceInstaller.h"
#include "speechservice/LocalModelStore.h"
#include "transcription/TranscriptionWarmup.h"
#include "ui/widget/WidgetPanelHost.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

namespace {

class LiveSessionFactory : public SessionFactory {
public:
    std::unique_ptr<OverlayPanelController> makeSession() override
    {
        return std::make_unique<OverlayPanelController>(std::make_unique<VoiceCaptureEngine>(), liveSessionServices(),
                                                        preferences_);
    }
    std::unique_ptr<OverlayPanelPresenter> makePanelPresenter(DictationSession& session) override
    {
        return std::make_unique<OverlayPanelPresenter>(session, preferences_, liveOverlayPanelHost());
    }
    std::unique_ptr<DoubleTapHotkeyMonitor> makeHotkeyMonitor(std::function<void()> onDoubleTap, double threshold) override
    {
        return std::make_unique<DoubleTapHotkeyMonitor>(std::move(onDoubleTap), threshold);
    }

private:
    // The session and its panel read the same stored preferences.
    std::shared_ptr<const SessionPreferences> preferences_ = std::make_shared<AppSettingsSessionPreferences>();
};

} // namespace

std::unique_ptr<SessionFactory> liveSessionFactory() { return std::make_unique<LiveSessionFactory>(); }

AppDelegate::Environment liveEnvironment()
{
    AppDelegate::Environment env;
    env.isProcessTrusted = [] { return platform::accessibilityTrust().isProcessTrusted(); };
    env.openSettingsPane = [](SettingsPane pane) { openSettingsPane(pane); };
    env.accessibilityRequestedThisLaunch = [] { return AccessibilityPermission::didRequestThisLaunch(); };
    env.requestAccessibilityFresh = [] { AccessibilityPermission::requestFresh(); };
    env.adoptBestAvailableModel = [] { AppSettings::adoptBestAvailableModel(); };
    env.prepareSoundCues = [] { SoundCue::prepare(); };
    env.restoreClipboardAfterCrash = [] { Clipboard::restoreAfterCrash(); };
    env.localModelsDownloaded = [] { return LocalModelStore::bothModelsDownloaded(); };
    env.makeWindowContent = [](AppDelegate::Window window, AppDelegate& delegate) {
        return makeWindowContent(window, delegate);
    };
    env.hasAcceptedCurrentLegalVersion = [] { return LegalDocuments::hasAcceptedCurrentVersion(); };
    env.openLegalDocument = [](LegalDocuments::Document document) {
        LegalDocuments::open(document, [](const QUrl& url) { openDesktopURL(url); });
    };
    env.warmAfterLaunch = [downloaded = env.localModelsDownloaded] {
        TranscriptionWarmup::Neighbours neighbours;
        neighbours.ensureUpToDateAtLaunch = [](std::function<void()> completion) {
            ASRServiceInstaller::ensureUpToDateAtLaunch(std::move(completion));
        };
        neighbours.localModelsDownloaded = downloaded;
        // The keep-warm check leaves the service alone while the setup job rebuilds it.
        neighbours.isResetting = [] { return ASRResetCoordinator::shared().isResetting(); };
        TranscriptionWarmup::warmAfterLaunch(std::move(neighbours));
    };
    // On X11 an icon made before the tray host exists is docked once one appears (a panel
    // that starts after the application at login), so it is always made there.
    env.isStatusAreaAvailable = [] {
        return QSystemTrayIcon::isSystemTrayAvailable() || QGuiApplication::platformName() == QStringLiteral("xcb");
    };
    // The restores still to come run now, and what is then ours on the clipboard and the
    // selection is handed on, since on this desktop a selection goes with its owner.
    env.prepareToQuit = [](std::function<void()> thenQuit) {
        Clipboard::restorePendingNow();
        PasteSimulator::returnLentSelectionNow();
        platform::generalPasteboard().keepContentsAfterExit([thenQuit = std::move(thenQuit)] {
            if (platform::Pasteboard* selection = platform::selectionPasteboard())
                selection->keepContentsAfterExit(thenQuit);
            else
                thenQuit();
        });
    };
    return env;
}
