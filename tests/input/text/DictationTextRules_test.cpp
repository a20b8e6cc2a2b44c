/*
 * Checks how the separate text rules work together once the source of the transcript and the
 * user's choice are known. Built-in recognizer text arrives as bare lower-case words and goes
 * through punctuation, numbers, question mark and capitals, while local model text, which already
 * has its own style, gets only the spoken commands. The choice can be given directly or read from
 * the settings.
 */
#include "input/text/DictationTextRules.h"

#include "doubles/InMemoryUserDefaults.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* heard;
    const char* typed;
};

using Choice = DictationTextRules::Choice;

TEST(DictationTextRules, builtInRecognizerTextGetsEveryRule)
{
    // The rules build on one another: "period" has to become a mark before "is that ok" can be
    // seen as a new sentence, with its own capital and question mark. The second case shows the
    // closing mark being added without being spoken. Blanks alone give an empty text.
    const Case cases[] = {
        {"can you send the report comma please question mark", "Can you send the report, please?"},
        {"can you send the report comma please", "Can you send the report, please?"},
        {"it costs one thousand five hundred dollars period is that ok", "It costs $1,500. Is that ok?"},
        {"one of them left at three thirty pm new paragraph i know", "One of them left at 3:30 pm\n\nI know"},
        {"literal comma is a word", "Comma is a word"},
        {"  ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard);
        EXPECT_EQ(DictationTextRules::apply(QString::fromUtf8(c.heard), TranscriptSource::builtInRecognizer, Choice{}),
                  QString::fromUtf8(c.typed));
    }
}

TEST(DictationTextRules, localModelTextGetsOnlyTheSpokenCommands)
{
    const Case cases[] = {
        {"Can you send the report, comma, please?", "Can you send the report, please?"},
        {"Dear Sam. New paragraph. Thanks.", "Dear Sam.\n\nThanks."},
        // Its own words for numbers, its own capitals and its own ending stay.
        {"one of them paid twenty dollars", "one of them paid twenty dollars"},
        {"can you send it", "can you send it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard);
        EXPECT_EQ(DictationTextRules::apply(QString::fromUtf8(c.heard), TranscriptSource::localModel, Choice{}),
                  QString::fromUtf8(c.typed));
    }
}

TEST(DictationTextRules, eachRuleIsOffOnItsOwn)
{
    const QString heard = QStringLiteral("can you pay twenty dollars comma please");
    const TranscriptSource source = TranscriptSource::builtInRecognizer;
    // The flags stand in the order punctuation, numbers, capitals. With the first one off, "comma"
    // stays a word while $20, the capital and the question mark still come.
    EXPECT_EQ(DictationTextRules::apply(heard, source, Choice{false, true, true}), "Can you pay $20 comma please?");
    EXPECT_EQ(DictationTextRules::apply(heard, source, Choice{true, false, true}), "Can you pay twenty dollars, please?");
    // The third flag governs the closing question mark as well as the capital, so both are absent
    // here.
    EXPECT_EQ(DictationTextRules::apply(heard, source, Choice{true, true, false}), "can you pay $20, please");
    EXPECT_EQ(DictationTextRules::apply(heard, source, Choice{false, false, false}), heard);
}

TEST(DictationTextRules, settingsAreOnUnlessTurnedOff)
{
    // The settings are read without being handed this object, yet what is set on it below shows up
    // in them, so it has to exist before the first read.
    InMemoryUserDefaults defaults;
    const Choice standard = Choice::fromSettings();
    EXPECT_TRUE(standard.spokenPunctuation);
    EXPECT_TRUE(standard.numbersAsDigits);
    EXPECT_TRUE(standard.sentenceCapitals);
    EXPECT_TRUE(AppSettings::spaceBetweenDictationsEnabled());

    defaults.setObject(AppSettings::Keys::numbersAsDigitsEnabled, QVariant(false));
    defaults.setObject(AppSettings::Keys::spaceBetweenDictationsEnabled, QVariant(false));
    // A choice is a snapshot of the settings, so it has to be read again after the change.
    const Choice changed = Choice::fromSettings();
    EXPECT_TRUE(changed.spokenPunctuation);
    EXPECT_FALSE(changed.numbersAsDigits);
    EXPECT_FALSE(AppSettings::spaceBetweenDictationsEnabled());
}

} // namespace
