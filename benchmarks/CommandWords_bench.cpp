// How well the built-in recogniser hears the command words of the text rules, with and without
// the command model (PocketSphinxCommandWords): phrases spoken by a clear Debian voice
// (flite's "rms", 16 kHz), decoded whole, and compared word by word with what was said.
// Prints the command words heard right, the word error rate over the command phrases and over
// ordinary sentences (which must not get worse), for each weight given on the command line.
// Usage: CommandWords_bench [--espeak] [probability ...]  (default: 0, no command model, and the
// shipped one; --espeak: espeak-ng's en-us voice of the end-to-end tests in place of flite)
#include "platform/linux/recognizer/PocketSphinxCommandWords.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <pocketsphinx.h>
#include <sndfile.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each entry's index is also the index of its samples in commandSpeech. The words are split at
// single spaces and compared exactly, so an entry needs lower case, no punctuation and one space
// between words.
const QStringList commandPhrases = {
    "can you send the report comma please question mark",
    "thanks for the update period see you tomorrow",
    "dear sam comma new paragraph the meeting moved to friday period",
    "wait exclamation mark that is great news",
    "three things colon bread comma milk and eggs",
    "first item new line second item new line third item",
    "is it ready question mark",
    "call me when you land full stop",
    "please bring the keys comma the map and the tickets period",
    "we won exclamation point",
    "the plan semicolon then the budget",
    "new paragraph thank you for your help",
    "where are you question mark",
    "i will be late comma sorry period",
    "send it today comma not tomorrow",
    "hello comma how are you question mark",
    "the total is ready period new line regards",
    "okay comma let us start period",
    "my address colon ten main street",
    "type the word literal comma here",
};

// The command words said here do raise commandsHeard in align, but main totals only the errors and
// the insertions of this list.
const QStringList ordinarySentences = {
    "i would like some coffee",
    "i think the meeting went well today",
    "we agreed to start early next week",
    "please send me the notes from the call",
    "tell the team about the new plan",
    "the report is due on friday morning",
    "i will book a room for the review",
    "let me know if the time does not work for you",
    "we should also invite the people from sales",
    "the budget looks fine for now",
    "thanks again for your help with the slides",
    "see you tomorrow at ten",
    // Words that sound like commands, or are command words used as words.
    "that is a common problem",
    "please leave a comment on the draft",
    "stay calm and carry on",
    "the new line of products sells well",
    "the trial period ends next month",
    "what is the point of the meeting",
    "the bus will stop at the corner",
    "mark the date in your calendar",
    "the glass is full of water",
    "we need a new plan for the paragraph",
    "come along with us",
    "the question is still open",
    "please open the door",
};

// Set by main while it reads the arguments, before the first call to speak.
bool useEspeak = false;

