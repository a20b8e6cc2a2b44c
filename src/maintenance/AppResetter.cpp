#include "maintenance/AppResetter.h"

#include "input/AccessibilityPermission.h"
#include "platform/BackgroundQueues.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "speechservice/ASRResetCoordinator.h"
#include "speechservice/ASRServiceInstaller.h"
#include "speechservice/LocalModelStore.h"

#include <QDir>
#include <QVariant>

#include <utility>
#include <vector>

namespace AppResetter {

QString modelsKeptLine()
{
    return QStringLiteral("⚠️ Settings are back to their defaults, but the speech service and models were kept: "
                          "setting them up again needs the free \"uv\" tool, which isn't installed. Install it from ")
           + ASRResetCoordinator::uvInstallationPage()
           + QStringLiteral(" then click Reset again. (Built-in (PocketSphinx) keeps working without it.)");
}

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
    // The store holds this application's domain alone, whether or not the platform has a
    // program identifier: clearing it is always the reset of the settings.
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
    auto notice = environment.showNotice;
    platform::runInBackground([start, notice] {
        // The models (about 3 GB) are deleted only when the setup job can bring them back.
        if (!ASRServiceInstaller::findUV()) {
            platform::mainQueue().post([notice] {
                AppSettings::adoptBestAvailableModel();
                if (notice)
                    notice(modelsKeptLine());
            });
            return;
        }
        ASRServiceInstaller::stopRunningService();
        // Failures are left to the setup job, which rewrites what it needs; the history in
        // the same support folder stays.
        if (const auto serviceFolder = LocalModelStore::serviceDirectory())
            QDir(*serviceFolder).removeRecursively();
        if (const auto modelFolder = LocalModelStore::modelDirectory())
            QDir(*modelFolder).removeRecursively();
        platform::mainQueue().post([start] {
            AppSettings::adoptBestAvailableModel();
            if (start)
                start();
        });
    });
}

} // namespace AppResetter
