/*
 * Carries a dictation command from one process to another. On the sending side, a command-line
 * flag becomes a Kind, and send offers its word to other running copies until one takes it. On the
 * receiving side, fromRequest turns the word back into a Kind and carryOut applies it according to
 * the session's current state. Both sides take the spelling from requestWord, so they cannot drift
 * apart.
 */
#include "shell/DictationCommand.h"

#include "app/DictationSession.h"
#include "platform/ApplicationBundles.h"
#include "platform/RunningApplications.h"

namespace DictationCommand {

std::optional<Kind> fromArguments(const QStringList& arguments)
{
    // Position on the command line decides: "--stop --toggle" gives stop. Unknown arguments are
    // passed over.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--toggle"))
            return Kind::toggle;
        if (argument == QLatin1String("--start"))
            return Kind::start;
        if (argument == QLatin1String("--stop"))
            return Kind::stop;
    }
    return std::nullopt;
}

QByteArray requestWord(Kind kind)
{
    switch (kind) {
    case Kind::toggle:
        return QByteArrayLiteral("toggle");
    case Kind::start:
        return QByteArrayLiteral("start");
    case Kind::stop:
        return QByteArrayLiteral("stop");
    }
    return {};
}

std::optional<Kind> fromRequest(const QByteArray& word)
{
    // The match is exact, so "Toggle" gives none. A new Kind must join this list, or its word
    // would be sent but not recognised.
    for (Kind kind : {Kind::toggle, Kind::start, Kind::stop}) {
        if (word == requestWord(kind))
            return kind;
    }
    return std::nullopt;
}

QString notRunningMessage()
{
    return QStringLiteral("vantu dictate is not running: start it first, then use this command.");
}

QString refusedMessage()
{
    return QStringLiteral("The running vantu dictate did not take the request (it may still be starting).");
}

Outcome send(Kind kind)
{
    const std::optional<QString> identifier = platform::applicationBundles().mainBundleIdentifier();
    if (!identifier)
        return {1, notRunningMessage()};
    platform::RunningApplications& running = platform::runningApplications();
    const qint64 me = running.currentProcessIdentifier();
    bool found = false;
    for (const platform::RunningApplication& copy : running.runningApplications(*identifier)) {
        // Skipped copies leave found false, so the message says "not running" rather than "did not
        // take the request".
        if (copy.processIdentifier == me || running.isTerminated(copy.processIdentifier))
            continue;
        found = true;
        // Stops at the first copy that accepts, so one command is not carried out twice.
        if (running.sendRequest(copy.processIdentifier, requestWord(kind)))
            return {0, {}};
    }
    return {1, found ? refusedMessage() : notRunningMessage()};
}

void carryOut(Kind kind, DictationSession& session)
{
    const WidgetState::Case now = session.state().kind();
    switch (kind) {
    case Kind::toggle:
        session.toggleDictation();
        break;
    case Kind::start:
        if (now == WidgetState::Case::result || now == WidgetState::Case::permissionNeeded)
            session.dismiss();
        // Reads the state afresh, since dismiss may have changed it; now still holds the earlier
        // value.
        if (session.state().kind() == WidgetState::Case::idle)
            session.toggleDictation();
        break;
    case Kind::stop:
        // The same call can also begin a dictation, so stop makes it only while listening.
        if (now == WidgetState::Case::listening)
            session.toggleDictation();
        break;
    }
}

} // namespace DictationCommand
