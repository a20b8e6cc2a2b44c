/*
 * Builds the widget tree for each kind of window and wires it to the rest of the application
 * through callbacks. The settings and setup views both read their job state from the shared
 * ASRResetCoordinator and learn of changes through observeSetupJob, so they show the same job.
 * Callbacks that need the delegate hold it weakly and do nothing once it is gone.
 */
#include "shell/WindowContents.h"

#include "log/DictationLogStore.h"
#include "ui/controls/MonoGlassWindow.h"
#include "ui/help/HelpView.h"
#include "ui/log/DictationLogView.h"
#include "ui/settings/PreferencesView.h"
#include "ui/setup/SetupView.h"
#include "app/DesktopURLOpener.h"
#include "shell/ResetConfirmation.h"
#include "maintenance/AppResetter.h"
#include "speechservice/ASRResetCoordinator.h"
#include "speechservice/LocalModelStore.h"

#include <QPointer>

namespace {

// Calls `changed` whenever the setup job's published state changes, while `context` lives.
void observeSetupJob(QObject* context, std::function<void()> changed)
{
    // Each of the three signals gets its own copy of the callback. The signals' arguments are not
    // passed on, so a listener has to read the current state again. Qt removes the connections
    // when the context object is destroyed.
    ASRResetCoordinator& job = ASRResetCoordinator::shared();
    QObject::connect(&job, &ASRResetCoordinator::isResettingChanged, context, [changed] { changed(); });
    QObject::connect(&job, &ASRResetCoordinator::statusTextChanged, context, [changed] { changed(); });
    QObject::connect(&job, &ASRResetCoordinator::didSucceedChanged, context, [changed] { changed(); });
}

} // namespace

QWidget* makeWindowContent(AppDelegate::Window window, AppDelegate& delegate)
{
    QPointer<AppDelegate> weak(&delegate);
    switch (window) {
    case AppDelegate::Window::settings:
        return new MonoGlassWindow(new PreferencesView(
            delegate.overlay(),
            [weak](double height) {
                if (weak)
                    weak->onSettingsHeightChange(height);
            },
            PreferencesView::ResetJob{[] { return ASRResetCoordinator::shared().isResetting(); },
                                      [] { return ASRResetCoordinator::shared().statusText(); }, observeSetupJob,
                                      [weak] {
                                          // The confirmation box opens without blocking, so the
                                          // delegate can disappear before the reset goes on; that
                                          // is why the inner callback checks the weak pointer
                                          // itself.
                                          AppResetter::confirmAndReset(
                                              [weak] {
                                                  if (weak)
                                                      weak->openSetup();
                                              },
                                              liveResetEnvironment());
                                      }}));
    case AppDelegate::Window::log:
        return new MonoGlassWindow(new DictationLogView(DictationLogStore::shared()));
    case AppDelegate::Window::help:
        return new MonoGlassWindow(new HelpView);
    case AppDelegate::Window::setup:
        return new MonoGlassWindow(new SetupView(
            [weak] {
                // The setup window is looked up when the callback runs, not when the view is
                // built, and it may be null by then.
                if (weak && weak->window(AppDelegate::Window::setup))
                    weak->window(AppDelegate::Window::setup)->close();
            },
            SetupView::Job{[] { return ASRResetCoordinator::shared().didSucceed(); },
                           [] { return ASRResetCoordinator::shared().isResetting(); },
                           [] { return ASRResetCoordinator::shared().statusText(); }, observeSetupJob,
                           [] { ASRResetCoordinator::shared().reset(); },
                           [] { return LocalModelStore::downloadedModelsByteSize(); }},
            [](const QUrl& url) { openDesktopURL(url); }));
    }
    // Reached only for a value that none of the cases handles; the caller has to cope with null.
    return nullptr;
}
