/*
 * Drives one setup job as a chain of asynchronous service calls in which each callback starts the
 * next step: service files, dependencies, two downloads in turn, two checks in turn, then the
 * report. isResetting_ keeps a second job out, and the failure exits as well as the final report
 * go through finish(), which clears it. Callbacks hold a QPointer, so an answer that arrives after
 * destruction is dropped. During the downloads a repeating timer rewrites the status line with a
 * byte count, and a generation number voids answers meant for an earlier line.
 */
#include "speechservice/ASRResetCoordinator.h"

#include "platform/MainQueue.h"
#include "speechservice/LiveASRResetServices.h"

#include <QLocale>
#include <QPointer>

namespace {

using InstallError = ASRServiceInstaller::InstallError;
using Engine = ASRServiceInstaller::ModelEngine;

const QString setupLine = QStringLiteral("Setting up the speech service…");
const QString installingLine = QStringLiteral("Installing components — first time only, this can take a few minutes…");
const QString verifyingLine = QStringLiteral("Getting everything ready…");
const QString parakeetLabel = QStringLiteral("Downloading Parakeet");
const QString whisperLabel = QStringLiteral("Downloading Whisper");
const QString bothReadyLine = QStringLiteral("Parakeet and Whisper are ready.");
const QString parakeetOnlyLine = QStringLiteral(
    "Parakeet is ready. Whisper couldn't finish downloading — check your internet connection and click Try Again.");
const QString whisperOnlyLine = QStringLiteral(
    "Whisper is ready. Parakeet couldn't finish downloading — check your internet connection and click Try Again.");
const QString neitherLine = QStringLiteral("The download couldn't finish. Check your internet connection and click Try "
                                           "Again. Dictation still works with the built-in model.");

} // namespace

ASRResetCoordinator& ASRResetCoordinator::shared()
{
    // Allocated once and never deleted, so its destructor does not run during static destruction,
    // when Qt objects it relies on may already be gone.
    static ASRResetCoordinator* const coordinator = new ASRResetCoordinator(liveASRResetServices());
    return *coordinator;
}

ASRResetCoordinator::ASRResetCoordinator(ASRResetServices services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
}

ASRResetCoordinator::~ASRResetCoordinator()
{
    if (progressTimer_)
        progressTimer_->invalidate();
}

QString ASRResetCoordinator::uvInstallationPage()
{
    return QStringLiteral("https://docs.astral.sh/uv/getting-started/installation/");
}

QString ASRResetCoordinator::statusLine(const InstallError& error)
{
    switch (error.kind) {
    case InstallError::Kind::noSupportDirectory:
        // Only when no data folder can be named at all (no home folder): say where it is looked for.
        return QStringLiteral("⚠️ Couldn't find your data folder (~/.local/share, or $XDG_DATA_HOME when it is set).");
    case InstallError::Kind::uvNotFound:
        return QStringLiteral(
                   "⚠️ Parakeet and Whisper need the free \"uv\" tool, which isn't installed. Install it from ")
               + uvInstallationPage()
               + QStringLiteral(" then click Try Again. (The built-in model keeps working without it.)");
    case InstallError::Kind::writeFailed:
        return QStringLiteral("⚠️ Couldn't set up the speech service: ") + error.reason;
    }
    // Reached only when kind holds none of the enumerators. Without a default case, a compiler can
    // warn about a new kind that has no line here.
    return {};
}

QString ASRResetCoordinator::formattedByteCount(qint64 bytes)
{
    const QLocale locale;
    // The separators follow the default locale. With a point as decimal sign, 1,234,567 bytes give
    // "1.2 MB", 999,949,999 give "999.9 MB" and 999,950,000 give "1.00 GB".
    const double megabytes = double(bytes) / 1e6;
    // Decimal units, as a file manager counts them; gigabytes from the point where megabytes
    // would round to a thousand.
    if (megabytes < 999.95)
        return locale.toString(megabytes, 'f', 1) + QStringLiteral(" MB");
    return locale.toString(double(bytes) / 1e9, 'f', 2) + QStringLiteral(" GB");
}

void ASRResetCoordinator::reset()
{
    if (isResetting_)
        return;
    // Set before any other signal or service call, so a slot that calls reset() again in response
    // returns at the guard above.
    setResetting(true);
    // Clears the result of the previous job, which would otherwise still read as success while
    // this one runs.
    setDidSucceed(false);
    setStatusText(setupLine);
    QPointer<ASRResetCoordinator> weak(this);
    services_.prepareServiceFiles([weak](ASRServiceInstaller::InstallResult result) {
        if (weak)
            weak->serviceFilesPrepared(result);
    });
}

void ASRResetCoordinator::showNotice(const QString& line)
{
    if (!isResetting_)
        setStatusText(line);
}

void ASRResetCoordinator::serviceFilesPrepared(const ASRServiceInstaller::InstallResult& result)
{
    if (const auto* error = std::get_if<InstallError>(&result)) {
        setStatusText(statusLine(*error));
        finish();
        return;
    }
    const auto& outcome = std::get<ASRServiceInstaller::InstallOutcome>(result);
    // Must precede the later steps: downloadModels() reads this folder back through
    // serviceDirectory() and passes it to both checks.
    services_.storeServiceDirectory(outcome.directory);
    if (!outcome.didRewrite) {
        installDependencies();
        return;
    }
    // A service still running the previous files must not answer for the new ones.
    QPointer<ASRResetCoordinator> weak(this);
    services_.stopRunningService([weak] {
        if (weak)
            weak->installDependencies();
    });
}

