#pragma once

#include "app/SessionPreferences.h"

// The session's preferences as the user stored them, read from the settings at each call.
class AppSettingsSessionPreferences : public SessionPreferences {
public:
    bool soundEnabled() const override;
    bool autoCopyEnabled() const override;
    bool autoPasteEnabled() const override;
    bool showWidgetEnabled() const override;
    AutoCloseDelay autoCloseDelay() const override;
};
