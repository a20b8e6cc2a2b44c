#include "platform/linux/session/XdgAutostartEntry.h"

#include "platform/BackgroundQueues.h"
#include "platform/FileLocations.h"
#include "platform/FileReplacement.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {
namespace {

// An Exec argument: double-quoted, with the characters the quoting reserves escaped; the
// backslashes are then doubled once more, as in every string value of a desktop entry.
QString quotedExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

} // namespace

XdgAutostartEntry::XdgAutostartEntry(QString entryPath, QString program)
    : entryPath_(std::move(entryPath)), program_(std::move(program))
{
}

QString XdgAutostartEntry::defaultEntryPath()
{
    const QString config = userConfigDirectory().value_or(QDir(homeDirectory()).filePath(QStringLiteral(".config")));
    return QDir(config).filePath(QStringLiteral("autostart/%1.desktop").arg(UserDefaults::domainName()));
}

QString XdgAutostartEntry::defaultProgram()
{
    QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString deleted = QStringLiteral(" (deleted)");
    if (executable.endsWith(deleted))
        executable.chop(deleted.size());
    // An install's command link (<prefix>/bin/vantu-dictate) outlives the folder an upgrade
    // replaces, so the entry names it when it leads here.
    const QString link = QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/../../bin/vantu-dictate"));
    if (QFileInfo(link).canonicalFilePath() == QFileInfo(executable).canonicalFilePath())
        return link;
    return executable;
}

QByteArray XdgAutostartEntry::entryText(const QString& program)
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=vantu dictate\n"
                                        "Comment=Double-tap a key, speak, and the text is typed where your cursor is\n"
                                        "Exec=%1 --background\n"
                                        "Icon=%2\n"
                                        "Terminal=false\n"
                                        "NoDisplay=true\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(quotedExecArgument(program), UserDefaults::domainName());
    return text.toUtf8();
}

bool XdgAutostartEntry::isEnabled()
{
    // A desktop may keep the entry and mark it off instead of removing it.
    QFile file(entryPath_);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(64 * 1024);
    return !text.contains("\nHidden=true") && !text.contains("\nX-GNOME-Autostart-enabled=false");
}

void XdgAutostartEntry::setEnabled(bool enabled, std::function<void(std::optional<QString>)> completion)
{
    runInBackground([entryPath = entryPath_, program = program_, enabled, completion = std::move(completion)] {
        std::optional<QString> failure;
        if (enabled) {
            // The folder is the desktop's, shared with other programs: made when missing, its
            // mode left alone otherwise.
            const QString folder = QFileInfo(entryPath).absolutePath();
            if (!QDir().mkpath(folder))
                failure = QStringLiteral("%1 could not be made.").arg(folder);
            else
                failure = replaceFile(entryPath, entryText(program));
        } else if (QFileInfo(entryPath).isSymLink() || QFileInfo::exists(entryPath)) {
            if (!QFile::remove(entryPath))
                failure = QStringLiteral("%1 could not be removed.").arg(entryPath);
        }
        onMain([completion, failure] {
            if (completion)
                completion(failure);
        });
    });
}

} // namespace platform
