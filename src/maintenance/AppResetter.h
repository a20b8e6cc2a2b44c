#pragma once

#include <QStringList>

#include <functional>

// Starts the application over from scratch: after the user confirms, every setting goes back
// to its default (the legal acceptance is kept), Accessibility is asked for again, the Setup
// window opens, the speech service and the models are deleted and the setup job runs again.
// Without `uv` to set them up again, the service and the models are kept and the reset says
// why. The Dictate Log is not touched. Keeps no state.
namespace AppResetter {

// What a reset needs from its neighbours beyond the settings and the installer.
struct Environment {
    // Asks the user with the confirmation dialog and answers whether to reset; must not
    // block the main thread.
    std::function<void(std::function<void(bool confirmed)> answer)> confirm;
    // Sets the application's appearance (dark when true).
    std::function<void(bool dark)> applyAppearance;
    // The setup job's busy flag, and starting the job.
    std::function<bool()> isSetupJobRunning;
    std::function<void()> startSetupJob;
    // Shows a line where the reset reports (the setup job's status line) when the reset stops
    // short of the setup job.
    std::function<void(const QString& line)> showNotice;
};

// The settings that survive a reset: the acceptance of the legal documents.
inline const QStringList keptDefaultsKeys = {QStringLiteral("acceptedLegalVersion"), QStringLiteral("acceptedLegalAt")};

inline const QString confirmationTitle = QStringLiteral("Reset vantu dictate?");
inline const QString confirmationText = QStringLiteral(
    "This restores all settings to their defaults, asks for Accessibility permission again, and re-downloads the "
    "speech models (about 3 GB). Your Dictate Log is kept.");

// Said when `uv` is missing: nothing is deleted, as nothing could be set up again.
QString modelsKeptLine();

void confirmAndReset(std::function<void()> openSetup, const Environment& environment);
// Does nothing while a setup job runs.
void reset(std::function<void()> openSetup, const Environment& environment);

} // namespace AppResetter
