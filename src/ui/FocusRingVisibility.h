#pragma once

class QWidget;

// Whether focus rings are wanted now: only while the user moves the focus with the keyboard
// (Tab, Shift+Tab). A mouse click, or a window that comes up with the focus on one of its
// controls, hides them until the next keyboard move. Follows the application's events from
// the first call on; main thread.
namespace FocusRingVisibility {

bool ringsWanted();
// Whether `widget` shows its focus ring now: it has the focus and rings are wanted.
bool showsRing(const QWidget* widget);
// Starts following the application's events (done by the first query as well).
void follow();

} // namespace FocusRingVisibility
