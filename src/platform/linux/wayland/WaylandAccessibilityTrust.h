#pragma once

#include "platform/AccessibilityTrust.h"

#include <QPointer>

class QMessageBox;

namespace platform {

class WaylandKeyboard;

// In a Wayland session the paste can be synthesised where the compositor offers its virtual
// keyboard or our uinput keyboard can be made; XTest reaches only XWayland windows, so it
// alone is no trust.
// There is no stored grant to reset. The prompt says what is missing.
class WaylandAccessibilityTrust : public AccessibilityTrust {
public:
    explicit WaylandAccessibilityTrust(const WaylandKeyboard& keyboard);
    ~WaylandAccessibilityTrust() override;

    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    void resetStoredGrant(const QString&) override {}
    std::optional<QString> mainBundleIdentifier() override { return std::nullopt; }

private:
    const WaylandKeyboard& keyboard_;
    QPointer<QMessageBox> prompt_;
};

} // namespace platform
