/*
 * Pins down what GrammarCorrector::correct returns: it tidies blanks, capitals and the ending,
 * then asks the installed grammar checker about the tidied text and applies the first suggestion
 * of each usable detail. The call takes no checker, so the tests reach it through shared state: a
 * ScriptedGrammarChecker takes effect by being constructed, while the built-in checker is
 * installed and removed by hand. The slot must be empty again when a test ends, because one test
 * relies on finding no checker.
 */
#include "input/GrammarCorrector.h"

#include "doubles/ScriptedGrammarChecker.h"
#include "platform/linux/text/EnglishGrammarChecker.h"

#include <gtest/gtest.h>

namespace {

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// a valid identifier part.
struct CleanUpCase {
    const char* name;
    const char* input;
    const char* expected;
};

class BasicCleanUp : public testing::TestWithParam<CleanUpCase> {
protected:
    ScriptedGrammarChecker checker; // finds nothing
};

TEST_P(BasicCleanUp, TidiesBlanksCapitalsAndTheEnding)
{
    EXPECT_EQ(GrammarCorrector::correct(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

// A digit, bracket, quote or emoji uses up the sentence start it stands at. In "1. apples" the
// digit takes the first start and the full stop opens another, giving "1. Apples."; "(hello)
// world" has no second start and stays in lower case. "ß" becomes "SS", so tidying can lengthen a
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BasicCleanUp,
    testing::Values(
        CleanUpCase{"TrimsAndJoins", "  hello   world  ", "Hello world."},
        CleanUpCase{"StandaloneI", "i think i can", "I think I can."},
        CleanUpCase{"IInsideWordsStays", "it is hi", "It is hi."}, CleanUpCase{"IWithApostrophe", "i'm sure", "I'm sure."},
        CleanUpCase{"IAfterAccentedLetterIsPartOfTheWord", "héi i", "Héi I."},
        CleanUpCase{"IWithCombiningAccentIsALetterOfItsOwn", "oh i\u0301 i_x i2 x", "Oh i\u0301 i_x i2 x."},
        CleanUpCase{"IBetweenPunctuation", "yes,i.i", "Yes,I.I."},
        CleanUpCase{"SentenceStarts", "is it? yes. ok", "Is it? Yes. Ok."},
        CleanUpCase{"KeepsExclamation", "hello world!", "Hello world!"}, CleanUpCase{"KeepsEllipsis", "wait...", "Wait..."},
        CleanUpCase{"DigitTurnsCapitalsOff", "1. apples", "1. Apples."},
        CleanUpCase{"ParenthesisTurnsCapitalsOff", "(hello) world", "(hello) world."},
        CleanUpCase{"QuoteTurnsCapitalsOff", "what? 'yes' ok", "What? 'yes' ok."},
        CleanUpCase{"LineBreaksStayBlanksAroundThemGo", "line one \nline two\r\n\tend\n\n next",
                    "Line one\nline two\nend\n\nnext."},
        CleanUpCase{"UnicodeBlanks", "hello\u3000\u00a0\u2003world", "Hello world."},
        CleanUpCase{"FullUpperCaseMapping", "ß is sharp", "SS is sharp."},
        CleanUpCase{"CombiningMarkStaysWithItsLetter", "e\u0301cole. e\u0301te\u0301", "E\u0301cole. E\u0301te\u0301."},
        CleanUpCase{"EmojiIsNotALetter", "👍 great", "👍 great."},
        CleanUpCase{"EmojiEndingGetsAFullStop", "hello 👍", "Hello 👍."},
        CleanUpCase{"QuestionAfterTrim", "done?\n", "Done?"}, CleanUpCase{"NonLatinScript", "привет. мир", "Привет. Мир."},
        CleanUpCase{"OnlyBlanks", " \n\t \n ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GrammarCorrector, AsksTheCheckerAboutTheTidiedTextOnce)
{
    ScriptedGrammarChecker checker;
    EXPECT_EQ(GrammarCorrector::correct("  hello   world "), "Hello world.");
    EXPECT_EQ(checker.checkedTexts(), QStringList{"Hello world."});
    EXPECT_EQ(GrammarCorrector::correct(" \n "), "");
    EXPECT_EQ(checker.checkedTexts().size(), 1) << "a blank text is not checked";
}

TEST(GrammarCorrector, AppliesSuggestionsFromTheEndBackwards)
{
    ScriptedGrammarChecker checker;
    // "The big x wolf.": "The" is at 0 (length 3), "wolf" at 10 (length 4).
    checker.setDetails(
        {ScriptedGrammarChecker::detail(0, 3, {"A"}), ScriptedGrammarChecker::detail(10, 4, {"hound", "dog"})});
    // Replacing "wolf" first leaves offset 0 valid. The other way round, "A" would shorten the
    // text from 15 units to 13, and the range 10 to 14 would no longer fit. Of several suggestions
    // the first wins.
    EXPECT_EQ(GrammarCorrector::correct("the big x wolf"), "A big x hound.");
}

TEST(GrammarCorrector, EqualStartsKeepTheCheckersOrder)
{
    ScriptedGrammarChecker checker;
    // Two insertions at 3: the first listed is applied first, so the second lands before it.
    checker.setDetails({ScriptedGrammarChecker::detail(3, 0, {"X"}), ScriptedGrammarChecker::detail(3, 0, {"Y"})});
    // Ordering by start must therefore keep ties stable: swapped, they would give "AbcXY def.".
    EXPECT_EQ(GrammarCorrector::correct("abc def"), "AbcYX def.");
}

TEST(GrammarCorrector, SkipsDetailsWithoutARangeOrSuggestion)
{
    ScriptedGrammarChecker checker;
    // The first three lack a range, a suggestion list and an entry in the list. An empty list
    // means no suggestion, unlike a list holding an empty string, which deletes the range.
    checker.setDetails({
        platform::GrammarDetail{std::nullopt, QStringList{"Nope"}},
        platform::GrammarDetail{platform::GrammarDetail::Range{0, 5}, std::nullopt},
        platform::GrammarDetail{platform::GrammarDetail::Range{0, 5}, QStringList{}},
        ScriptedGrammarChecker::detail(6, 5, {"there"}),
    });
    EXPECT_EQ(GrammarCorrector::correct("hello world"), "Hello there.");
}

TEST(GrammarCorrector, SkipsRangesThatNoLongerFit)
{
    ScriptedGrammarChecker checker;
    // "Hello world." is 12 units. (6, 6) ends exactly at the end and applies; it shortens the
    // text to 6, so (2, 8) no longer fits; (0, 1) still does; (20, 1) never did.
    checker.setDetails({ScriptedGrammarChecker::detail(20, 1, {"?"}), ScriptedGrammarChecker::detail(2, 8, {"y"}),
                        ScriptedGrammarChecker::detail(6, 6, {""}), ScriptedGrammarChecker::detail(0, 1, {"J"})});
    // The trailing blank and missing full stop show that the text is not tidied again after the
    // suggestions.
    EXPECT_EQ(GrammarCorrector::correct("hello world"), "Jello ");
}

TEST(GrammarCorrector, RangesCountUtf16CodeUnits)
{
    ScriptedGrammarChecker checker;
    // "😀" is two code units, so "cat" starts at 3.
    checker.setDetails({ScriptedGrammarChecker::detail(3, 3, {"dog"})});
    // Read as code points, 3 would point at the "a" and give "😀 cdog".
    EXPECT_EQ(GrammarCorrector::correct("😀 cat"), "😀 dog.");
}

TEST(GrammarCorrector, WorksWithoutAGrammarChecker)
{
    ASSERT_EQ(platform::ServiceSlot<platform::GrammarChecker>::tryGet(), nullptr);
    EXPECT_EQ(GrammarCorrector::correct("i see"), "I see.");
}

TEST(GrammarCorrector, WithTheBuiltInCheckerFixesClearSlipsOnly)
{
    platform::EnglishGrammarChecker checker([] { return QStringLiteral("en"); });
    platform::installGrammarChecker(&checker);
    EXPECT_EQ(GrammarCorrector::correct("the the cat ate a apple , i think"), "The cat ate an apple, I think.");
    EXPECT_EQ(GrammarCorrector::correct("that that is a university"), "That that is a university.");
    // The checker lives on this test's stack, so the slot must not keep pointing to it.
    platform::installGrammarChecker(nullptr);
}

} // namespace
