/*
 * Exercises a switch whose value belongs to a login item and follows that item's answer, not the
 * click. A click reaches the scripted item, which keeps the change as a function; the test looks
 * at the waiting row, runs the function and looks again. A failed change must leave the switch
 * showing what is stored, with the reason in its tooltip.
 */
#include "ui/settings/StartAtLoginRow.h"

#include "platform/LoginItem.h"

#include <gtest/gtest.h>

namespace {

// A login item whose changes complete when the test says so, with the answer it is given.
struct ScriptedLoginItem : platform::LoginItem {
    bool enabled = false;
    std::optional<QString> nextFailure;
    std::function<void()> pending;
    bool isEnabled() override { return enabled; }
    void setEnabled(bool on, std::function<void(std::optional<QString>)> completion) override
    {
        // The failure is read when this runs, not when the change is requested, so a test may set
        // it until then.
        pending = [this, on, completion] {
            if (!nextFailure)
                enabled = on;
            completion(nextFailure);
        };
    }
};

TEST(StartAtLoginRowTest, TheSwitchWaitsForTheChangeAndTurnsBackWithTheReasonWhenItFails)
{
    ScriptedLoginItem item;
    StartAtLoginRow row(item);
    EXPECT_FALSE(row.isChecked());

    row.click();
    ASSERT_TRUE(item.pending);
    EXPECT_FALSE(row.isEnabled()) << "a second change must wait for the first";
    item.pending();
    EXPECT_TRUE(row.isChecked());
    EXPECT_TRUE(row.isEnabled());
    EXPECT_TRUE(item.enabled);

    item.nextFailure = QStringLiteral("/home/ann/.config/autostart could not be made.");
    // Cleared so that the next assertion proves a new request and not the leftover one.
    item.pending = nullptr;
    row.click();
    ASSERT_TRUE(item.pending);
    item.pending();
    EXPECT_TRUE(row.isChecked()) << "the entry is still there, so the switch shows it";
    EXPECT_TRUE(row.toolTip().contains("could not be made")) << row.toolTip().toStdString();
}

TEST(StartAtLoginRowTest, ItShowsWhatIsOnDiskWhenAskedAgain)
{
    ScriptedLoginItem item;
    item.enabled = true;
    StartAtLoginRow row(item);
    EXPECT_TRUE(row.isChecked());
    item.enabled = false; // removed by hand, or by the desktop's own settings
    row.showStoredValue();
    EXPECT_FALSE(row.isChecked());
    EXPECT_EQ(item.pending, nullptr) << "showing the stored value changes nothing";
}

} // namespace
