#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class DictationSession;

// `vantu-dictate --toggle` (and --start, --stop): a second process asks the running copy to do
// what the status menu's toggle entry does. Desktops bind such a command to a key chord without
// any device access, so it is the trigger that works everywhere.
namespace DictationCommand {

enum class Kind { toggle, start, stop };

// The command a command line asks for (the first of --toggle, --start, --stop); none for a
// normal launch. `arguments` leaves out the program name.
std::optional<Kind> fromArguments(const QStringList& arguments);

// The request word the running copy is sent, and back.
QByteArray requestWord(Kind kind);
std::optional<Kind> fromRequest(const QByteArray& word);

struct Outcome {
    int exitStatus = 0;
    // The one line to print on standard error; empty when all went well.
    QString message;
};

// Hands the command to the running copy of this user on this display (through the registry of
// running copies, which must be installed). Blocks for at most a second per copy asked.
Outcome send(Kind kind);

// In the running copy: carries the command out on the session. toggle is the menu's toggle;
// start begins a dictation when none runs (closing a result card first) and does nothing while
// one records or is processed; stop ends a recording and does nothing otherwise.
void carryOut(Kind kind, DictationSession& session);

QString notRunningMessage();
QString refusedMessage();

} // namespace DictationCommand
