#pragma once

#include "platform/AccessibilityTrust.h"

#include <QPointer>

class QMessageBox;

namespace platform {

class XTestKeyboard;

// On X11 any client may synthesise keys when the server offers XTest, so trust is the
// XTest keyboard being usable; there is no stored grant to reset. The prompt is a short
// message of our own saying why pasting cannot work.
class X11AccessibilityTrust : public AccessibilityTrust {
public:
    explicit X11AccessibilityTrust(const XTestKeyboard& keyboard);
    ~X11AccessibilityTrust() override;

    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    void resetStoredGrant(const QString& bundleIdentifier) override;
    std::optional<QString> mainBundleIdentifier() override { return std::nullopt; }

private:
    const XTestKeyboard& keyboard_;
    QPointer<QMessageBox> prompt_;
};

} // namespace platform
