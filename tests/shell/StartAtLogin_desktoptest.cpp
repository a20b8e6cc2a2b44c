// Start at login as the desktop does it: the autostart entry the Settings switch writes, run by
// GLib's launcher the way a session starts it, brings the application up in the tray only, with
// no window, though the local models are missing (which otherwise opens Setup at every launch).
#include "platform/linux/session/XdgAutostartEntry.h"
#include "support/DesktopTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace desktoptest;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(StartAtLoginDesktopTest, TheAutostartEntryStartsTheApplicationInTheTrayOnly)
{
    const QString gio = QStandardPaths::findExecutable("gio");
    const QString trayer = QStandardPaths::findExecutable("trayer");
    if (gio.isEmpty() || trayer.isEmpty())
        GTEST_SKIP() << "gio (libglib2.0-bin) and trayer are needed";
    ASSERT_TRUE(QFile::exists(applicationPath())) << applicationPath().toStdString();

    QTemporaryDir home;
    QProcessEnvironment env = privateHomeEnvironment(home.path(), "unix:path=" + home.filePath("runtime/no-session-bus"));
    // The documents were accepted at the first launch; the models were never downloaded.
    write(home.filePath("config/vantu dictate/com.morvane.quillpane.json"), R"({"acceptedLegalVersion": "2026-09-24"})");
    const QString entry = home.filePath("config/autostart/com.morvane.quillpane.desktop");
    write(entry, platform::XdgAutostartEntry::entryText(applicationPath()));

    QProcess tray;
    tray.start(trayer, {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"});
    ASSERT_TRUE(tray.waitForStarted(5000));

    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    launcher.start(gio, {"launch", entry});
    ASSERT_TRUE(launcher.waitForFinished(10000));
    ASSERT_EQ(launcher.exitCode(), 0) << launcher.readAll().toStdString();

    QString pid;
    auto cleanup = [&] {
        if (!pid.isEmpty())
            outputOf("kill", {"-TERM", pid});
        tray.kill();
        tray.waitForFinished(5000);
    };
    const bool started = waitFor(
        [&] {
            pid = outputOf("pgrep", {"-n", "-f", "^" + applicationPath() + " --background$"});
            return !pid.isEmpty();
        },
        10000, 50);
    if (!started) {
        cleanup();
        FAIL() << "the entry started no application";
    }

    // Launching has finished once the status icon is docked into the tray.
    auto docked = [&] {
        for (const QString& window : outputOf("xdotool", {"search", "--pid", pid}).split('\n', Qt::SkipEmptyParts)) {
            for (const QString& line : outputOf("xwininfo", {"-tree", "-id", window}).split('\n')) {
                if (line.trimmed().startsWith("Parent window id:") && !line.contains("(the root window)"))
                    return true;
            }
        }
        return false;
    };
    const bool inTray = waitFor(docked, 20000, 50);
    // The icon is docked after the launch's windows were asked for (the dock request and a
    // window's mapping leave in one go, the tray answers later), so a Setup window would be
    // mapped by now. Windows of ours larger than the status icon and Qt's 1x1 helpers:
    QStringList shown;
    for (const QString& window :
         outputOf("xdotool", {"search", "--onlyvisible", "--pid", pid}).split('\n', Qt::SkipEmptyParts)) {
        const QStringList size = outputOf("xdotool", {"getwindowgeometry", "--shell", window}).split('\n');
        int width = 0, height = 0;
        for (const QString& line : size) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        if (width >= 100 && height >= 100)
            shown
                << QStringLiteral("%1 (%2x%3)").arg(outputOf("xdotool", {"getwindowname", window})).arg(width).arg(height);
    }
    cleanup();
    EXPECT_TRUE(inTray) << "the status icon never reached the tray";
    EXPECT_TRUE(shown.isEmpty()) << "windows shown at login: " << shown.join(", ").toStdString();
}

} // namespace
