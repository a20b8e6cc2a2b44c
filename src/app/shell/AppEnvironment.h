#pragma once

#include "app/shell/AppDelegate.h"

// The shell's neighbours as the application has them.
AppDelegate::Environment liveEnvironment();
