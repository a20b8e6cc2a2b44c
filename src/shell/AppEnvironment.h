#pragma once

#include "shell/AppDelegate.h"

#include <memory>

// The session, its panel and the trigger monitor as the application makes them.
std::unique_ptr<SessionFactory> liveSessionFactory();
// The shell's other neighbours as the application has them.
AppDelegate::Environment liveEnvironment();
