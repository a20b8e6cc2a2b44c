/*
 * Checks how spoken commands such as "comma" or "new paragraph" become marks and line breaks, with
 * the spacing a typist would use. It also covers the two complications: the word "literal", which
 * keeps a command as words, and marks that a recognizer has already set around a command.
 */
#include "input/text/SpokenPunctuation.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* spoken;
    const char* typed;
};

TEST(SpokenPunctuation, turnsCommandsIntoMarksAndBreaksWithTypedSpacing)
{
    // A mark closes up to the word before it and keeps a blank after it, while a break swallows
    // the blanks on both sides. Two new lines in a row add up to an empty line. Half a command, as
    // in "new ideas" or "a full tank", stays as spoken.
    const Case cases[] = {
        {"can you send the report comma please question mark", "can you send the report, please?"},
        {"stop period then go", "stop. then go"},
        {"it ended full stop", "it ended."},
        {"wow exclamation mark", "wow!"},
        {"wow exclamation point really", "wow! really"},
        {"three things colon milk semicolon eggs semi colon bread", "three things: milk; eggs; bread"},
        {"first line new line second line", "first line\nsecond line"},
        {"first line newline second line", "first line\nsecond line"},
        {"dear sam new paragraph thanks for the note", "dear sam\n\nthanks for the note"},
        {"one new line new line two", "one\n\ntwo"},
        {"done period new paragraph next", "done.\n\nnext"},
        {"Comma at the start", ", at the start"},
        {"no commands here", "no commands here"},
        {"COMMA case is ignored comma", ", case is ignored,"},
        {"what is a question", "what is a question"},
        {"new ideas and a full tank", "new ideas and a full tank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoken);
        EXPECT_EQ(SpokenPunctuation::apply(QString::fromUtf8(c.spoken)), QString::fromUtf8(c.typed));
    }
}

TEST(SpokenPunctuation, literalKeepsTheWord)
{
    // "literal" is dropped only if a command follows, so "a literal translation" keeps it. It
    // covers one command: of "comma comma" the first stays a word and the second becomes a mark.
    const Case cases[] = {
        {"type the word literal comma here", "type the word comma here"},
        {"literal period of time", "period of time"},
        {"literal new line is two words", "new line is two words"},
        {"a literal translation", "a literal translation"},
        {"put a literal comma comma then go", "put a comma, then go"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoken);
        EXPECT_EQ(SpokenPunctuation::apply(QString::fromUtf8(c.spoken)), QString::fromUtf8(c.typed));
    }
}

TEST(SpokenPunctuation, replacesTheMarksARecognizerPutAroundACommand)
{
    // The command's own mark replaces those around it, so "report, comma, please" ends up with one
    // comma instead of three. Two commands in a row both count, which gives ",.". Brackets or an
    // apostrophe touching the word make it ordinary text.
    const Case cases[] = {
        {"Send the report, comma, please.", "Send the report, please."},
        {"Is it done? Question mark.", "Is it done?"},
        {"Thanks. Period.", "Thanks."},
        {"Dear Sam. New paragraph. Thanks.", "Dear Sam.\n\nThanks."},
        {"Wait, comma period.", "Wait,."},
        {"Kept (comma) in brackets", "Kept (comma) in brackets"},
        {"The comma's place", "The comma's place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoken);
        EXPECT_EQ(SpokenPunctuation::apply(QString::fromUtf8(c.spoken)), QString::fromUtf8(c.typed));
    }
}

} // namespace
