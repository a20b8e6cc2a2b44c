// The real application with a full history of long transcripts (500 of about 4 kB): the
// Dictate Log is opened from the status menu (through a status-notifier host on a private
// bus), shown and closed again, and then a dictation (started and stopped with the menu's
// toggle) into the virtual microphone must still land in a text window of another program and
// at the top of the history. Once, an opened Log
// rebuilt every row at each later transcript and the text waited for it (about 8.6 s).
#include "support/DesktopTools.h"
#include "support/StatusNotifierHost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace desktoptest;

namespace {

// The same n gives the same text on each run. Words are taken seven places apart, starting at n,
// so neighbouring entries differ: n = 0 begins "so need on", n = 1 begins "the another the".
QString longTranscript(int n)
{
    const QStringList words = QStringLiteral("so the numbers from the second quarter need another look before anyone "
                                             "signs off on the plan for the new office")
                                  .split(' ');
    QString text;
    // The limit counts characters, not words. The loop ends with the first word that brings the
    // text to 4000 or more, and the trailing space is then trimmed.
    for (int i = 0; text.size() < 4000; ++i)
        text += words[(i * 7 + n) % words.size()] + QLatin1Char(' ');
    return text.trimmed();
}

// Must run before the application starts, so that it loads this file. Dates fall by an hour per
// entry, which puts the newest first, and the folders are created because the home folder is still
// empty.
void writeFullHistory(const QString& path)
{
    QJsonArray entries;
    for (int i = 0; i < 500; ++i)
        entries.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                   {"date", 787654321.0 - i * 3600.0},
                                   {"text", longTranscript(i)}});
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

// Relies on the newest entry being first in the array. A missing or unparseable file gives an
// empty string, which lets callers poll while the application may be writing.
QString newestEntry(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    return entries.isEmpty() ? QString() : entries.first().toObject().value("text").toString();
}

// xdotool treats the name as a regular expression, so the anchors keep longer titles out, and a
// title with special characters would need escaping. Several matches give the first id, none an
// empty string.
QString visibleWindow(const QString& name)
{
    return outputInUtf8("xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"}).section('\n', 0, 0);
}

