#pragma once

#include "settings/AutoCloseDelay.h"

// The user's choices a dictation session and its panel follow. Read at each use, never
// cached, so a change applies at the next read.
class SessionPreferences {
public:
    virtual ~SessionPreferences() = default;
    // Start and stop beeps.
    virtual bool soundEnabled() const = 0;
    virtual bool autoCopyEnabled() const = 0;
    virtual bool autoPasteEnabled() const = 0;
    // The floating widget for recording, processing and transcripts (notices show anyway).
    virtual bool showWidgetEnabled() const = 0;
    virtual AutoCloseDelay autoCloseDelay() const = 0;
};
