// The status menu's toggle entry names the trigger key as it is stored at the moment.
#include "app/StatusMenuTitles.h"
#include "doubles/InMemoryUserDefaults.h"

#include <gtest/gtest.h>

namespace {

struct TitleCase {
    const char* name;
    QVariant stored; // invalid: absent
    QString title;
};
// GoogleTest finds this overload by the argument's type and prints the case's name in messages
// instead of the struct's bytes.
void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.name; }

class ToggleTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ToggleTitleTest, EndsInTheTriggerKeySymbol)
{
    // The store is not handed to toggleTitle(), which reads the defaults in effect, so it has to
    // exist before the call.
    InMemoryUserDefaults defaults;
    // An invalid value leaves the key unset, which tests a missing key and not a key with an odd
    // value.
    if (GetParam().stored.isValid())
        defaults.setObject("triggerKey", GetParam().stored);
    EXPECT_EQ(StatusMenuTitles::toggleTitle(), GetParam().title);
}

// Only the exact lower-case names select another key: "option" gives Alt, while "Option", an
// unknown name, an empty string and a bool all fall back to Ctrl.
INSTANTIATE_TEST_SUITE_P(StoredKeys, ToggleTitleTest,
                         ::testing::Values(TitleCase{"Absent", QVariant(), "Start-Stop Dictate (2x Ctrl)"},
                                           TitleCase{"Control", "control", "Start-Stop Dictate (2x Ctrl)"},
                                           TitleCase{"Option", "option", "Start-Stop Dictate (2x Alt)"},
                                           TitleCase{"Command", "command", "Start-Stop Dictate (2x Super)"},
                                           TitleCase{"Shift", "shift", "Start-Stop Dictate (2x Shift)"},
                                           TitleCase{"Fn", "fn", "Start-Stop Dictate (2x Fn)"},
                                           TitleCase{"Unknown", "capslock", "Start-Stop Dictate (2x Ctrl)"},
                                           TitleCase{"WrongCase", "Option", "Start-Stop Dictate (2x Ctrl)"},
                                           TitleCase{"Empty", "", "Start-Stop Dictate (2x Ctrl)"},
                                           TitleCase{"NotAString", true, "Start-Stop Dictate (2x Ctrl)"}),
                         [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

// A plain TEST can share the name because the parameterised suite runs as
// StoredKeys/ToggleTitleTest.
TEST(ToggleTitleTest, FollowsAChangeWithoutRestart)
{
    InMemoryUserDefaults defaults;
    defaults.setObject("triggerKey", "shift");
    EXPECT_EQ(StatusMenuTitles::toggleTitle(), "Start-Stop Dictate (2x Shift)");
    // Nothing is rebuilt or notified between the two calls, so a title kept from the first one
    // would fail here.
    defaults.setObject("triggerKey", "fn");
    EXPECT_EQ(StatusMenuTitles::toggleTitle(), "Start-Stop Dictate (2x Fn)");
}

} // namespace
