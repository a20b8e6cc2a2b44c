#pragma once

#include <QString>

// Asks the user for the right to synthesise key events, starting from a clean slate.
namespace AccessibilityPermission {

// When trust is missing: remembers that this launch asked, clears the program's stored grant
// on a background queue and then shows the prompt on the main thread. Returns at once.
void requestFresh();

// Whether requestFresh found trust missing in this process. Main thread.
bool didRequestThisLaunch();

inline const QString fallbackBundleIdentifier = QStringLiteral("com.morvane.quillpane");

} // namespace AccessibilityPermission
