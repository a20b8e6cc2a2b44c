#pragma once

#include <QUrl>

// Opens one of the application's links on this desktop. The system-settings links
// ("x-apple.systempreferences:…") name panes this desktop has no settings application for:
// the accessibility one shows the explanation of what pasting needs instead, and the
// microphone one has nothing to show, since recording asks no one here. Every other link goes
// to the desktop's opener. Main thread.
void openDesktopURL(const QUrl& url);
