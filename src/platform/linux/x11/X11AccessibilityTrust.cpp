#include "platform/linux/x11/X11AccessibilityTrust.h"

#include "platform/linux/x11/XTestKeyboard.h"

#include "platform/linux/session/TrustPrompt.h"

#include <QMessageBox>
#include <QProcess>

namespace platform {

X11AccessibilityTrust::X11AccessibilityTrust(const XTestKeyboard& keyboard) : keyboard_(keyboard) {}

X11AccessibilityTrust::~X11AccessibilityTrust() { delete prompt_.data(); }

bool X11AccessibilityTrust::isProcessTrusted() { return keyboard_.isUsable(); }

bool X11AccessibilityTrust::isProcessTrustedWithPrompt()
{
    if (isProcessTrusted())
        return true;
    showTrustPrompt(prompt_, QStringLiteral("vantu dictate cannot type into other applications on this desktop."),
                    QStringLiteral(
        "Pasting transcripts needs an X11 session whose X server offers the XTest extension."));
    return false;
}

void X11AccessibilityTrust::resetStoredGrant(const QString& bundleIdentifier)
{
    QProcess tool;
    tool.setProgram(resetToolPath());
    tool.setArguments({QStringLiteral("reset"), QStringLiteral("Accessibility"), bundleIdentifier});
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start();
    if (tool.waitForStarted())
        tool.waitForFinished(-1);
}

} // namespace platform
