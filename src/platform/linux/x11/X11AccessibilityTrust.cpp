#include "platform/linux/x11/X11AccessibilityTrust.h"

#include "platform/linux/x11/XTestKeyboard.h"

#include "platform/linux/session/TrustPrompt.h"

#include <QMessageBox>

namespace platform {

X11AccessibilityTrust::X11AccessibilityTrust(const XTestKeyboard& keyboard) : keyboard_(keyboard) {}

X11AccessibilityTrust::~X11AccessibilityTrust() { delete prompt_.data(); }

bool X11AccessibilityTrust::isProcessTrusted() { return keyboard_.isUsable(); }

bool X11AccessibilityTrust::isProcessTrustedWithPrompt()
{
    if (isProcessTrusted())
        return true;
    showTrustPrompt(prompt_, QStringLiteral("vantu dictate cannot type into other applications on this desktop."),
                    QStringLiteral("Pasting transcripts needs an X11 session whose X server offers the XTest extension."));
    return false;
}

// The X server keeps no grant per program, so there is nothing to reset and no tool to run.
void X11AccessibilityTrust::resetStoredGrant(const QString&) {}

} // namespace platform
