#pragma once

#include "platform/ServiceSlot.h"

#include <QString>

#include <optional>

namespace platform {

// Whether this program may synthesise key events for other applications, and the ways to
// ask the user for it.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;

    virtual bool isProcessTrusted() = 0;
    // Like isProcessTrusted, and when trust is missing shows the prompt that leads the user
    // to grant it. Main thread.
    virtual bool isProcessTrustedWithPrompt() = 0;
    // Removes the stored grant of the given program identifier with the system's reset tool,
    // waiting for it to finish; a tool that is missing or fails is ignored. Blocks: call it on
    // a background queue.
    virtual void resetStoredGrant(const QString& bundleIdentifier) = 0;
    // The program identifier a stored grant is kept under; none where the desktop keeps none.
    virtual std::optional<QString> mainBundleIdentifier() = 0;
};

inline AccessibilityTrust& accessibilityTrust() { return ServiceSlot<AccessibilityTrust>::get(); }
inline void installAccessibilityTrust(AccessibilityTrust* trust) { ServiceSlot<AccessibilityTrust>::set(trust); }

} // namespace platform
