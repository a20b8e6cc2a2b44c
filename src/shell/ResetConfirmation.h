#pragma once

#include "maintenance/AppResetter.h"

// The reset's dialog and appearance on this desktop: a message box with "Reset" (the
// default) and "Cancel" that leaves the event loop running, and the application-wide look.
// The setup job's flag and start are the setup coordinator's.
AppResetter::Environment liveResetEnvironment();
