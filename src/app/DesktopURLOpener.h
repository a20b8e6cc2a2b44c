#pragma once

#include "app/SettingsPane.h"

#include <QUrl>

// Opens one of the application's links (web pages, files) with the desktop's opener. Main
// thread.
void openDesktopURL(const QUrl& url);

// Opens a settings pane: the accessibility pane shows the explanation of what pasting needs;
// the microphone pane shows nothing, since recording asks no one here. Main thread.
void openSettingsPane(SettingsPane pane);
