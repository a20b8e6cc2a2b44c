/*
 * Tests the desktop entry file that starts the program at login, against real files in temporary
 * directories. Switching goes through setEnabled, which reports back through a callback, so the
 * set helper drives a VirtualMainQueue until that callback has run and hands back the result. The
 * state is then checked from both sides: what isEnabled says and what is in the file.
 */
#include "platform/linux/session/XdgAutostartEntry.h"

#include "doubles/VirtualMainQueue.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An empty failure means success, so it cannot also show that the callback ran; done carries that
// separately.
struct Outcome {
    bool done = false;
    std::optional<QString> failure;
};

// The callback writes into a local variable by reference, so the queue has to run until done is
// set before this returns. If the wait fails, failure is still empty and looks like success to the
// caller; the EXPECT_TRUE is what marks the test as failed.
Outcome set(VirtualMainQueue& queue, platform::XdgAutostartEntry& entry, bool enabled)
{
    Outcome outcome;
    entry.setEnabled(enabled, [&](std::optional<QString> failure) {
        outcome.done = true;
        outcome.failure = failure;
    });
    EXPECT_TRUE(queue.runUntil([&] { return outcome.done; }));
    return outcome;
}

// A file that cannot be opened reads as empty, which then fails the caller's search for the Exec
// line.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(XdgAutostartEntryTest, OnWritesAValidEntryThatStartsInTheTrayOnlyAndOffRemovesIt)
{
    VirtualMainQueue queue;
    QTemporaryDir config;
    // The autostart folder does not exist yet in the new temporary directory, so switching on has
    // to create it as well.
    const QString path = QDir(config.path()).filePath(QStringLiteral("autostart/com.morvane.quillpane.desktop"));
    platform::XdgAutostartEntry entry(path, QStringLiteral("/usr/bin/vantu-dictate"));
    EXPECT_FALSE(entry.isEnabled());

    const Outcome on = set(queue, entry, true);
    EXPECT_EQ(on.failure, std::nullopt);
    EXPECT_TRUE(entry.isEnabled());
    const QByteArray text = read(path);
    // The newlines on both sides pin the whole line: the program path is quoted even without
    // special characters, and nothing follows --background.
    EXPECT_TRUE(text.contains("\nExec=\"/usr/bin/vantu-dictate\" --background\n")) << text.constData();
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    // Also false when desktop-file-validate could not be started, so the test needs that tool
    // installed and stops here before reading an exit code.
    ASSERT_TRUE(validate.waitForFinished());
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();

    EXPECT_EQ(set(queue, entry, false).failure, std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(entry.isEnabled());
    // Off again when there is nothing to remove is no failure.
    EXPECT_EQ(set(queue, entry, false).failure, std::nullopt);
}

TEST(XdgAutostartEntryTest, ProgramPathsWithReservedCharactersAreQuotedSoTheDesktopRunsThemWhole)
{
    struct Case {
        const char* program;
        const char* exec;
    };
    // Two layers of escaping add up. Quoting an Exec argument puts a backslash before a quote,
    // dollar sign or backslash, and the string rules of desktop entries then double each
    // backslash. So a"b is written as a\\"b, and a single backslash becomes four. A space needs
    // the quotes alone.
    const Case cases[] = {
        {"/home/ann/My Apps/bin/vantu-dictate", R"(Exec="/home/ann/My Apps/bin/vantu-dictate" --background)"},
        {"/opt/a\"b/vantu-dictate", R"(Exec="/opt/a\\"b/vantu-dictate" --background)"},
        {"/opt/$HOME/vantu-dictate", R"(Exec="/opt/\\$HOME/vantu-dictate" --background)"},
        {"/opt/back\\slash/vantu-dictate", R"(Exec="/opt/back\\\\slash/vantu-dictate" --background)"},
    };
    for (const Case& c : cases) {
        const QByteArray text = platform::XdgAutostartEntry::entryText(QString::fromUtf8(c.program));
        EXPECT_TRUE(text.contains(QByteArray("\n") + c.exec + "\n")) << c.program << "\n" << text.constData();
    }
}

TEST(XdgAutostartEntryTest, AnEntryTheDesktopTurnedOffIsOff)
{
    QTemporaryDir config;
    const QString path = QDir(config.path()).filePath(QStringLiteral("entry.desktop"));
    platform::XdgAutostartEntry entry(path, QStringLiteral("/usr/bin/vantu-dictate"));
    // Truncating gives each round a file with one mark only. The same entry object is asked both
    // times, so its answer has to come from the file as it is now.
    for (const QByteArray& mark : {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nType=Application\nExec=vantu-dictate\n" + mark + "\n");
        file.close();
        EXPECT_FALSE(entry.isEnabled()) << mark.constData();
    }
}

TEST(XdgAutostartEntryTest, AnUnwritableAutostartFolderIsReportedNotIgnored)
{
    // Permission bits do not hold root back, so as root the folder below would still be writable
    // and the test would prove nothing.
    VANTU_RUN_AS_ORDINARY_USER();
    VirtualMainQueue queue;
    QTemporaryDir config;
    const QString folder = QDir(config.path()).filePath(QStringLiteral("autostart"));
    QDir().mkpath(folder);
    // Read and execute without write: the folder can be entered and listed, but no file can be
    // created in it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    platform::XdgAutostartEntry entry(QDir(folder).filePath(QStringLiteral("e.desktop")), QStringLiteral("/usr/bin/x"));
    EXPECT_NE(set(queue, entry, true).failure, std::nullopt);
    EXPECT_FALSE(entry.isEnabled());
}

} // namespace
