/*
 * Pins down when a dictated text gets a blank in front of it: when it directly follows another
 * dictation in the same known window. A fake key event source stands in for the desktop, so a test
 * can send a key, a click or a modifier between two calls. Calls to textToType return the text and
 * also record it as the last dictation, so the order of calls is itself the input. The separator
 * watches for user input through monitors on that source and takes them away when it is destroyed.
 */
#include "input/text/DictationSeparator.h"

#include "doubles/FakeKeyEventSource.h"

#include <gtest/gtest.h>

namespace {

using platform::KeyEventKind;
using platform::KeyMonitorScope;

// The number is only compared with that of other windows; the optional leaves room for a window
// that could not be determined.
const std::optional<quint64> window = 0x1200007;

TEST(DictationSeparator, aDictationRightAfterAnotherStartsWithABlank)
{
    FakeKeyEventSource keys;
    DictationSeparator separator(&keys);
    EXPECT_EQ(separator.textToType("Hello there.", window), "Hello there.");
    EXPECT_EQ(separator.textToType("How are you?", window), " How are you?");
    EXPECT_EQ(separator.textToType("Fine.", window), " Fine.");
}

TEST(DictationSeparator, whatTheUserDoesInBetweenEndsTheRun)
{
    struct Case {
        const char* name;
        KeyEventKind kind;
        KeyMonitorScope scope;
        bool blank;
    };
    const Case cases[] = {
        {"a typed key", KeyEventKind::keyDown, KeyMonitorScope::otherApplications, false},
        {"a click elsewhere", KeyEventKind::pointerButtonDown, KeyMonitorScope::otherApplications, false},
        {"a key in our own window", KeyEventKind::keyDown, KeyMonitorScope::thisApplication, false},
        // The trigger's double tap is modifiers alone.
        {"a modifier", KeyEventKind::flagsChanged, KeyMonitorScope::otherApplications, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh source and separator for each case, so an earlier case's run of dictations
        // cannot supply or suppress a blank here.
        FakeKeyEventSource keys;
        DictationSeparator separator(&keys);
        separator.textToType("First.", window);
        // Nothing waits after this call, so the event has to take effect before send returns.
        keys.send(c.kind, 0, 0, c.scope);
        EXPECT_EQ(separator.textToType("Second.", window), c.blank ? " Second." : "Second.");
        // After that dictation, the next one follows it again.
        EXPECT_EQ(separator.textToType("Third.", window), " Third.");
    }
}

TEST(DictationSeparator, anotherWindowOrAnUnknownOneGetsTheTextAsItIs)
{
    FakeKeyEventSource keys;
    DictationSeparator separator(&keys);
    separator.textToType("First.", window);
    EXPECT_EQ(separator.textToType("Elsewhere.", 0x1400003), "Elsewhere.");
    EXPECT_EQ(separator.textToType("Unknown.", std::nullopt), "Unknown.");
    // Two unknown windows in a row are not taken for the same one, although two empty optionals
    // compare equal.
    EXPECT_EQ(separator.textToType("Again unknown.", std::nullopt), "Again unknown.");
    // The dictations in between replaced the one made here, so returning to the first window
    // starts a new run.
    EXPECT_EQ(separator.textToType("Back.", window), "Back.");
    EXPECT_EQ(separator.textToType("Then more.", window), " Then more.");
}

TEST(DictationSeparator, withoutKeyMonitoringNoBlankIsAssumed)
{
    FakeKeyEventSource keys;
    // Refused before the separator exists, so it meets the refusal whenever it asks for its
    // monitors. Without them it cannot tell whether the user typed in between, and it leaves the
    // blank out.
    keys.refuseScope(KeyMonitorScope::otherApplications);
    DictationSeparator separator(&keys);
    separator.textToType("First.", window);
    EXPECT_EQ(separator.textToType("Second.", window), "Second.");
    // With the other scope refused, no monitor for our own window stays behind either.
    EXPECT_EQ(keys.monitorCount(KeyEventKind::keyDown, KeyMonitorScope::thisApplication), 0);
}

TEST(DictationSeparator, aPasteAsItIsCountsAsTheLastDictation)
{
    FakeKeyEventSource keys;
    DictationSeparator separator(&keys);
    separator.pastedAsIs("Copied and pasted.", window);
    // Asking is a pure query: the run is still intact for the call below.
    EXPECT_TRUE(separator.followsLastDictation(window));
    EXPECT_EQ(separator.textToType("Next.", window), " Next.");
}

TEST(DictationSeparator, theJointLeavesLineBreaksAndMarksAlone)
{
    struct Case {
        const char* previous;
        const char* next;
        const char* joint;
    };
    // A blank is wanted only between two words or after a mark. A line break on either side, a
    // mark that opens the next text, or an empty previous text gives an empty joint.
    const Case cases[] = {
        {"Hello.", "How are you?", " "},  {"until Monday", "I don't", " "}, {"Dear Sam,\n\n", "Thanks.", ""},
        {"Dear Sam,", "\n\nThanks.", ""}, {"send it", ", please", ""},      {"", "First", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previous);
        EXPECT_EQ(DictationSeparator::joint(QString::fromUtf8(c.previous), QString::fromUtf8(c.next)),
                  QString::fromUtf8(c.joint));
    }
}

TEST(DictationSeparator, itsMonitorsGoWithIt)
{
    FakeKeyEventSource keys;
    {
        // The separator lives in an inner scope so that the source outlives it and can still be
        // asked for its monitor counts.
        DictationSeparator separator(&keys);
        separator.textToType("First.", window);
        EXPECT_EQ(keys.monitorCount(KeyEventKind::keyDown, KeyMonitorScope::otherApplications), 1);
        EXPECT_EQ(keys.monitorCount(KeyEventKind::pointerButtonDown, KeyMonitorScope::otherApplications), 1);
    }
    EXPECT_EQ(keys.monitorCount(KeyEventKind::keyDown, KeyMonitorScope::otherApplications), 0);
    EXPECT_EQ(keys.monitorCount(KeyEventKind::pointerButtonDown, KeyMonitorScope::otherApplications), 0);
}

} // namespace
