#pragma once

#include "shell/AppDelegate.h"

class QWidget;

// The root view of each of the application's windows, dressed with the window background.
// None for a window whose view this build does not have yet (it opens empty).
QWidget* makeWindowContent(AppDelegate::Window window, AppDelegate& delegate);
