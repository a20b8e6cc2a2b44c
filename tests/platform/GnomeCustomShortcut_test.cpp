// Adding our custom shortcut to GNOME's settings with the real gsettings (on its keyfile back
// end, in the test's private config folder): the entry holds name, command and binding, the
// user's other custom shortcuts stay listed, and adding twice lists ours once.
#include "platform/linux/session/GnomeCustomShortcut.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using platform::GnomeCustomShortcut;

namespace {

TEST(GnomeCustomShortcutList, AddsThePathOnceAndKeepsTheOthers)
{
    // Pure text work, so these cases run without gsettings installed.
    const QString ours = QStringLiteral("/x/vantu-dictate/");
    const struct {
        const char* before;
        // "@as []" is how GVariant text writes an empty string list, with its type because no
        // element shows it. Empty text counts as an empty list too. A path already listed leaves
        // the text unchanged; a new one goes to the end.
        const char* after;
    } cases[] = {
        {"@as []", "['/x/vantu-dictate/']"},
        {"['/x/custom0/']", "['/x/custom0/', '/x/vantu-dictate/']"},
        {"['/x/custom0/', '/x/vantu-dictate/']", "['/x/custom0/', '/x/vantu-dictate/']"},
        {"", "['/x/vantu-dictate/']"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GnomeCustomShortcut::listWith(QString::fromUtf8(c.before), ours), QString::fromUtf8(c.after)) << c.before;
}

TEST(GnomeCustomShortcutList, QuotesForGsettings)
{
    // Without C++ escaping, a 'b' \c becomes 'a \'b\' \\c'. An unescaped quote would end the
    // string early, and an unescaped backslash would alter the character after it.
    EXPECT_EQ(GnomeCustomShortcut::quoted(QStringLiteral("a 'b' \\c")), QStringLiteral("'a \\'b\\' \\\\c'"));
}

class GnomeCustomShortcutTest : public testing::Test {
protected:
    void SetUp() override
    {
        // gsettings refuses a schema that is not installed, so both the program and the schema
        // file are needed. A skip here also keeps the test body from running.
        if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()
            || !QFile::exists(
                QStringLiteral("/usr/share/glib-2.0/schemas/org.gnome.settings-daemon.plugins.media-keys.gschema.xml")))
            GTEST_SKIP() << "gsettings or GNOME's media-keys schema (gnome-settings-daemon-common) is not installed";
        // The keyfile back end writes under XDG_CONFIG_HOME, the test's private folder.
        qputenv("GSETTINGS_BACKEND", "keyfile");
    }
    void TearDown() override { qunsetenv("GSETTINGS_BACKEND"); }

    // Returns GVariant text as printed, so strings keep their quotes and the expected values
    // include them. Only the line end is trimmed.
    static QString get(const QString& schema, const QString& key)
    {
        QProcess p;
        p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The value must already be GVariant text. The exit code is not looked at; a failed write
    // shows in a later get().
    static void set(const QString& schema, const QString& key, const QString& value)
    {
        QProcess p;
        p.start(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
        p.waitForFinished(10000);
    }
    static QString add(GnomeCustomShortcut& writer, const GnomeCustomShortcut::Shortcut& shortcut)
    {
        bool finished = false;
        // Replaced only by the callback, so running out of time returns a non-empty error and not
        // the empty string that means success.
        QString error = QStringLiteral("never finished");
        writer.add(shortcut, [&](const QString& e) {
            finished = true;
            error = e;
        });
        QElapsedTimer timer;
        timer.start();
        // The writer answers through a callback, so the event loop has to turn while we wait.
        while (!finished && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return error;
    }
};

TEST_F(GnomeCustomShortcutTest, WritesTheEntryAndListsItOnceBesideTheUsersOwn)
{
    const QString media = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
    // This schema has no fixed path, as each custom shortcut is an instance of it. gsettings
    // therefore takes the schema and the entry's path joined by a colon.
    const QString entry = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:")
                          + GnomeCustomShortcut::entryPath();
    const QString users = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");
    set(media, QStringLiteral("custom-keybindings"), QStringLiteral("['") + users + QStringLiteral("']"));

    GnomeCustomShortcut writer;
    ASSERT_TRUE(writer.isAvailable());
    const GnomeCustomShortcut::Shortcut shortcut{QStringLiteral("vantu dictate"),
                                                 QStringLiteral("'/opt/vantu dictate/vantu-dictate' --toggle"),
                                                 QStringLiteral("<Super><Alt>d")};
    EXPECT_EQ(add(writer, shortcut), QString());
    // The second call must succeed as well, and the list checked below must still hold our path
    // once.
    EXPECT_EQ(add(writer, shortcut), QString());

    EXPECT_EQ(get(entry, QStringLiteral("name")), QStringLiteral("'vantu dictate'"));
    // gsettings prints a string that contains single quotes in double quotes, unlike the name and
    // the binding. The inner quotes hold the path together, as it has a space.
    EXPECT_EQ(get(entry, QStringLiteral("command")), QStringLiteral("\"'/opt/vantu dictate/vantu-dictate' --toggle\""));
    EXPECT_EQ(get(entry, QStringLiteral("binding")), QStringLiteral("'<Super><Alt>d'"));
    EXPECT_EQ(get(media, QStringLiteral("custom-keybindings")), QStringLiteral("['") + users + QStringLiteral("', '")
                                                                    + GnomeCustomShortcut::entryPath()
                                                                    + QStringLiteral("']"));
}

TEST_F(GnomeCustomShortcutTest, AMissingProgramIsReportedNotHung)
{
    // QProcess emits errorOccurred and not finished when a program cannot start, so a writer that
    // waited for finished alone would never call back.
    GnomeCustomShortcut writer(QStringLiteral("/nonexistent/gsettings"));
    EXPECT_FALSE(add(writer, {QStringLiteral("n"), QStringLiteral("c"), QStringLiteral("<Super>d")}).isEmpty());
}

} // namespace
