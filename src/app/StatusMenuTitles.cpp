#include "app/StatusMenuTitles.h"

#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "settings/TriggerKey.h"

namespace StatusMenuTitles {

QString toggleTitle()
{
    // Read from the store at every opening, so a key picked in the settings shows at once.
    const std::optional<QString> stored = platform::userDefaults().stringForKey(AppSettings::Keys::triggerKey);
    const TriggerKey key =
        stored ? TriggerKey::fromRawValue(*stored).value_or(TriggerKey::control) : TriggerKey(TriggerKey::control);
    return QStringLiteral("Start-Stop Dictate (2x ") + key.menuSymbol() + QStringLiteral(")");
}

} // namespace StatusMenuTitles
