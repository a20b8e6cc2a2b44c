// The real application on a bare X server (no tray host, no session bus): it starts, shows
// its first-run window, keeps running, and answers the double tap by opening the microphone.
#include "support/DesktopTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace desktoptest;

namespace {

struct RunningApp {
    QTemporaryDir home;
    QProcess process;

    RunningApp()
    {
        process.setProcessEnvironment(
            privateHomeEnvironment(home.path(), "unix:path=" + home.filePath("runtime/no-session-bus")));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(applicationPath(), {});
    }
    ~RunningApp()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    QString pid() const { return QString::number(process.processId()); }
    bool hasVisibleWindow() const { return !outputOf("xdotool", {"search", "--onlyvisible", "--pid", pid()}).isEmpty(); }
};

TEST(ShellLaunchDesktopTest, StartsWithoutATrayHostAndShowsItsFirstRunWindow)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    ASSERT_TRUE(QFile::exists(applicationPath())) << applicationPath().toStdString();
    RunningApp app;
    ASSERT_TRUE(app.process.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return app.hasVisibleWindow(); }, 20000, 50)) << app.process.readAll().toStdString();
    EXPECT_EQ(app.process.state(), QProcess::Running);

    // The window is the Setup window (untitled, so the desktop shows the application's
    // name): no local models are on disk here.
    const QString window = outputOf("xdotool", {"search", "--onlyvisible", "--pid", app.pid()}).split('\n').first();
    EXPECT_EQ(outputOf("xdotool", {"getwindowname", window}), "vantu dictate");

    // Closing the window leaves the application running: it has no window at rest.
    outputOf("xdotool", {"windowclose", window});
    EXPECT_TRUE(waitFor([&] { return !app.hasVisibleWindow(); }, 5000, 50));
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

// A tray host that comes up after the application (a session that starts both at login) still
// gets the status icon: the application's icon window is docked into the tray.
TEST(ShellLaunchDesktopTest, ATrayHostStartedAfterTheApplicationDocksItsStatusIcon)
{
    const QString trayer = QStandardPaths::findExecutable("trayer");
    if (trayer.isEmpty())
        GTEST_SKIP() << "trayer is not installed";
    RunningApp app;
    ASSERT_TRUE(app.process.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return app.hasVisibleWindow(); }, 20000, 50));

    // A docked icon is a window of the application whose parent is the tray's, not the root.
    auto docked = [&] {
        for (const QString& window : outputOf("xdotool", {"search", "--pid", app.pid()}).split('\n', Qt::SkipEmptyParts)) {
            for (const QString& line : outputOf("xwininfo", {"-tree", "-id", window}).split('\n')) {
                if (line.trimmed().startsWith("Parent window id:") && !line.contains("(the root window)"))
                    return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(docked());

    QProcess tray;
    tray.setProcessChannelMode(QProcess::MergedChannels);
    tray.start(trayer, {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"});
    ASSERT_TRUE(tray.waitForStarted(5000));
    const bool dockedLater = waitFor(docked, 10000, 50);
    tray.kill();
    tray.waitForFinished(5000);
    EXPECT_TRUE(dockedLater) << "the status icon never reached the tray";
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

TEST(ShellLaunchDesktopTest, ADoubleTapOfControlOpensTheMicrophone)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no sound server";
    RunningApp app;
    ASSERT_TRUE(app.process.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return app.hasVisibleWindow(); }, 20000, 50));
    auto records = [&] {
        return outputOf("pactl", {"list", "source-outputs"}).contains("application.process.id = \"" + app.pid() + "\"");
    };
    EXPECT_FALSE(records());
    for (int tap = 0; tap < 2; ++tap) {
        outputOf("xdotool", {"keydown", "Control_L"});
        outputOf("xdotool", {"keyup", "Control_L"});
    }
    EXPECT_TRUE(waitFor(records, 10000, 50)) << "the microphone did not open";
    for (int tap = 0; tap < 2; ++tap) {
        outputOf("xdotool", {"keydown", "Control_L"});
        outputOf("xdotool", {"keyup", "Control_L"});
    }
    EXPECT_TRUE(waitFor([&] { return !records(); }, 10000, 50)) << "the microphone did not close";
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

TEST(ShellLaunchDesktopTest, ATerminationSignalQuitsInOrderWithTheSettingsOnDisk)
{
    RunningApp app;
    ASSERT_TRUE(app.process.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return app.hasVisibleWindow(); }, 20000, 50));
    app.process.terminate(); // SIGTERM, as a session manager or `kill` sends it
    ASSERT_TRUE(app.process.waitForFinished(10000));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    // Start-up stores the adopted model; an orderly quit has written it.
    QFile settings(app.home.filePath("config/vantu dictate/com.morvane.quillpane.json"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("transcriptionModel"));
}

} // namespace