void ASRResetCoordinator::installDependencies()
{
    setStatusText(installingLine);
    QPointer<ASRResetCoordinator> weak(this);
    services_.installDependencies([weak](std::optional<InstallError> error) {
        if (!weak)
            return;
        // An error ends the job before any download starts, and didSucceed_ stays false as reset()
        // left it.
        if (error) {
            weak->setStatusText(statusLine(*error));
            weak->finish();
            return;
        }
        weak->downloadModels();
    });
}

void ASRResetCoordinator::downloadModels()
{
    // Read once and captured, so both checks use the same folder even if the stored one changes
    // during the downloads.
    const QString directory = services_.serviceDirectory();
    QPointer<ASRResetCoordinator> weak(this);
    startProgressReporting(parakeetLabel);
    services_.downloadModel(Engine::parakeet, downloadAttempts, [weak, directory](bool parakeetDownloaded) {
        if (!weak)
            return;
        // Whisper is fetched whatever became of Parakeet.
        weak->startProgressReporting(whisperLabel);
        weak->services_.downloadModel(
            Engine::whisper, downloadAttempts, [weak, directory, parakeetDownloaded](bool whisperDownloaded) {
                if (!weak)
                    return;
                // Stopped before the next line is set; otherwise a tick or a late byte count could
                // overwrite it with download progress.
                weak->stopProgressReporting();
                weak->setStatusText(verifyingLine);
                weak->verify(
                    Engine::parakeet, parakeetDownloaded, directory, [weak, directory, whisperDownloaded](bool parakeetOK) {
                        if (!weak)
                            return;
                        weak->verify(Engine::whisper, whisperDownloaded, directory, [weak, parakeetOK](bool whisperOK) {
                            if (weak)
                                weak->report(parakeetOK, whisperOK);
                        });
                    });
            });
    });
}

void ASRResetCoordinator::verify(ModelEngine engine, bool downloaded, const QString& directory,
                                 std::function<void(bool)> completion)
{
    // A model that did not download counts as unusable without asking the service. The completion
    // then runs synchronously, inside this call, so the next check or the report follows at once.
    if (!downloaded) {
        completion(false);
        return;
    }
    services_.verifyCandidate(
        directory, engine, [completion = std::move(completion)](bool ok) { onMain([completion, ok] { completion(ok); }); });
}

void ASRResetCoordinator::report(bool parakeetOK, bool whisperOK)
{
    // Runs whatever the two results are, and before the warm-up below, which acts on the model
    // selected here.
    services_.adoptBestAvailableModel();
    if (parakeetOK && whisperOK)
        setStatusText(bothReadyLine);
    else if (parakeetOK)
        setStatusText(parakeetOnlyLine);
    else if (whisperOK)
        setStatusText(whisperOnlyLine);
    else
        setStatusText(neitherLine);
    // Parakeet alone decides success: with Whisper missing the job still succeeds although the
    // line suggests another try, while Whisper alone leaves didSucceed_ false.
    if (parakeetOK)
        setDidSucceed(true);
    services_.beginWarmingIfNeeded();
    // Comes last, so a listener to isResettingChanged(false) already finds the final status text
    // and result.
    finish();
}

void ASRResetCoordinator::startProgressReporting(const QString& label)
{
    stopProgressReporting();
    progressLabel_ = label;
    setStatusText(label + QStringLiteral("…"));
    // Taken after stopProgressReporting() has raised the number. If that went from 4 to 5, this
    // timer carries 5 and leftovers carrying 4 are ignored.
    const quint64 generation = progressGeneration_;
    QPointer<ASRResetCoordinator> weak(this);
    progressTimer_ = platform::mainQueue().every(progressInterval, [weak, generation] {
        if (!weak || weak->progressGeneration_ != generation)
            return;
        // The measurement answers later, when the label may have changed or the job moved on, so
        // the generation is compared again inside the callback.
        weak->services_.measureDownloadedBytes([weak, generation](qint64 bytes) {
            if (!weak || weak->progressGeneration_ != generation)
                return;
            const QString& label = weak->progressLabel_;
            if (bytes < 1)
                weak->setStatusText(label + QStringLiteral("…"));
            else
                weak->setStatusText(label + QStringLiteral("… ") + formattedByteCount(bytes) + QStringLiteral(" so far"));
        });
    });
}

void ASRResetCoordinator::stopProgressReporting()
{
    // Raised even when no timer exists, because invalidating a timer cannot recall a measurement
    // already under way.
    ++progressGeneration_;
    if (progressTimer_) {
        progressTimer_->invalidate();
        progressTimer_.reset();
    }
}

void ASRResetCoordinator::finish()
{
    // Harmless when no download ever began, as after a failed preparation.
    stopProgressReporting();
    setResetting(false);
}

void ASRResetCoordinator::setResetting(bool value)
{
    if (isResetting_ == value)
        return;
    // Stored before the signal goes out, so a slot reading the property sees the new value; the
    // two setters below keep the same order.
    isResetting_ = value;
    emit isResettingChanged(value);
}

void ASRResetCoordinator::setStatusText(const QString& text)
{
    if (statusText_ == text)
        return;
    statusText_ = text;
    emit statusTextChanged(text);
}

void ASRResetCoordinator::setDidSucceed(bool value)
{
    if (didSucceed_ == value)
        return;
    didSucceed_ = value;
    emit didSucceedChanged(value);
}
