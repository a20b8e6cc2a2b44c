#pragma once

// A page of the desktop's own settings the application sends the user to. Opened with
// openSettingsPane (DesktopURLOpener.h); each desktop decides what a pane shows.
enum class SettingsPane {
    microphonePrivacy,    // who may record from the microphone
    accessibilityPrivacy, // whether the application may synthesise the paste keystroke
};