TEST(DictationWithAFullLog, AfterTheLogWasOpenedAndClosedADictationStillLands)
{
    StatusNotifierHost host;
    ASSERT_TRUE(host.isRunning()) << "no private session bus";
    QTemporaryDir home;
    const QProcessEnvironment env = host.applicationEnvironment(home.path());
    const QString history = home.filePath("data/vantu dictate/history.json");
    writeFullHistory(history);
    // The reference for recognising a new entry later. Were it empty, an old transcript would
    // already differ from it and pass for the new one, hence the check below.
    const QString firstBefore = newestEntry(history);
    ASSERT_FALSE(firstBefore.isEmpty());

    QProcess app;
    app.setProcessEnvironment(env);
    // Joins error output to standard output, so the readAll() calls in the failure messages show
    // both.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(StatusNotifierHost::applicationPath(), {});
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(host.waitForItem(30000)) << "no status item; the application said: " << app.readAll().toStdString();
    const QString service = host.itemService();

    // The menu's "Dictate Log" entry, clicked as the panel's host clicks it.
    outputInUtf8("gdbus", {"call", "--address", host.busAddress(), "--dest", service, "--object-path", "/MenuBar",
                           "--method", "com.canonical.dbusmenu.AboutToShow", "0"});
    // Asks for the whole menu as text: parent 0 is the root, depth -1 means no limit, and the
    // empty list requests the full set of properties.
    const QString layout =
        outputInUtf8("gdbus", {"call", "--address", host.busAddress(), "--dest", service, "--object-path", "/MenuBar",
                               "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
    // Finds the number in front of the property map whose label starts with the given text.
    // Excluding the closing brace keeps a match inside one map, and an unknown label gives an
    // empty string, which is asserted against below.
    const auto idOf = [&](const QString& label) {
        return QRegularExpression(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'") + QRegularExpression::escape(label))
            .match(layout)
            .captured(1);
    };
    // Sends the menu event for an id taken from the layout read above. The toggle's id is used
    // twice, to start and to stop.
    const auto click = [&](const QString& id) {
        outputInUtf8("gdbus", {"call", "--address", host.busAddress(), "--dest", service, "--object-path", "/MenuBar",
                               "--method", "com.canonical.dbusmenu.Event", id, "clicked", "<0>", "0"});
    };
    const QString logEntry = idOf("Dictate Log");
    const QString toggleEntry = idOf("Start-Stop Dictate");
    ASSERT_FALSE(logEntry.isEmpty()) << layout.toStdString();
    ASSERT_FALSE(toggleEntry.isEmpty()) << layout.toStdString();
    QElapsedTimer opening;
    opening.start();
    click(logEntry);
    QString logWindow;
    // The assignment inside the condition keeps the window id from the successful poll, because
    // the focus step below needs it.
    ASSERT_TRUE(waitFor([&] { return !(logWindow = visibleWindow("Dictate Log")).isEmpty(); }, 30000))
        << "the Dictate Log did not open";
    // The time goes into the test report as a property. It is not compared with a limit; the
    // wait's timeout is the only bound.
    RecordProperty("clickToLogShownMs", int(opening.elapsed()));
    // Closed as the user closes it: Control+W typed into the focused window.
    outputInUtf8("xdotool", {"windowfocus", logWindow});
    // The key press goes to whichever window has the focus, so sending it before the focus has
    // arrived could close nothing or reach another window.
    ASSERT_TRUE(waitFor([&] { return outputInUtf8("xdotool", {"getwindowfocus"}) == logWindow; }, 10000));
    outputInUtf8("xdotool", {"key", "ctrl+w"});
    ASSERT_TRUE(waitFor([&] { return visibleWindow("Dictate Log").isEmpty(); }, 10000)) << "the Dictate Log did not close";

    // A text window of another program has the keyboard.
    QTemporaryDir work;
    const QString typed = work.filePath("typed.txt");
    QProcess textpad;
    textpad.setProcessEnvironment(env);
    // This program writes what it receives to the file named here, which is how the test later
    // reads the text that was typed.
    textpad.start(QCoreApplication::applicationDirPath() + "/vantu-test-textpad",
                  {"--output", typed, "--title", "full log text window"});
    QString pad;
    ASSERT_TRUE(waitFor([&] { return !(pad = visibleWindow("full log text window")).isEmpty(); }, 20000));
    outputInUtf8("xdotool", {"windowfocus", pad});
    // The text window must have the focus before the dictation starts, since nothing moves the
    // focus again before the result is typed.
    ASSERT_TRUE(waitFor([&] { return outputInUtf8("xdotool", {"getwindowfocus"}) == pad; }, 5000));

    // The status menu's toggle, which does what the double tap does.
    click(toggleEntry);
    const QString pid = QString::number(app.processId());
    // Recording has begun once the sound server lists a source output with the application's own
    // process id. Speech played earlier would not be heard, and another program's recording does
    // not count.
    ASSERT_TRUE(waitFor(
        [&] {
            return outputInUtf8("pactl", {"list", "source-outputs"}).contains("application.process.id = \"" + pid + "\"");
        },
        20000))
        << "the microphone did not open; the application said: " << app.readAll().toStdString()
        << "\nsource outputs: " << outputInUtf8("pactl", {"list", "short", "source-outputs"}).toStdString();
    const QString phrase = work.filePath("phrase.wav");
    // Both commands block until they are done, so the phrase has been played to its end before the
    // toggle stops the dictation.
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-v", "en-us", "-s", "150", "-w", phrase, "i would like some coffee"}), 0);
    ASSERT_EQ(QProcess::execute("paplay", {"--device=vmic", phrase}), 0);
    QElapsedTimer stopping;
    stopping.start();
    click(toggleEntry);

    QString newest;
    // Does not expect the exact phrase, because recognition may word it differently. What counts
    // is a non-empty first entry other than the earlier one, and newest keeps it for the
    // comparison below.
    ASSERT_TRUE(waitFor([&] { return (newest = newestEntry(history)) != firstBefore && !newest.isEmpty(); }, 60000))
        << "no new history entry";
    // The whole file must equal the history entry, so missing, doubled or extra characters fail as
    // well. A partly typed text simply leads to another poll.
    ASSERT_TRUE(waitFor(
        [&] {
            QFile file(typed);
            return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()) == newest;
        },
        30000))
        << "the text window did not receive \"" << newest.toStdString() << "\"; it holds \"" <<
        [&] {
            QFile file(typed);
            return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<no file>");
        }()
        << "\"; the focus is on " << outputInUtf8("xdotool", {"getwindowfocus", "getwindowname"}).toStdString()
        << "; the application said: " << app.readAll().toStdString();
    // Runs from the click that stops the dictation until the complete text is seen, so it includes
    // recognition, the history save and the polling.
    RecordProperty("stopToTypedMs", int(stopping.elapsed()));

    app.terminate();
    // Termination is a request that the application may not answer in time; the kill keeps a
    // hanging one from outliving the test.
    if (!app.waitForFinished(10000))
        app.kill();
    textpad.kill();
    textpad.waitForFinished(5000);
}

} // namespace
