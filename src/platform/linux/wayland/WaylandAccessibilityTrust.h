#pragma once

#include "platform/AccessibilityTrust.h"

#include <QPointer>

class QMessageBox;

namespace platform {

class WaylandKeyboard;

// In a Wayland session the paste reaches native windows where the compositor offers its virtual
// keyboard, the RemoteDesktop portal granted its keyboard or our uinput keyboard can be made,
// and XWayland windows through XTest on every compositor. Trust is judged for the window that
// has the focus at the moment of the paste: where nothing reaches it, the transcript is left on
// the clipboard for the user instead of a paste that would go nowhere.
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
