#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// A temporary HOME whose ~/.local/bin/uv is the stand-in `uv` (tests/support/standin-uv.sh):
// `sync` makes the service environment, `run python …` runs Debian's python3 with the
// stand-in model packages (tests/python/standins). Every run is logged. Sets HOME and the
// stand-in's log variable while it lives; use it with a TemporaryDataFolder.
class StandInUV {
public:
    StandInUV();
    ~StandInUV();
    StandInUV(const StandInUV&) = delete;
    StandInUV& operator=(const StandInUV&) = delete;

    QString home() const { return home_.path(); }
    // home() + "/.local/bin/uv"
    QString path() const;
    // One entry per run so far.
    struct Run {
        QStringList arguments;
        QString folder;
        QString path; // PATH
        QString hfHome;
    };
    QList<Run> runs() const;

    // Writes the stand-in to `file` (executable).
    static bool writeTo(const QString& file);
    // Sets (or, with an empty value, clears) an environment variable while this lives.
    void setEnvironment(const char* name, const QByteArray& value);

private:
    QTemporaryDir home_;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
    void save(const char* name);
};
