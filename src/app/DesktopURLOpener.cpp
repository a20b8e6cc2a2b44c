/*
 * Hands links to Qt's desktop services and the accessibility pane to the platform's trust prompt;
 * the results of both calls are dropped.
 */
#include "app/DesktopURLOpener.h"

#include "platform/AccessibilityTrust.h"

#include <QDesktopServices>

void openDesktopURL(const QUrl& url) { QDesktopServices::openUrl(url); }

void openSettingsPane(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::accessibilityPrivacy:
        platform::accessibilityTrust().isProcessTrustedWithPrompt();
        return;
    case SettingsPane::microphonePrivacy:
        return;
    }
}
