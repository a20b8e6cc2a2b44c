#pragma once

#include "app/OverlayPanelController.h"
#include "app/OverlayPanelPresenter.h"
#include "app/SettingsPane.h"
#include "app/StatusIconAnimation.h"
#include "shell/SessionFactory.h"
#include "shell/TopAnchoredWindow.h"
#include "input/DoubleTapHotkeyMonitor.h"
#include "ui/setup/LegalDocuments.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

// The application's shell: creates the dictation session and the trigger monitor at launch,
// shows the status item with its menu, mirrors the session state into the status icon, and
// hosts the four ordinary windows. Lives for the whole process. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class Window { settings, setup, log, help };

    // What the shell reaches beyond itself. The application fills it with the real services
    // (liveEnvironment in AppEnvironment.h); tests with doubles. Members marked optional may
    // stay empty: the step they stand for is skipped.
    struct Environment {
        std::function<bool()> isProcessTrusted;
        std::function<void(SettingsPane)> openSettingsPane;
        std::function<bool()> accessibilityRequestedThisLaunch;
        std::function<void()> requestAccessibilityFresh;
        std::function<void()> adoptBestAvailableModel;
        std::function<void()> prepareSoundCues;
        // Puts back a clipboard a crash in the middle of a paste left with our transcript.
        std::function<void()> restoreClipboardAfterCrash;
        // Whether both local models are on disk.
        std::function<bool()> localModelsDownloaded;
        // Optional: the warm-up of the selected model after launch.
        std::function<void()> warmAfterLaunch;
        // Optional: whether the current legal documents were accepted.
        std::function<bool()> hasAcceptedCurrentLegalVersion;
        // Started by the desktop at login ("--background"): the tray only, no window.
        bool startsInBackground = false;
        // Optional: opens a legal document in the desktop's viewer.
        std::function<void(LegalDocuments::Document document)> openLegalDocument;
        // Optional: the view a window hosts; an empty view when none is given.
        std::function<QWidget*(Window window, AppDelegate& delegate)> makeWindowContent;
        // Whether the desktop shows status items, now or once a tray host appears.
        std::function<bool()> isStatusAreaAvailable;
        // Optional: what must happen before the event loop ends (the user's clipboard given
        // back and kept for after the process); calls its argument once quitting may go on.
        std::function<void(std::function<void()> thenQuit)> prepareToQuit;
    };

    // `sessions` makes the session, its panel and the trigger monitor at launch.
    AppDelegate(std::unique_ptr<SessionFactory> sessions, Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence, run once the event loop runs.
    void applicationDidFinishLaunching();
    // Another launch or the desktop asked for the application: shows Settings.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Rebuilds the toggle and accessibility titles; runs each time the status menu opens.
    void menuWillOpen();

    void toggleFromMenu();
    // A request of another process (the toggle command); false when it is no request of ours
    // or the session does not exist yet.
    bool carryOutRequest(const QByteArray& request);
    void openLog();
    void showSettingsFromMenu();
    void openSettings();
    void openSetup();
    void openHelp();
    void openLicense();
    void openPrivacy();
    void openNotices();
    void openAccessibilitySettings();
    // Quits once prepareToQuit has let it; the Quit entry, the window shortcut, the
    // termination signals and a newer copy all come here. Later calls do nothing.
    void quitApp();

    // The settings view reports its content height h whenever its layout height changes.
    void onSettingsHeightChange(double contentHeight);

    OverlayPanelController* overlay() const { return overlay_.get(); }
    DoubleTapHotkeyMonitor* hotkeyMonitor() const { return hotkeyMonitor_.get(); }
    QSystemTrayIcon* statusItem() const { return statusItem_; }
    QMenu* statusMenu() const { return statusMenu_.get(); }
    QAction* toggleMenuItem() const { return toggleMenuItem_; }
    QAction* accessibilityMenuItem() const { return accessibilityMenuItem_; }
    TopAnchoredWindow* window(Window which) const;
    const StatusIconAnimation& iconAnimation() const { return iconAnimation_; }
    std::optional<double> lastSettingsContentHeight() const { return lastSettingsContentHeight_; }

    static constexpr double hotkeyThreshold = 0.35;
    static constexpr double accessibilityRequestDelay = 3.0;
    static constexpr int settingsWidth = 380;
    static constexpr int settingsDefaultHeight = 560;

private:
    void setupStatusItem();
    void buildStatusMenu();
    void observeWidgetState();
    void requestAccessibilityIfNeeded();
    void showStateIcon(const WidgetState& state);
    void setButtonImage(const QImage& image);
    // Redraws the status icon when the desktop's palette changes its colour.
    void followDesktopPalette();
    TopAnchoredWindow* makeWindow(Window which, const QString& title);
    void showWindow(TopAnchoredWindow* window);

    std::unique_ptr<SessionFactory> sessions_;
    Environment env_;
    std::unique_ptr<OverlayPanelController> overlay_;
    // Follows overlay_, so it goes first.
    std::unique_ptr<OverlayPanelPresenter> panelPresenter_;
    std::unique_ptr<DoubleTapHotkeyMonitor> hotkeyMonitor_;
    QPointer<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> statusMenu_;
    QPointer<QAction> toggleMenuItem_;
    QPointer<QAction> accessibilityMenuItem_;
    std::unique_ptr<TopAnchoredWindow> settingsWindow_;
    std::unique_ptr<TopAnchoredWindow> setupWindow_;
    std::unique_ptr<TopAnchoredWindow> helpWindow_;
    std::unique_ptr<TopAnchoredWindow> logWindow_;
    QMetaObject::Connection stateSubscription_;
    StatusIconAnimation iconAnimation_;
    std::optional<double> lastSettingsContentHeight_;
    // The colour the status icon was last drawn in.
    QColor iconColor_;
    bool quitting_ = false;
};
