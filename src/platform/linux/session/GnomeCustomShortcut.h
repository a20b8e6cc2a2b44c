#pragma once

#include "platform/DesktopShortcuts.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

namespace platform {

// Adds a custom keyboard shortcut to GNOME's settings (what GNOME Settings → Keyboard →
// Custom Shortcuts shows), through `gsettings`, which runs as a child process so nothing waits
// on the main thread. Adding again updates the same entry. Main thread.
class GnomeCustomShortcut : public QObject, public DesktopShortcuts {
    Q_OBJECT
public:
    // gsettings: the program; empty to look it up on the PATH.
    explicit GnomeCustomShortcut(QString gsettings = {}, QObject* parent = nullptr);
    ~GnomeCustomShortcut() override;

    // Whether the session is GNOME's (XDG_CURRENT_DESKTOP names it) and gsettings is there.
    static bool gnomeSessionRuns();
    bool isAvailable() const { return !gsettings_.isEmpty(); }
    bool canAddShortcut() const override { return isAvailable() && gnomeSessionRuns(); }
    QString settingsLocation() const override;

    // Writes the shortcut; `done` runs once on the main thread with an empty string on success,
    // else the reason. One addition at a time: a call while one runs fails at once.
    void add(const Shortcut& shortcut, std::function<void(const QString& error)> done);
    void addShortcut(const Shortcut& shortcut, std::function<void(const QString& error)> done) override
    {
        add(shortcut, std::move(done));
    }

    // The settings path of our entry.
    static QString entryPath();
    // The list of custom shortcut paths in gsettings' text form ("@as []", "['/a/', '/b/']")
    // with `path` added when missing, in the same form.
    static QString listWith(const QString& listText, const QString& path);
    // A string in gsettings' text form: quoted, with quotes and backslashes escaped.
    static QString quoted(const QString& text);

private:
    void runNext();
    void finish(const QString& error);

    QString gsettings_;
    QProcess* running_ = nullptr;
    QList<QStringList> steps_;
    Shortcut shortcut_;
    std::function<void(const QString&)> done_;
};

} // namespace platform
