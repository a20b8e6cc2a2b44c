/*
 * Covers two text passes, each called here on its own: one puts capitals at sentence starts and in
 * the pronoun "I", the other ends an unfinished utterance with a question mark if its last
 * sentence opens like a question. Both must leave alone what the text already has.
 */
#include "input/text/QuestionMark.h"
#include "input/text/SentenceCapitals.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* before;
    const char* after;
};

TEST(SentenceCapitals, capitalAtTheStartAfterSentenceEndsAndLineBreaks)
{
    // The point in "2.5" ends no sentence, since no blank follows it. An opening quote is skipped
    // to reach the first letter, but a number is not: "21 people" keeps its small p. "i" changes
    // as a word of its own or before an apostrophe, not inside "ipad" or "hi".
    const Case cases[] = {
        {"can you send it?", "Can you send it?"},
        {"done. next one! and? ok", "Done. Next one! And? Ok"},
        {"milk\neggs\n\nbread", "Milk\nEggs\n\nBread"},
        {"i think i'm right and i'll go", "I think I'm right and I'll go"},
        {"it is 2.5 miles. then", "It is 2.5 miles. Then"},
        {"wait, and then", "Wait, and then"},
        {"\"quoted start\" here", "\"Quoted start\" here"},
        {"21 people came", "21 people came"},
        {"Already Capital. NASA stays", "Already Capital. NASA stays"},
        {"the ipad is hi", "The ipad is hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(SentenceCapitals::apply(QString::fromUtf8(c.before)), QString::fromUtf8(c.after));
    }
}

TEST(QuestionMark, endsAnUtteranceThatOpensAsAQuestion)
{
    // The opening word alone does not decide: "do you know" is a question, "do it now" is not.
    // Only the last sentence or line counts, so "thanks. will you call me" gets a mark and "what
    // is it? tell me now" does not. A text that already ends in a mark, such as a full stop or
    // colon, keeps it.
    const Case cases[] = {
        {"can you send the report", "can you send the report?"},
        {"could we meet tomorrow", "could we meet tomorrow?"},
        {"what time is it", "what time is it?"},
        {"when is the train", "when is the train?"},
        {"how are you", "how are you?"},
        {"where's my phone", "where's my phone?"},
        {"is it ready", "is it ready?"},
        {"do you know", "do you know?"},
        {"thanks. will you call me", "thanks. will you call me?"},
        {"first\nwhy not", "first\nwhy not?"},
        // Not questions.
        {"send the report", "send the report"},
        {"do it now", "do it now"},
        {"have a nice day", "have a nice day"},
        {"what you need is rest", "what you need is rest"},
        {"when i get home i will call", "when i get home i will call"},
        {"how to fix a bug", "how to fix a bug"},
        {"can openers are cheap", "can openers are cheap"},
        {"can you send it.", "can you send it."},
        {"can you send it, please", "can you send it, please?"},
        {"can you send it:", "can you send it:"},
        {"what is it? tell me now", "what is it? tell me now"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(QuestionMark::apply(QString::fromUtf8(c.before)), QString::fromUtf8(c.after));
    }
}

} // namespace
