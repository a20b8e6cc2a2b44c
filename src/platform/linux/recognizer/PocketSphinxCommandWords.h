#pragma once

#include <QByteArray>
#include <QStringList>

struct ps_decoder_s;

namespace platform {

// Leans a decoder toward the words the text rules act on ("comma", "question mark",
// "new paragraph", ...). The general language model rarely predicts them, so a clearly
// spoken "comma please" came back as "comment please". A small model of the command words is
// combined with the general one: every word keeps its general probability, and a command
// word is at least about as likely as `probability` in every context, so the acoustics can
// pick it wherever it is said. "semicolon", missing from the CMU dictionary, is added.
class PocketSphinxCommandWords {
public:
    PocketSphinxCommandWords() = delete;

    // A command word's floor probability; chosen with benchmarks/CommandWords_bench.
    static constexpr double defaultProbability = 0.001;

    static QStringList words();
    // The command model in ARPA form: the words, and the pairs of the two-word commands.
    static QByteArray languageModelText(double probability);

    // Replaces the decoder's language model search by the interpolation of its model and the
    // command model. False (the decoder unchanged) when the decoder has no language model or
    // a word is missing from its dictionary. For the thread that owns the decoder.
    static bool applyTo(ps_decoder_s* decoder, double probability = defaultProbability);
};

} // namespace platform
