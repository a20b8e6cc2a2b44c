#include "maintenance/AppResetter.h"

#include "input/AccessibilityPermission.h"
#include "platform/AccessibilityTrust.h"
#include "platform/BackgroundQueues.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "speechservice/ASRServiceInstaller.h"

#include <QDir>
#include <QVariant>

#include <utility>
#include <vector>

namespace AppResetter {

void confirmAndReset(std::function<void()> openSetup, const Environment& environment)
{
    if (!environment.confirm)
        return;
    environment.confirm([openSetup = std::move(openSetup), environment](bool confirmed) {
        if (confirmed)
            reset(openSetup, environment);
    });
}

void reset(std::function<void()> openSetup, const Environment& environment)
{
    if (environment.isSetupJobRunning && environment.isSetupJobRunning())
        return;

    auto& defaults = platform::userDefaults();
    std::vector<std::pair<QString, QVariant>> kept;
    for (const QString& key : keptDefaultsKeys)
        kept.emplace_back(key, defaults.object(key));
    if (platform::accessibilityTrust().mainBundleIdentifier())
        defaults.removePersistentDomain();
    for (const auto& [key, value] : kept) {
        if (value.isValid())
            defaults.setObject(key, value);
    }

    if (environment.applyAppearance)
        environment.applyAppearance(AppSettings::darkAppearanceEnabled());
    AccessibilityPermission::requestFresh();
    if (openSetup)
        openSetup();

    auto start = environment.startSetupJob;
    platform::runInBackground([start] {
        ASRServiceInstaller::stopRunningService();
        if (const auto support = ASRServiceInstaller::supportDirectory()) {
            // Failures are left to the setup job, which rewrites what it needs; the history
            // in the same folder stays.
            QDir(*support + QStringLiteral("/asr-service")).removeRecursively();
            QDir(*support + QStringLiteral("/models")).removeRecursively();
        }
        platform::mainQueue().post([start] {
            AppSettings::adoptBestAvailableModel();
            if (start)
                start();
        });
    });
}

} // namespace AppResetter
