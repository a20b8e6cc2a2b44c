/*
 * Checks how number words become digits, and which form they take: amounts, times, years or plain
 * counts. The same words can mean different things, so the neighbouring words and the way the
 * numbers are grouped decide.
 */
#include "input/text/SpokenNumbers.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* spoken;
    const char* typed;
};

// The trace names the spoken text, because a failure is otherwise reported at the line in this
// shared loop.
void expectAll(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoken);
        EXPECT_EQ(SpokenNumbers::apply(QString::fromUtf8(c.spoken)), QString::fromUtf8(c.typed));
    }
}

TEST(SpokenNumbers, amounts)
{
    // Cents fill two places, so five cents after twenty five dollars gives $25.05, not $25.5.
    expectAll({
        {"it costs one thousand five hundred dollars", "it costs $1,500"},
        {"five dollars", "$5"},
        {"one dollar and fifty cents", "$1.50"},
        {"twenty five dollars and five cents each", "$25.05 each"},
        {"a raise of ten percent", "a raise of 10%"},
        {"two million three hundred thousand dollars", "$2,300,000"},
    });
}

TEST(SpokenNumbers, times)
{
    expectAll({
        {"meet at three thirty", "meet at 3:30"},
        {"meet at three thirty pm", "meet at 3:30 pm"},
        {"at seven a m sharp", "at 7 am sharp"},
        {"at ten oh five", "at 10:05"},
        {"seven o'clock", "7 o'clock"},
        {"twelve fifteen p.m.", "12:15 pm."},
    });
}

TEST(SpokenNumbers, years)
{
    // Two pairs are joined, not added: twenty and twenty six give 2026, not 46. Years take no
    // thousands comma, unlike amounts.
    expectAll({
        {"born in nineteen eighty four", "born in 1984"},
        {"in twenty twenty six", "in 2026"},
        {"nineteen oh five", "1905"},
        {"two thousand and five", "2005"},
    });
}

TEST(SpokenNumbers, countsOverTenAsDigitsTenAndUnderAsWords)
{
    // Twelve thousand five hundred is 12 * 1000 + 5 * 100, so 12,500. A comma ends a number: in
    // "twenty, one" the first part becomes 20 and the second stays a word. Ordinals such as
    // "twenty first" are not converted in part.
    expectAll({
        {"one of them", "one of them"},
        {"three apples and ten pears", "three apples and ten pears"},
        {"eleven people", "11 people"},
        {"twenty one people came", "21 people came"},
        {"one hundred and six pages", "106 pages"},
        {"a list of fifteen, then more", "a list of 15, then more"},
        {"forty two", "42"},
        {"twelve thousand five hundred fans", "12,500 fans"},
        {"two point five miles", "2.5 miles"},
        {"the twenty first century", "the twenty first century"},
        {"twenty, one", "20, one"},
        {"nothing here", "nothing here"},
    });
}

} // namespace
