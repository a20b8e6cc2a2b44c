// The paste chord handed to wtype: modifiers by wtype's names, keys by keysym, the spacing
// between events, nothing for a key without a keysym.
#include "platform/linux/wayland/WtypeKeyboard.h"

#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The spacing is in seconds while the expected arguments give milliseconds, so 0.02 becomes "20".
// Each event is a key, whether it goes down, and the modifier flags that go with it.
struct Case {
    const char* name;
    QList<SyntheticKeyEvent> events;
    double spacing;
    QStringList expected;
};

class WtypeArguments : public testing::TestWithParam<Case> {};

// The whole list is compared, so the order of the arguments counts as much as their content.
TEST_P(WtypeArguments, SpellTheSequenceForWtype)
{
    EXPECT_EQ(WtypeKeyboard::argumentsFor(GetParam().events, GetParam().spacing), GetParam().expected);
}

constexpr quint64 ctrl = ModifierFlag::control, shift = ModifierFlag::shift;

// In wtype's arguments -M and -m press and release a modifier, -P and -p press and release a key,
// and -s sleeps. Pauses stand only between events: the four events of ControlV give three, with
// none at the end, and a spacing of 0 gives no -s at all. The flags of an event add no arguments
// of their own, so V with ctrl is just "-P v". The right Shift is spelled "shift", as the left one
// is, because wtype's modifier names have no side.
INSTANTIATE_TEST_SUITE_P(
    Chords, WtypeArguments,
    testing::Values(
        Case{"ControlV",
             {{KeyCode::control, true, ctrl}, {KeyCode::v, true, ctrl}, {KeyCode::v, false, ctrl}, {KeyCode::control, false, 0}},
             0.02,
             {"-M", "ctrl", "-s", "20", "-P", "v", "-s", "20", "-p", "v", "-s", "20", "-m", "ctrl"}},
        Case{"ControlShiftVWithoutSpacing",
             {{KeyCode::control, true, ctrl},
              {KeyCode::shift, true, ctrl | shift},
              {KeyCode::v, true, ctrl | shift},
              {KeyCode::v, false, ctrl | shift},
              {KeyCode::shift, false, ctrl},
              {KeyCode::control, false, 0}},
             0,
             {"-M", "ctrl", "-M", "shift", "-P", "v", "-p", "v", "-m", "shift", "-m", "ctrl"}},
        Case{"RightModifiersAndInsert",
             {{KeyCode::rightShift, true, shift}, {KeyCode::insert, true, shift}, {KeyCode::insert, false, shift},
              {KeyCode::rightShift, false, 0}},
             0.005,
             {"-M", "shift", "-s", "5", "-P", "Insert", "-s", "5", "-p", "Insert", "-s", "5", "-m", "shift"}},
        Case{"OptionAndCommand",
             {{KeyCode::option, true, ModifierFlag::option}, {KeyCode::command, true, ModifierFlag::option | ModifierFlag::command}},
             0,
             {"-M", "alt", "-M", "logo"}},
        // a key with no keysym is left out, and the pause does not double up
        Case{"UnknownKeyLeftOut",
             {{KeyCode::control, true, ctrl}, {KeyCode::unknown, true, ctrl}, {KeyCode::control, false, 0}},
             0.01,
             {"-M", "ctrl", "-s", "10", "-m", "ctrl"}},
        Case{"Nothing", {}, 0.01, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