// Returns 16 kHz mono samples, or an empty vector when the voice, the conversion or the reading of
// the file fails. Calls on one folder overwrite the same phrase.wav, so the samples are read into
// memory before returning.
std::vector<short> speak(const QString& text, const QString& folder)
{
    const QString path = folder + "/phrase.wav";
    if (useEspeak) {
        // The end-to-end tests' voice, at 16 kHz.
        QProcess espeak;
        // The arguments after the script become $0 (the text) and $1 (the path), so the shell does
        // not parse the phrase as part of the command. The && passes a failure of espeak-ng on as
        // the exit code, and sox brings the voice's own rate to 16 kHz at 16 bits.
        espeak.start(
            "sh", {"-c", "espeak-ng -v en-us -s 150 -w \"$1.22k.wav\" \"$0\" && sox \"$1.22k.wav\" -r 16000 -b 16 \"$1\"",
                   text, path});
        // waitForFinished is false when the program could not start or is still running after 60
        // seconds; the exit code covers a program that ran and failed.
        if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
            return {};
    } else {
        QProcess flite;
        flite.start("flite", {"-voice", "rms", "-t", text, "-o", path});
        if (!flite.waitForFinished(60000) || flite.exitCode() != 0)
            return {};
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<short> samples;
    // The decoder is set to 16000 samples a second, so audio of another rate or with more channels
    // is left out and comes back as empty. With one channel, the frame count is also the sample
    // count.
    if (info.channels == 1 && info.samplerate == 16000) {
        samples.resize(static_cast<size_t>(info.frames));
        sf_readf_short(file, samples.data(), info.frames);
    }
    sf_close(file);
    return samples;
}

QString decode(ps_decoder_t* decoder, const std::vector<short>& samples)
{
    ps_start_utt(decoder);
    // FALSE keeps the search on during this call, and TRUE says that the block is the whole
    // utterance, which lets the decoder normalise over all of it and not over a running estimate.
    ps_process_raw(decoder, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(decoder);
    // The decoder owns this text, so it is copied into a QString before the next utterance. It is
    // null when nothing was recognised, and align then counts each word said as a deletion.
    const char* hyp = ps_get_hyp(decoder, nullptr);
    return hyp ? QString::fromUtf8(hyp) : QString();
}

struct Alignment {
    int errors = 0;           // substitutions, deletions and insertions
    int commandsHeard = 0;    // command words of the reference matched in the hypothesis
    int commandsInserted = 0; // command words in the hypothesis where none was said
};

// Computes the word edit distance, then walks back through the table to see which command words
// were matched or inserted. For "stop at the corner" heard as "stop the corner now" it finds 2
// errors: "at" deleted and "now" inserted.
Alignment align(const QStringList& ref, const QStringList& hyp, const QStringList& commandWords)
{
    const qsizetype n = ref.size(), m = hyp.size();
    // d[i][j] is the fewest edits that turn the first i words said into the first j words heard.
    // The extra row and column stand for empty beginnings, where the distance is just the number
    // of words on the other side.
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (qsizetype i = 0; i <= n; ++i)
        d[i][0] = static_cast<int>(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= n; ++i)
        for (qsizetype j = 1; j <= m; ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
    Alignment a;
    a.errors = d[n][m];
    // Goes from the last words to the first, taking at each cell a step that explains its cost.
    // The diagonal is tried first, so on a tie two words are paired and not split into a deletion
    // and an insertion. The last branch is reached only with j above 0, as column 0 fits the
    // deletion test.
    for (qsizetype i = n, j = m; i > 0 || j > 0;) {
        if (i > 0 && j > 0 && d[i][j] == d[i - 1][j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)) {
            // A command word heard as a different command word counts as inserted and is also
            // missing from commandsHeard, though it is a single error.
            if (ref[i - 1] == hyp[j - 1] && commandWords.contains(ref[i - 1]))
                ++a.commandsHeard;
            else if (ref[i - 1] != hyp[j - 1] && commandWords.contains(hyp[j - 1]))
                ++a.commandsInserted;
            --i, --j;
        } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
            --i;
        } else {
            if (commandWords.contains(hyp[j - 1]))
                ++a.commandsInserted;
            --j;
        }
    }
    return a;
}

// Returns null if the configuration or the decoder cannot be made; otherwise the caller frees the
// result with ps_free.
ps_decoder_t* makeDecoder(const platform::PocketSphinxModel& model)
{
    // These byte arrays are named so that the pointers from constData stay valid through the call
    // below.
    const QByteArray hmm = model.acousticModelDir.toLocal8Bit();
    const QByteArray lm = model.languageModelPath.toLocal8Bit();
    const QByteArray dict = model.dictionaryPath.toLocal8Bit();
    // TRUE makes an unknown option a failure, and the closing nullptr marks the end of the option
    // list.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-samprate", "16000", nullptr);
    ps_decoder_t* decoder = config ? ps_init(config) : nullptr;
    // ps_init keeps its own reference to the configuration, so this one is released whether or not
    // the decoder was made.
    if (config)
        cmd_ln_free_r(config);
    return decoder;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Turns off the log of the Sphinx libraries, which would otherwise mix with the printed
    // results.
    err_set_logfp(nullptr);
    std::vector<double> weights;
    // Each argument other than --espeak has to be a number that std::stod can read.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--espeak")
            useEspeak = true;
        else
            weights.push_back(std::stod(argv[i]));
    }
    if (weights.empty())
        weights = {0.0, platform::PocketSphinxCommandWords::defaultProbability};

    const auto model = platform::PocketSphinxModels().modelFor("en-US");
    if (!model) {
        std::fprintf(stderr, "the en-US PocketSphinx model (pocketsphinx-en-us) is not installed\n");
        return 1;
    }
    // All phrases are spoken once, before the loop over the weights, so that each weight is judged
    // on identical samples.
    QTemporaryDir folder;
    std::vector<std::vector<short>> commandSpeech, ordinarySpeech;
    for (const QString& p : commandPhrases)
        commandSpeech.push_back(speak(p, folder.path()));
    for (const QString& p : ordinarySentences)
        ordinarySpeech.push_back(speak(p, folder.path()));
    if (std::any_of(commandSpeech.begin(), commandSpeech.end(), [](const auto& s) { return s.empty(); })) {
        std::fprintf(stderr, "flite -voice rms could not speak (package flite)\n");
        return 1;
    }

    // The totals are the divisors of the percentages below and count repeated words each time.
    // "can you send the report comma please question mark" adds 9 to commandRefWords.
    const QStringList commandWords = platform::PocketSphinxCommandWords::words();
    int commandTotal = 0, commandRefWords = 0, ordinaryRefWords = 0;
    for (const QString& p : commandPhrases) {
        for (const QString& w : p.split(' '))
            commandTotal += commandWords.contains(w) ? 1 : 0;
        commandRefWords += static_cast<int>(p.split(' ').size());
    }
    for (const QString& p : ordinarySentences)
        ordinaryRefWords += static_cast<int>(p.split(' ').size());

    for (double weight : weights) {
        // A new decoder for each weight keeps the command model of one weight from affecting the
        // next.
        ps_decoder_t* decoder = makeDecoder(*model);
        if (!decoder)
            return 1;
        // A weight of 0 leaves the plain language model in place, which gives the figures to
        // compare with.
        if (weight > 0 && !platform::PocketSphinxCommandWords::applyTo(decoder, weight)) {
            std::fprintf(stderr, "the command model could not be applied\n");
            return 1;
        }
        Alignment commands, ordinary;
        for (size_t i = 0; i < commandSpeech.size(); ++i) {
            const QString heard = decode(decoder, commandSpeech[i]);
            // SkipEmptyParts turns an empty result into no words at all, where a plain split would
            // give one empty word.
            const Alignment a =
                align(commandPhrases[int(i)].split(' '), heard.split(' ', Qt::SkipEmptyParts), commandWords);
            commands.errors += a.errors;
            commands.commandsHeard += a.commandsHeard;
            commands.commandsInserted += a.commandsInserted;
            std::printf("  w=%g said \"%s\"\n          heard \"%s\"\n", weight, qPrintable(commandPhrases[int(i)]),
                        qPrintable(heard));
        }
        for (size_t i = 0; i < ordinarySpeech.size(); ++i) {
            const QString heard = decode(decoder, ordinarySpeech[i]);
            const Alignment a =
                align(ordinarySentences[int(i)].split(' '), heard.split(' ', Qt::SkipEmptyParts), commandWords);
            ordinary.errors += a.errors;
            ordinary.commandsInserted += a.commandsInserted;
            // Only misheard ordinary sentences are printed, while the command phrases above are
            // printed in every case.
            if (a.errors)
                std::printf("  w=%g said \"%s\"\n          heard \"%s\"\n", weight, qPrintable(ordinarySentences[int(i)]),
                            qPrintable(heard));
        }
        // Errors are summed over a whole list before dividing, so longer phrases weigh more: 20
        // errors in 200 words give 10.0 %. Insertions count as errors too, so a rate can pass 100
        // %.
        std::printf("weight %g: command words heard %d/%d (%.1f %% missed), command phrases WER %.1f %%, "
                    "ordinary sentences WER %.1f %% (%d command words inserted)\n",
                    weight, commands.commandsHeard, commandTotal,
                    100.0 * (commandTotal - commands.commandsHeard) / commandTotal,
                    100.0 * commands.errors / commandRefWords, 100.0 * ordinary.errors / ordinaryRefWords,
                    ordinary.commandsInserted);
        std::fflush(stdout);
        ps_free(decoder);
    }
    return 0;
}
