#include "app/DesktopURLOpener.h"

#include "platform/AccessibilityTrust.h"

#include <QDesktopServices>

void openDesktopURL(const QUrl& url)
{
    if (url.scheme() == QStringLiteral("x-apple.systempreferences")) {
        if (url.toString().endsWith(QStringLiteral("Privacy_Accessibility")))
            platform::accessibilityTrust().isProcessTrustedWithPrompt();
        return;
    }
    QDesktopServices::openUrl(url);
}
