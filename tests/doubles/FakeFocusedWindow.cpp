/*
 * Holds the focused-window slot while alive, then restores the earlier holder.
 */
#include "FakeFocusedWindow.h"

FakeFocusedWindow::FakeFocusedWindow() : previous_(platform::focusedWindow()) { platform::installFocusedWindow(this); }

FakeFocusedWindow::~FakeFocusedWindow() { platform::installFocusedWindow(previous_); }
