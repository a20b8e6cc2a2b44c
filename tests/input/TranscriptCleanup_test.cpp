// The words of a recording on their way to the window: the text rules, then the grammar pass,
// with the line breaks a user dictated at either end kept for the next dictation.
#include "input/TranscriptCleanup.h"

#include "audio/CaptureResult.h"
#include "doubles/FakeKeyEventSource.h"
#include "doubles/InMemoryUserDefaults.h"
#include "input/GrammarCorrector.h"
#include "input/text/DictationSeparator.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

namespace {

using Choice = TranscriptCleanup::Choice;

const Choice rulesOnly{DictationTextRules::Choice{}, false};
const Choice withGrammar{DictationTextRules::Choice{}, true};
const Choice nothingOn{DictationTextRules::Choice{false, false, false}, false};

// What reaches the clean-up for an engine's answer: its words, the recogniser's own white space
// already made single blanks.
QString heardWords(const char* engineAnswer)
{
    return CaptureResult::fromEngineText(QString::fromUtf8(engineAnswer), TranscriptSource::builtInRecognizer).text();
}

struct Case {
    const char* name;
    const char* engineAnswer;
    Choice choice;
    TranscriptSource source;
    const char* typed;
};

TEST(TranscriptCleanup, dictatedLineBreaksStayAtTheEndsAndTheRecognisersNeverReachTheWindow)
{
    constexpr TranscriptSource builtIn = TranscriptSource::builtInRecognizer;
    constexpr TranscriptSource local = TranscriptSource::localModel;
    const Case cases[] = {
        {"a paragraph end is kept", "thank you period new paragraph", rulesOnly, builtIn, "Thank you.\n\n"},
        {"a line at the start is kept", "new line best wishes", rulesOnly, builtIn, "\nBest wishes"},
        {"breaks at both ends", "new paragraph dear sam new line", rulesOnly, builtIn, "\n\nDear sam\n"},
        {"the recogniser's trailing break goes", "thank you period\n", rulesOnly, builtIn, "Thank you."},
        {"the recogniser's breaks inside become blanks", "thank\nyou \r\n period", rulesOnly, builtIn, "Thank you."},
        {"the recogniser's breaks go with nothing on", " hello\n there \n", nothingOn, builtIn, "hello there"},
        {"spoken punctuation off keeps the words", "hello new paragraph", nothingOn, builtIn, "hello new paragraph"},
        {"the grammar pass closes the text before the break", "i think so new line", withGrammar, builtIn, "I think so.\n"},
        {"the grammar pass keeps a leading break", "new paragraph i think so", withGrammar, builtIn, "\n\nI think so."},
        {"a local model's paragraph end", "Thanks. New paragraph.", rulesOnly, local, "Thanks.\n\n"},
        {"the rules then the grammar pass", "can you send the report comma please question mark", withGrammar, builtIn,
         "Can you send the report, please?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptCleanup::apply(heardWords(c.engineAnswer), c.source, c.choice), QString::fromUtf8(c.typed));
    }
}

// The grammar pass alone would keep "comma" and add a full stop: the rules run first.
TEST(TranscriptCleanup, theTextRulesRunBeforeTheGrammarPass)
{
    const QString words = QStringLiteral("can you send the report comma please question mark");
    ASSERT_EQ(GrammarCorrector::correct(words), "Can you send the report comma please question mark.");
    EXPECT_EQ(TranscriptCleanup::apply(words, TranscriptSource::builtInRecognizer, withGrammar),
              "Can you send the report, please?");
}

TEST(TranscriptCleanup, theGrammarPassFollowsItsSetting)
{
    InMemoryUserDefaults defaults;
    EXPECT_FALSE(Choice::fromSettings().grammar);
    EXPECT_EQ(TranscriptCleanup::apply("i think so", TranscriptSource::builtInRecognizer), "I think so");
    defaults.setObject(AppSettings::Keys::grammarCheckEnabled, true);
    EXPECT_TRUE(Choice::fromSettings().grammar);
    EXPECT_EQ(TranscriptCleanup::apply("i think so", TranscriptSource::builtInRecognizer), "I think so.");
}

// Two dictations into one window with nothing typed between: after "new paragraph" the second
// starts on the new paragraph without a blank; otherwise it follows after one blank.
TEST(TranscriptCleanup, theNextDictationStartsOnTheDictatedParagraph)
{
    const struct {
        const char* name;
        const char* first;
        const char* second;
        const char* typed;
    } cases[] = {
        {"after a paragraph end", "thank you period new paragraph", "best wishes", "Thank you.\n\nBest wishes"},
        {"after a line end", "dear sam comma new line", "thanks", "Dear sam,\nThanks"},
        {"before a dictated paragraph", "thank you period", "new paragraph best wishes", "Thank you.\n\nBest wishes"},
        {"plain sentences", "thank you period", "best wishes", "Thank you. Best wishes"},
        {"a recogniser's stray break", "thank you period\n", "\nbest wishes", "Thank you. Best wishes"},
    };
    const std::optional<quint64> window = 0x1200007;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeyEventSource keys;
        DictationSeparator separator(&keys);
        QString typed;
        for (const char* answer : {c.first, c.second})
            typed += separator.textToType(
                TranscriptCleanup::apply(heardWords(answer), TranscriptSource::builtInRecognizer, rulesOnly), window);
        EXPECT_EQ(typed, QString::fromUtf8(c.typed));
    }
}

} // namespace
