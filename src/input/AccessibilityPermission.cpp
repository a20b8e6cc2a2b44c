/*
 * Chains the request across threads: trust is checked on the caller's thread, the reset runs in
 * the background, and the prompt goes back to the main queue.
 */
#include "input/AccessibilityPermission.h"

#include "platform/AccessibilityTrust.h"
#include "platform/BackgroundQueues.h"

#include "platform/MainQueue.h"

namespace AccessibilityPermission {
namespace {
// Stays true for the rest of the process, even once trust is granted.
bool requested = false;
}

bool didRequestThisLaunch() { return requested; }

void requestFresh()
{
    platform::AccessibilityTrust& trust = platform::accessibilityTrust();
    if (trust.isProcessTrusted())
        return;
    requested = true;
    const QString identifier = trust.mainBundleIdentifier().value_or(fallbackBundleIdentifier);
    platform::runInBackground([identifier] {
        platform::accessibilityTrust().resetStoredGrant(identifier);
        // Posted from inside the background job, so the prompt cannot come before the reset call
        // has returned.
        platform::mainQueue().post([] { platform::accessibilityTrust().isProcessTrustedWithPrompt(); });
    });
}

} // namespace AccessibilityPermission
