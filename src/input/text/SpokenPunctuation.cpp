#include "input/text/SpokenPunctuation.h"

#include "input/text/TranscriptWords.h"

#include <array>

namespace {

struct Command {
    std::array<const char16_t*, 2> words; // the second is null for one-word commands
    const char16_t* output;
};

// Two-word commands first, so "full stop" is not read as "full" + something.
constexpr std::array commands{
    Command{{u"question", u"mark"}, u"?"},     Command{{u"exclamation", u"mark"}, u"!"},
    Command{{u"exclamation", u"point"}, u"!"}, Command{{u"full", u"stop"}, u"."},
    Command{{u"semi", u"colon"}, u";"},        Command{{u"new", u"line"}, u"\n"},
    Command{{u"new", u"paragraph"}, u"\n\n"},  Command{{u"comma", nullptr}, u","},
    Command{{u"period", nullptr}, u"."},       Command{{u"colon", nullptr}, u":"},
    Command{{u"semicolon", nullptr}, u";"},    Command{{u"newline", nullptr}, u"\n"},
};

const QString literalWord = QStringLiteral("literal");

// The punctuation a recogniser may have put around a spoken command.
bool isRecognizerMark(QChar c) { return QStringView(u".,!?;:").contains(c); }

QString withoutTrailingRecognizerMarks(QString word)
{
    while (!word.isEmpty() && isRecognizerMark(word.back()))
        word.chop(1);
    return word;
}

// The command spoken at words[i], and how many words it takes; none when there is none.
const Command* commandAt(const QStringList& words, qsizetype i, qsizetype& length)
{
    const auto matches = [&](qsizetype at, const char16_t* expected) {
        if (at >= words.size() || TranscriptWords::isLineBreak(words[at]))
            return false;
        // Only recogniser marks may surround a command word, so "comma's" or "(colon)" stay.
        const QString& word = words[at];
        const QString core = TranscriptWords::core(word);
        const auto onlyMarks = [](const QString& marks) {
            for (QChar c : marks)
                if (!isRecognizerMark(c))
                    return false;
            return true;
        };
        return core.compare(QStringView(expected), Qt::CaseInsensitive) == 0
               && onlyMarks(TranscriptWords::leadingMarks(word)) && onlyMarks(TranscriptWords::trailingMarks(word));
    };
    for (const Command& command : commands) {
        if (!matches(i, command.words[0]))
            continue;
        if (command.words[1] == nullptr) {
            length = 1;
            return &command;
        }
        if (matches(i + 1, command.words[1])) {
            length = 2;
            return &command;
        }
    }
    return nullptr;
}

} // namespace

QString SpokenPunctuation::apply(const QString& text)
{
    const QStringList words = TranscriptWords::split(text);
    QStringList out;
    // Whether the mark at the end of out.back() is one of ours, which a later command keeps.
    bool lastMarkIsSpoken = false;
    for (qsizetype i = 0; i < words.size();) {
        qsizetype length = 0;
        if (words[i].compare(literalWord, Qt::CaseInsensitive) == 0 && commandAt(words, i + 1, length)) {
            // The command's words as words, without what a recogniser put between them.
            for (qsizetype k = 1; k <= length; ++k)
                out.append(k == length ? words[i + k] : withoutTrailingRecognizerMarks(words[i + k]));
            i += 1 + length;
            lastMarkIsSpoken = false;
            continue;
        }
        const Command* command = commandAt(words, i, length);
        if (!command) {
            out.append(words[i]);
            ++i;
            lastMarkIsSpoken = false;
            continue;
        }
        i += length;
        const QString output = QString::fromUtf16(command->output);
        const bool afterWord = !out.isEmpty() && !TranscriptWords::isLineBreak(out.back());
        if (output.startsWith(u'\n')) {
            // A mark before a break stays: the recogniser heard a sentence end there.
            if (!out.isEmpty() && TranscriptWords::isLineBreak(out.back()))
                out.back().append(output); // breaks in a row add up
            else
                out.append(output);
            lastMarkIsSpoken = false;
            continue;
        }
        if (afterWord) {
            if (!lastMarkIsSpoken)
                out.back() = withoutTrailingRecognizerMarks(out.back());
            if (out.back().isEmpty())
                out.back() = output;
            else
                out.back().append(output);
        } else {
            out.append(output);
        }
        lastMarkIsSpoken = true;
    }
    out.removeAll(QString());
    return TranscriptWords::join(out);
}
