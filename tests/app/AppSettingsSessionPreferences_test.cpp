// The session's preferences as the application reads them: every read goes to the stored
// settings, and with nothing stored they are what the session tests' plain double starts with.
#include "app/AppSettingsSessionPreferences.h"
#include "app/SessionDoubles.h"
#include "doubles/InMemoryUserDefaults.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

namespace {

using Keys = AppSettings::Keys;

TEST(AppSettingsSessionPreferencesTest, WithNothingStoredTheyAreTheDefaultsTheSessionTestsAssume)
{
    InMemoryUserDefaults defaults;
    const AppSettingsSessionPreferences stored;
    const FakeSessionPreferences assumed;
    EXPECT_EQ(stored.soundEnabled(), assumed.soundEnabled());
    EXPECT_EQ(stored.autoCopyEnabled(), assumed.autoCopyEnabled());
    EXPECT_EQ(stored.autoPasteEnabled(), assumed.autoPasteEnabled());
    EXPECT_EQ(stored.showWidgetEnabled(), assumed.showWidgetEnabled());
    EXPECT_EQ(stored.autoCloseDelay(), assumed.autoCloseDelay());
}

// Each read sees the value stored just before it: nothing is cached between two reads.
TEST(AppSettingsSessionPreferencesTest, EveryReadSeesTheValueStoredNow)
{
    InMemoryUserDefaults defaults;
    const AppSettingsSessionPreferences preferences;
    struct Case {
        QString key;
        std::function<bool()> read;
    };
    const Case cases[] = {
        {Keys::soundEnabled, [&] { return preferences.soundEnabled(); }},
        {Keys::autoCopyEnabled, [&] { return preferences.autoCopyEnabled(); }},
        {Keys::autoPasteEnabled, [&] { return preferences.autoPasteEnabled(); }},
        {Keys::showWidgetEnabled, [&] { return preferences.showWidgetEnabled(); }},
    };
    for (const Case& c : cases) {
        for (const bool value : {true, false, true}) {
            defaults.setObject(c.key, value);
            EXPECT_EQ(c.read(), value) << c.key.toStdString();
        }
    }
    defaults.setObject(Keys::autoCloseDelay, -1);
    EXPECT_EQ(preferences.autoCloseDelay(), AutoCloseDelay::skipWidget);
    defaults.setObject(Keys::autoCloseDelay, 0);
    EXPECT_EQ(preferences.autoCloseDelay(), AutoCloseDelay::off);
}

} // namespace
