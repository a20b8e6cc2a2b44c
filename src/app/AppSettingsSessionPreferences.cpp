/*
 * Answers each of the session's preference questions by calling the static getter of the same name
 * in AppSettings; the object has no fields, so one instance is as good as another.
 */
#include "app/AppSettingsSessionPreferences.h"

#include "settings/AppSettings.h"

bool AppSettingsSessionPreferences::soundEnabled() const { return AppSettings::soundEnabled(); }

bool AppSettingsSessionPreferences::autoCopyEnabled() const { return AppSettings::autoCopyEnabled(); }

bool AppSettingsSessionPreferences::autoPasteEnabled() const { return AppSettings::autoPasteEnabled(); }

bool AppSettingsSessionPreferences::showWidgetEnabled() const { return AppSettings::showWidgetEnabled(); }

AutoCloseDelay AppSettingsSessionPreferences::autoCloseDelay() const { return AppSettings::autoCloseDelay(); }
