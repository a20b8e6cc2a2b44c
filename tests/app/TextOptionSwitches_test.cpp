// The Settings switches of the text options, end to end in the process: each switch under
// Advanced shows its stored value, writes its key when turned, and the next dictation's text
// follows it: the built-in recogniser's words through the text rules, and the blank that joins
// a dictation to the one before it in the same window through the live delivery.
#include "app/LiveSessionServices.h"
#include "doubles/FakeAccessibilityTrust.h"
#include "doubles/FakeFocusedWindow.h"
#include "doubles/FakeKeyEventSource.h"
#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "doubles/InMemoryPasteboard.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/RecordingKeyboardSynthesizer.h"
#include "doubles/VirtualMainQueue.h"
#include "input/Clipboard.h"
#include "input/text/DictationTextRules.h"
#include "settings/AppSettings.h"
#include "support/TemporaryDataFolder.h"
#include "support/ViewRendering.h"
#include "ui/controls/MonoSwitchRow.h"
#include "ui/settings/PreferencesView.h"

#include <gtest/gtest.h>

namespace {

// Holds the doubles that the view, the text rules and the delivery work against. None of them is
// passed in by the tests, so they must exist before the code under test runs. Members are
// destroyed in reverse order, which is why the order of declaration matters.
struct TextOptionSwitches : ::testing::Test {
    RecordingKeyboardSynthesizer keyboard; // outlives the queue's pending steps
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeAccessibilityTrust trust;
    FakeSpeechRecognizerCatalog catalog;
    TemporaryDataFolder data;
    InMemoryPasteboard pasteboard;
    FakeKeyEventSource keys;
    FakeFocusedWindow window;

    // Opens the view with its Advanced part unfolded. The first rendering comes before the click
    // so that the button has its place, and the second one shows the state after the unfolding.
    std::unique_ptr<PreferencesView> openAdvanced()
    {
        auto view = std::make_unique<PreferencesView>(
            nullptr, [](double) {}, PreferencesView::ResetJob{});
        view->show();
        viewtest::render(*view);
        viewtest::click(*view->advancedButton());
        // Virtual time, so nothing really waits; the extra 0.05 carries it past the end of the
        // unfolding.
        queue.advance(PreferencesView::advancedDuration + 0.05);
        viewtest::render(*view);
        return view;
    }
    // The built-in recogniser's words as the next dictation types them.
    static std::string typed(const char* spoken)
    {
        return DictationTextRules::apply(QString::fromUtf8(spoken), TranscriptSource::builtInRecognizer).toStdString();
    }
    // What two dictations in a row into the focused window put on the clipboard, the second's.
    QString secondOfTwoDictations()
    {
        // Both dictations go through one set of services, so the second has a predecessor to be
        // joined to.
        SessionServices services = liveSessionServices();
        QString typed;
        for (const QString& transcript : {QStringLiteral("Until Monday."), QStringLiteral("I don't know.")}) {
            services.delivery->pastePreservingClipboard(transcript);
            queue.runUntilIdle();
            // The text has to be read here, after the paste steps have run and before the
            // clipboard is restored. Each round overwrites the variable, so the second dictation's
            // text is what remains.
            typed = QString::fromUtf8(pasteboard.items().value(0).dataForType(platform::Pasteboard::plainTextType()));
            // Goes past the restore delay, so the next dictation does not start with a restore
            // still pending.
            queue.advance(Clipboard::restoreDelay + 1.0);
        }
        return typed;
    }
};

TEST_F(TextOptionSwitches, EachSwitchIsOnByDefaultAndTheRulesFollowItWhenTurned)
{
    struct Case {
        const QString& key;
        const char* title;
        const char* spoken;
        const char* typedOn;
        const char* typedOff;
    };
    // The other switches stay on in each case, so the text for "off" still shows their work:
    // without digits "it costs fifteen dollars" keeps its words but gets its capital. Turning off
    // the last switch takes away both the capital and the question mark.
    const Case cases[] = {
        {AppSettings::Keys::spokenPunctuationEnabled, "Spoken punctuation", "wait comma then go", "Wait, then go",
         "Wait comma then go"},
        {AppSettings::Keys::numbersAsDigitsEnabled, "Numbers as digits", "it costs fifteen dollars", "It costs $15",
         "It costs fifteen dollars"},
        {AppSettings::Keys::sentenceCapitalsEnabled, "Capitals and question marks", "can you call me", "Can you call me?",
         "can you call me"},
    };
    auto view = openAdvanced();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MonoSwitchRow* row = view->switchRow(c.key);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isVisibleTo(view.get())) << "shown once Advanced is open";
        EXPECT_EQ(row->text(), QString::fromUtf8(c.title));
        EXPECT_FALSE(row->toolTip().isEmpty());
        EXPECT_TRUE(row->isChecked());
        // On is the default for a missing key, so the key must still be missing after the switch
        // has been shown.
        EXPECT_FALSE(defaults.object(c.key).isValid()) << "showing wrote a value";
        EXPECT_EQ(typed(c.spoken), c.typedOn);

        row->click();
        EXPECT_EQ(defaults.object(c.key), false);
        EXPECT_EQ(typed(c.spoken), c.typedOff);

        // Turning it back stores true instead of removing the key, and leaves the option on for
        // the cases that follow.
        row->click();
        EXPECT_EQ(defaults.object(c.key), true);
        EXPECT_EQ(typed(c.spoken), c.typedOn);
    }
}

TEST_F(TextOptionSwitches, TheSpaceBetweenDictationsFollowsItsSwitch)
{
    // The focused window stays the same through the whole test, which the joining blank depends
    // on.
    window.focused = 7;
    auto view = openAdvanced();
    MonoSwitchRow* row = view->switchRow(AppSettings::Keys::spaceBetweenDictationsEnabled);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), "Space between dictations");
    EXPECT_TRUE(row->isChecked());
    EXPECT_EQ(secondOfTwoDictations(), " I don't know.");

    row->click();
    EXPECT_EQ(defaults.object(AppSettings::Keys::spaceBetweenDictationsEnabled), false);
    // Earlier dictations have gone into this window by now, so the missing blank is the switch's
    // doing and not the lack of a predecessor.
    EXPECT_EQ(secondOfTwoDictations(), "I don't know.");
}

TEST_F(TextOptionSwitches, AValueStoredElsewhereIsShownAndNotWrittenBack)
{
    // Stored before the view is built, so the switch has to pick it up from the defaults.
    defaults.setObject(AppSettings::Keys::numbersAsDigitsEnabled, false);
    auto view = openAdvanced();
    EXPECT_FALSE(view->switchRow(AppSettings::Keys::numbersAsDigitsEnabled)->isChecked());
    EXPECT_TRUE(view->switchRow(AppSettings::Keys::spokenPunctuationEnabled)->isChecked());
    // A neighbour without a stored value is shown as on, and opening the view still writes nothing
    // for it.
    EXPECT_FALSE(defaults.object(AppSettings::Keys::spokenPunctuationEnabled).isValid());
}

} // namespace
