/*
 * Puts a generated script in a temporary home directory, points environment variables at it and
 * reads back the log of its runs. Each variable is saved before its first change, and the
 * destructor replays the saved values. The log is reread from disk on each call to runs(), so
 * results written by child processes show up without further coordination.
 */
#include "support/StandInUV.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace {
QString sourceDir() { return QString::fromUtf8(qgetenv("VANTU_SOURCE_DIR")); }
} // namespace

StandInUV::StandInUV() : home_(QDir::tempPath() + "/vantu-uv-home-XXXXXX")
{
    save("HOME");
    save("VANTU_STANDIN_UV_LOG");
    qputenv("HOME", home_.path().toUtf8());
    qputenv("VANTU_STANDIN_UV_LOG", (home_.path() + "/uv-runs.log").toUtf8());
    QDir().mkpath(home_.path() + "/.local/bin");
    writeTo(path());
}

StandInUV::~StandInUV()
{
    // Runs before home_ is destroyed, so HOME no longer names the temporary directory when that is
    // removed.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

void StandInUV::save(const char* name)
{
    // The first saved value wins: setting a variable twice must still restore what the test
    // started with, not the first replacement.
    for (const auto& [saved, value] : saved_)
        if (saved == name)
            return;
    // An unset variable is kept as nullopt, apart from one set to an empty value, so the
    // destructor knows whether to unset it or write it back.
    saved_.append({QByteArray(name), qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
}

void StandInUV::setEnvironment(const char* name, const QByteArray& value)
{
    save(name);
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

QString StandInUV::path() const { return home_.path() + "/.local/bin/uv"; }

// Fills in the template's two placeholders and makes the result executable for its owner. Returns
// false if the template cannot be read, the output is not written in full or the permissions
// cannot be set.
bool StandInUV::writeTo(const QString& file)
{
    QFile source(sourceDir() + "/tests/support/standin-uv.sh");
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray script = source.readAll();
    script.replace("@PYTHON@", "/usr/bin/python3");
    script.replace("@STANDINS@", (sourceDir() + "/tests/python/standins").toUtf8());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(script) != script.size())
        return false;
    out.close();
    return out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QList<StandInUV::Run> StandInUV::runs() const
{
    QList<Run> runs;
    QFile log(home_.path() + "/uv-runs.log");
    // No log yet means that nothing has run, so the list is empty.
    if (!log.open(QIODevice::ReadOnly))
        return runs;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // Fields are tab-separated and arguments space-separated: "run python a.py", a tab and
        // "/srv" give three arguments and the folder "/srv". value() yields empty text for fields
        // the line lacks. An argument that contains a space comes back as several.
        const QList<QByteArray> fields = line.split('\t');
        Run run;
        run.arguments = QString::fromUtf8(fields.value(0)).split(' ', Qt::SkipEmptyParts);
        run.folder = QString::fromUtf8(fields.value(1));
        run.path = QString::fromUtf8(fields.value(2));
        run.hfHome = QString::fromUtf8(fields.value(3));
        runs.append(run);
    }
    return runs;
}
