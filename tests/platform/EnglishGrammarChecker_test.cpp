/*
 * Runs the grammar checker over short English texts. Most cases apply the suggestions and compare
 * the resulting sentence, which tests positions, lengths and replacements in one go; the remaining
 * tests look at the findings themselves. The checker gets its language from a function, so a test
 * can change it between two checks.
 */
#include "platform/linux/text/EnglishGrammarChecker.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The text with each finding's first suggestion applied, from the end backwards.
QString applied(const platform::GrammarChecker& checker, QString text)
{
    auto details = checker.checkGrammar(text);
    // A replacement can change the length and so move everything behind it. In "Wait a hour or a
    // honest minute." the articles stand at 5 and 15; fixing the first one first would move the
    // second to 16.
    std::stable_sort(details.begin(), details.end(),
                     [](const auto& a, const auto& b) { return a.range->location > b.range->location; });
    for (const auto& d : details)
        text.replace(d.range->location, d.range->length, d.corrections->first());
    return text;
}

// name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. Where expected equals input, the text must come out unchanged.
struct CheckCase {
    const char* name;
    const char* input;
    const char* expected;
};

class EnglishSlips : public testing::TestWithParam<CheckCase> {
protected:
    platform::EnglishGrammarChecker checker{[] { return QStringLiteral("en"); }};
};

TEST_P(EnglishSlips, AreFixedAndWordingIsKept)
{
    EXPECT_EQ(applied(checker, QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

// The article follows the sound, not the letter: an hour, but a university and a one-off. An "a"
// that is a letter, as in plan a, stays although a vowel follows. A blank before a point stays
// when a digit follows, as in .5. The last case needs four fixes in one sentence: the doubled
// word, the article and two blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnglishSlips,
    testing::Values(
        // Doubled words
        CheckCase{"DoubledArticle", "I saw the the cat.", "I saw the cat."},
        CheckCase{"DoubledAtSentenceStartKeepsTheCapital", "The the cat sat.", "The cat sat."},
        CheckCase{"DoubledPronoun", "I I think so.", "I think so."},
        CheckCase{"DeliberateThatThat", "He said that that was fine.", "He said that that was fine."},
        CheckCase{"DeliberateHadHad", "She had had enough.", "She had had enough."},
        CheckCase{"DoubledAcrossPunctuation", "And the, the end.", "And the, the end."},
        // Articles
        CheckCase{"AApple", "Eat a apple.", "Eat an apple."}, CheckCase{"CapitalA", "A apple a day.", "An apple a day."},
        CheckCase{"SilentH", "Wait a hour or a honest minute.", "Wait an hour or an honest minute."},
        CheckCase{"AUniversity", "It is a university.", "It is a university."},
        CheckCase{"AOne", "It was a one-off.", "It was a one-off."},
        CheckCase{"AEuropean", "A European city.", "A European city."},
        CheckCase{"AUseful", "A useful tool.", "A useful tool."}, CheckCase{"AnHourStays", "In an hour.", "In an hour."},
        CheckCase{"AHouse", "A house.", "A house."}, CheckCase{"Acronym", "Open a URL.", "Open a URL."},
        CheckCase{"LetterA", "Choose plan a or plan b.", "Choose plan a or plan b."},
        CheckCase{"VitaminA", "Vitamin a is good.", "Vitamin a is good."},
        CheckCase{"AOtherIsNotAnOther", "Try a other one.", "Try a other one."},
        // Blanks before punctuation
        CheckCase{"BlankBeforeComma", "Well , maybe.", "Well, maybe."},
        CheckCase{"BlankBeforeQuestionMark", "Really ?", "Really?"},
        CheckCase{"BlankBeforeEllipsis", "Wait ...", "Wait..."},
        CheckCase{"DecimalNumberStays", "The value is .5 today.", "The value is .5 today."},
        CheckCase{"Combined", "The the apple , a egg .", "The apple, an egg."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnglishGrammarChecker, LeavesOtherLanguagesUntouched)
{
    QString language = "fr";
    platform::EnglishGrammarChecker checker([&] { return language; });
    // Holds three slips: the doubled word, the article and the blank before the comma.
    const QString text = "the the a apple , ok";
    EXPECT_TRUE(checker.checkGrammar(text).empty());
    language = "de";
    EXPECT_TRUE(checker.checkGrammar(text).empty());
    language = "en";
    EXPECT_EQ(checker.checkGrammar(text).size(), 3u) << "the language is read at every check";
}

TEST(EnglishGrammarChecker, GivesRangesInUtf16CodeUnitsWithOneSuggestion)
{
    platform::EnglishGrammarChecker checker([] { return QStringLiteral("en"); });
    // The emoji takes two UTF-16 units and the blank one, so the article is at 3. Counted in code
    // points it would be at 2, in UTF-8 bytes at 5.
    const auto details = checker.checkGrammar("😀 a apple");
    ASSERT_EQ(details.size(), 1u);
    // Both are optional, so they are checked before being dereferenced below.
    ASSERT_TRUE(details[0].range && details[0].corrections);
    EXPECT_EQ(details[0].range->location, 3);
    EXPECT_EQ(details[0].range->length, 1);
    EXPECT_EQ(*details[0].corrections, QStringList{"an"});
}

TEST(EnglishGrammarChecker, FindsNothingInCleanText)
{
    platform::EnglishGrammarChecker checker([] { return QStringLiteral("en"); });
    // Correct uses of "a" and "an", the silent h among them, must not be reported.
    EXPECT_TRUE(checker.checkGrammar("An apple, a pear and an hour of rest.").empty());
    EXPECT_TRUE(checker.checkGrammar("").empty());
}

} // namespace
