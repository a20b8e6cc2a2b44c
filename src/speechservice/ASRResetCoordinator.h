#pragma once

#include "speechservice/ASRResetServices.h"

#include <QObject>
#include <QString>

#include <memory>

namespace platform {
class RepeatingTimer;
}

// Runs the preparation of the local speech service as one job the user watches: the service
// files, the Python environment, the Parakeet and then the Whisper download, a check that each
// downloaded model transcribes, the model choice and its warm-up. Serves the first-run setup
// and every repair. Publishes whether a job runs, its status line and whether it ended with
// Parakeet usable; the setup and settings windows show these. Main thread only.
class ASRResetCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isResetting READ isResetting NOTIFY isResettingChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool didSucceed READ didSucceed NOTIFY didSucceedChanged)

public:
    static constexpr int downloadAttempts = 3;
    static constexpr double progressInterval = 1.0;

    // The application's coordinator, on the live services; made on first use and kept.
    static ASRResetCoordinator& shared();

    explicit ASRResetCoordinator(ASRResetServices services, QObject* parent = nullptr);
    ~ASRResetCoordinator() override;

    bool isResetting() const { return isResetting_; }
    const QString& statusText() const { return statusText_; }
    bool didSucceed() const { return didSucceed_; }

    // Starts a job; does nothing while one runs.
    void reset();
    // Shows a line outside a job (a reset that stopped before it); ignored while a job runs.
    void showNotice(const QString& line);

    // A byte count as the progress line shows it: decimal megabytes or gigabytes.
    static QString formattedByteCount(qint64 bytes);
    // The line for a failure of the preparation.
    static QString statusLine(const ASRServiceInstaller::InstallError& error);
    // The web page that explains how to install uv.
    static QString uvInstallationPage();

signals:
    void isResettingChanged(bool isResetting);
    void statusTextChanged(const QString& statusText);
    void didSucceedChanged(bool didSucceed);

private:
    void serviceFilesPrepared(const ASRServiceInstaller::InstallResult& result);
    void installDependencies();
    void downloadModels();
    void startProgressReporting(const QString& label);
    void stopProgressReporting();
    void verify(ModelEngine engine, bool downloaded, const QString& directory, std::function<void(bool)> completion);
    void report(bool parakeetOK, bool whisperOK);
    void finish();

    void setResetting(bool value);
    void setStatusText(const QString& text);
    void setDidSucceed(bool value);

    ASRResetServices services_;
    bool isResetting_ = false;
    QString statusText_;
    bool didSucceed_ = false;
    std::shared_ptr<platform::RepeatingTimer> progressTimer_;
    QString progressLabel_;
    quint64 progressGeneration_ = 0; // tells a late byte count of an earlier line to go away
};
