/*
 * Builds the content of an ordinary window: the view for the asked kind, wrapped in a
 * MonoGlassWindow and returned as a plain pointer for the caller to place. Views that must act on
 * their window later get callbacks that go back through the delegate.
 */
#include "app/shell/WindowContents.h"

#include "log/DictationLogStore.h"
#include "ui/controls/MonoGlassWindow.h"
#include "ui/help/HelpView.h"
#include "ui/log/DictationLogView.h"
#include "ui/settings/PreferencesView.h"
#include "ui/setup/SetupView.h"
#include "app/DesktopURLOpener.h"

#include <QPointer>

QWidget* makeWindowContent(AppDelegate::Window window, AppDelegate& delegate)
{
    // The callbacks can run after the delegate is gone; the pointer is null by then and they do
    // nothing.
    QPointer<AppDelegate> weak(&delegate);
    switch (window) {
    case AppDelegate::Window::settings:
        return new MonoGlassWindow(new PreferencesView(
            delegate.overlay(),
            [weak](double height) {
                if (weak)
                    weak->onSettingsHeightChange(height);
            },
            PreferencesView::ResetJob{}));
    case AppDelegate::Window::log:
        return new MonoGlassWindow(new DictationLogView(DictationLogStore::shared()));
    case AppDelegate::Window::help:
        return new MonoGlassWindow(new HelpView);
    case AppDelegate::Window::setup:
        return new MonoGlassWindow(new SetupView(
            [weak] {
                // The window itself may be gone while the delegate lives, so both are checked.
                if (weak && weak->window(AppDelegate::Window::setup))
                    weak->window(AppDelegate::Window::setup)->close();
            },
            SetupView::Job{}, [](const QUrl& url) { openDesktopURL(url); }));
    }
    return nullptr;
}
