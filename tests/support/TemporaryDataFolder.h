#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points the user's data folder ($XDG_DATA_HOME) at a fresh temporary folder while it lives,
// so the application's support folder starts empty, and lays out the local models' files
// there the way the installer and the download script leave them (empty files).
class TemporaryDataFolder {
public:
    TemporaryDataFolder();
    ~TemporaryDataFolder();
    TemporaryDataFolder(const TemporaryDataFolder&) = delete;
    TemporaryDataFolder& operator=(const TemporaryDataFolder&) = delete;

    QString path() const { return dir_.path(); }
    // path() + "/vantu dictate"
    QString supportFolder() const;

    // The service's Python environment (".venv/bin/python").
    void installServiceEnvironment();
    // The weight file of a model under one snapshot revision.
    void installParakeetWeights(const QString& revision = QStringLiteral("0a1b2c"));
    void installWhisperWeights(const QString& revision = QStringLiteral("9f8e7d"));
    // Both of the above plus the environment.
    void installBothModels();
    void removeWhisperWeights();

    // Creates an empty file with its folders.
    static void touch(const QString& filePath);

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};
