#pragma once
// Helpers of the desktop tests: waiting for conditions of other processes while this process
// keeps answering X and bus requests (clipboard transfers need both sides), running the desktop's
// tools, and the programs those tests talk to.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <functional>
#include <memory>

namespace desktoptest {

// Keeps this process's event loop turning until `done` holds or `limitMs` of real time
// passed, asking `done` again every `pollMs` or so (more for a condition that runs a program).
// Used only for conditions of other processes, of the X server or of the bus.
inline bool waitFor(const std::function<bool()>& done, int limitMs = 10000, int pollMs = 2)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(static_cast<unsigned long>(pollMs));
    }
    return true;
}

// The application under test, built beside the test programs.
inline QString applicationPath()
{
    return QDir(QCoreApplication::applicationDirPath() + "/../src").filePath("vantu-dictate");
}

// The environment of the application under test with a home of its own: the XDG folders made
// under `home` (the runtime folder the user's only, as a session's is), `sessionBus` as the
// session bus, the X11 platform.
inline QProcessEnvironment privateHomeEnvironment(const QString& home, const QString& sessionBus)
{
    const QDir folder(home);
    for (const char* sub : {"config", "data", "cache", "runtime"})
        folder.mkpath(sub);
    QFile::setPermissions(folder.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    env.insert("XDG_DATA_HOME", folder.filePath("data"));
    env.insert("XDG_CACHE_HOME", folder.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", folder.filePath("runtime"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", sessionBus);
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

// Runs a desktop tool (xdotool, pactl, gdbus, ...) to its end, for at most 10 s, and gives its
// standard output trimmed, also when it failed. The tool cannot ask this process for anything
// meanwhile: for one that reads our clipboard, runTool below.
inline QString outputOf(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The same with the tool's errors mixed in and its text in UTF-8: gdbus prints strings in the
// locale's character set, so in the C locale any non-ASCII letter would come back as an escape.
inline QString outputInUtf8(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Runs a tool to its end without blocking this process's event loop, so the tool may ask this
// process for the clipboard. Gives its standard output; none when it failed.
inline std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, int limitMs = 10000)
{
    QProcess process;
    process.start(program, arguments);
    if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, limitMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// The bytes another program receives when it asks the clipboard for `target`.
inline std::optional<QByteArray> clipboardAsSeenByAnotherProgram(const QString& target)
{
    return runTool("xclip", {"-selection", "clipboard", "-t", target, "-o"});
}

inline QStringList clipboardTargets()
{
    const auto out = clipboardAsSeenByAnotherProgram("TARGETS");
    return out ? QString::fromUtf8(*out).split('\n', Qt::SkipEmptyParts) : QStringList();
}

// vantu-test-textpad, built next to the test programs.
class TextPad {
public:
    explicit TextPad(const QString& outputPath, const QStringList& clipboardOffers = {}) : output_(outputPath)
    {
        QStringList args{"--output", outputPath};
        for (const QString& offer : clipboardOffers)
            args << "--clipboard" << offer;
        process_.start(QCoreApplication::applicationDirPath() + "/vantu-test-textpad", args);
    }
    ~TextPad()
    {
        process_.kill();
        process_.waitForFinished();
    }
    bool waitUntilReady()
    {
        return waitFor([&] { return process_.canReadLine() && process_.readLine().trimmed() == "ready"; });
    }
    QString text() const
    {
        QFile file(output_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString output_;
    QProcess process_;
};

} // namespace desktoptest
