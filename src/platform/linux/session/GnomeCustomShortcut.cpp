/*
 * Adds or updates one GNOME shortcut by running gsettings commands one after another. add() queues
 * three writes and a read of the shortcut list; runNext() starts the next command, and its
 * finished handler goes on or stops at the first error. The read's output becomes one more write.
 * Success and failure both end in finish(), which resets the state before it reports.
 */
#include "platform/linux/session/GnomeCustomShortcut.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace platform {

namespace {

const QString listSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString listKey = QStringLiteral("custom-keybindings");
const QString entrySchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
// The marker of the step whose output is the list and whose follow-up writes it back.
const QString readListStep = QStringLiteral("get");

} // namespace

GnomeCustomShortcut::GnomeCustomShortcut(QString gsettings, QObject* parent)
    : QObject(parent),
      gsettings_(gsettings.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("gsettings")) : std::move(gsettings))
{
}

GnomeCustomShortcut::~GnomeCustomShortcut()
{
    if (running_) {
        // Disconnecting first keeps the handlers from running while this object is torn down. The
        // wait for the killed process is capped at one second, and the pending callback is not
        // called.
        running_->disconnect(this);
        running_->kill();
        running_->waitForFinished(1000);
    }
}

bool GnomeCustomShortcut::gnomeSessionRuns()
{
    // The variable is a colon-separated list: "ubuntu:GNOME" splits into two names, and the second
    // matches.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    return desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive)
           && !QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty();
}

QString GnomeCustomShortcut::settingsLocation() const
{
    return QStringLiteral("GNOME Settings → Keyboard → Keyboard Shortcuts → Custom Shortcuts");
}

QString GnomeCustomShortcut::entryPath()
{
    return QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vantu-dictate/");
}

QString GnomeCustomShortcut::quoted(const QString& text)
{
    QString escaped = text;
    // Backslashes go first, or the ones added before quotes would be doubled: it's becomes
    // 'it\'s'.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

QString GnomeCustomShortcut::listWith(const QString& listText, const QString& path)
{
    QStringList paths;
    // The capture keeps escapes as written, so the items can be put back in quotes below without
    // escaping them again. "@as []" holds no quoted item and gives a list of the new path alone.
    static const QRegularExpression item(QStringLiteral("'((?:[^'\\\\]|\\\\.)*)'"));
    for (auto it = item.globalMatch(listText); it.hasNext();)
        paths << it.next().captured(1);
    if (!paths.contains(path))
        paths << path;
    QStringList items;
    for (const QString& p : paths)
        items << u'\'' + p + u'\'';
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

void GnomeCustomShortcut::add(const Shortcut& shortcut, std::function<void(const QString&)> done)
{
    // Both refusals call done before add() returns and leave an addition in progress untouched.
    if (!isAvailable()) {
        done(QStringLiteral("gsettings is not installed."));
        return;
    }
    if (running_) {
        done(QStringLiteral("A shortcut is being added already."));
        return;
    }
    shortcut_ = shortcut;
    done_ = std::move(done);
    // The entry schema has no fixed path, so gsettings is given it as schema:path.
    const QString entry = entrySchema + u':' + entryPath();
    steps_ = {
        {QStringLiteral("set"), entry, QStringLiteral("name"), quoted(shortcut.name)},
        {QStringLiteral("set"), entry, QStringLiteral("command"), quoted(shortcut.command)},
        {QStringLiteral("set"), entry, QStringLiteral("binding"), quoted(shortcut.binding)},
        // The entry counts once it is listed; listed last, so a half-written entry never shows.
        {readListStep, listSchema, listKey},
    };
    runNext();
}

void GnomeCustomShortcut::runNext()
{
    if (steps_.isEmpty()) {
        finish({});
        return;
    }
    const QStringList arguments = steps_.takeFirst();
    running_ = new QProcess(this);
    running_->setProcessChannelMode(QProcess::SeparateChannels);
    // A process that fails to start never emits finished. Other errors, such as a crash, are left
    // to the finished handler, so that the failure is reported once.
    connect(running_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(QStringLiteral("gsettings could not be started."));
    });
    connect(running_, &QProcess::finished, this, [this, arguments](int status, QProcess::ExitStatus how) {
        // Cleared before runNext() sets it to the next process. This one is deleted later because
        // its own signal is being handled and its output is still to be read.
        QProcess* process = running_;
        running_ = nullptr;
        process->deleteLater();
        if (how != QProcess::NormalExit || status != 0) {
            const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
            finish(said.isEmpty() ? QStringLiteral("gsettings failed.") : said);
            return;
        }
        if (arguments.first() == readListStep) {
            const QString list = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
            // The read was the last step, so this write is now the only one left and the run ends
            // after it.
            steps_.prepend({QStringLiteral("set"), listSchema, listKey, listWith(list, entryPath())});
        }
        runNext();
    });
    running_->start(gsettings_, arguments);
}

void GnomeCustomShortcut::finish(const QString& error)
{
    // Still set only when the process failed to start; the finished handler has cleared it
    // otherwise.
    if (running_) {
        running_->disconnect(this);
        running_->deleteLater();
        running_ = nullptr;
    }
    steps_.clear();
    // Moved out before the call, so the callback may itself call add() and store a new one.
    if (auto done = std::move(done_)) {
        done_ = nullptr;
        done(error);
    }
}

} // namespace platform
