#pragma once

#include "app/SessionServices.h"

// The dictation session's neighbours as the application has them: the platform's capture
// permissions, the sound cues, the readiness record, the dictation log, the clipboard and
// paste, the accessibility trust, the desktop's URL opener and its key monitor.
SessionServices liveSessionServices();
