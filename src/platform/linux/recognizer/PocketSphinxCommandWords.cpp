#include "platform/linux/recognizer/PocketSphinxCommandWords.h"

#include <QTemporaryFile>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/ngram_model.h>

#include <cmath>

namespace platform {

namespace {

// The command phrases the text rules know, with "literal", which keeps one as a word. The
// rules also take "semi colon"; the recogniser is given the one word, as "semi" alone would
// be heard in ordinary speech ("i think the" came back as "i think semi").
const QList<QStringList> kPhrases = {
    {"comma"},
    {"period"},
    {"full", "stop"},
    {"question", "mark"},
    {"exclamation", "mark"},
    {"exclamation", "point"},
    {"colon"},
    {"semicolon"},
    {"new", "line"},
    {"new", "paragraph"},
    {"literal"},
};

} // namespace

QStringList PocketSphinxCommandWords::words()
{
    QStringList all;
    for (const QStringList& phrase : kPhrases)
        for (const QString& word : phrase)
            if (!all.contains(word))
                all << word;
    return all;
}

QByteArray PocketSphinxCommandWords::languageModelText(double probability)
{
    const QStringList vocabulary = words();
    QList<QStringList> pairs;
    for (const QStringList& phrase : kPhrases)
        if (phrase.size() == 2)
            pairs << phrase;

    // Not a distribution: each command word gets `probability` in any context, and a
    // two-word command's second word is likely after its first. <s> and </s> are only
    // there because the format wants them; the general model carries the sentence ends.
    const QByteArray unigram = QByteArray::number(std::log10(probability), 'f', 4);
    QByteArray text = "\\data\\\nngram 1=" + QByteArray::number(vocabulary.size() + 2)
                      + "\nngram 2=" + QByteArray::number(pairs.size()) + "\n\n\\1-grams:\n";
    text += "-99.0000 </s>\n";
    text += "-99.0000 <s> 0.0000\n";
    for (const QString& word : vocabulary)
        text += unigram + ' ' + word.toUtf8() + " 0.0000\n";
    text += "\n\\2-grams:\n";
    for (const QStringList& pair : pairs) {
        int siblings = 0; // "exclamation mark" and "exclamation point" share the first word
        for (const QStringList& other : pairs)
            siblings += other[0] == pair[0] ? 1 : 0;
        text +=
            QByteArray::number(std::log10(0.5 / siblings), 'f', 4) + ' ' + pair[0].toUtf8() + ' ' + pair[1].toUtf8() + '\n';
    }
    text += "\n\\end\\\n";
    return text;
}

bool PocketSphinxCommandWords::applyTo(ps_decoder_s* decoder, double probability)
{
    if (!decoder || probability <= 0 || probability >= 1)
        return false;
    // The search a decoder made with -lm starts in. (Asking the decoder for its current
    // search's name leaks an iterator in this PocketSphinx.)
    const char* search = "_default";
    ngram_model_t* general = ps_get_lm(decoder, search);
    if (!general)
        return false;
    // CMU's dictionary has "semi" and "colon" but not "semicolon".
    if (char* phones = ps_lookup_word(decoder, "semicolon"))
        ckd_free(phones);
    else
        ps_add_word(decoder, "semicolon", "S EH M IY K OW L AH N", FALSE);
    for (const QString& word : words()) {
        char* phones = ps_lookup_word(decoder, word.toUtf8().constData());
        if (!phones)
            return false;
        ckd_free(phones);
    }

    // The reader takes a file name only.
    QTemporaryFile file;
    if (!file.open() || file.write(languageModelText(probability)) < 0 || !file.flush())
        return false;
    ngram_model_t* commands = ngram_model_read(ps_get_config(decoder), file.fileName().toLocal8Bit().constData(),
                                               NGRAM_ARPA, ps_get_logmath(decoder));
    if (!commands)
        return false;

    // The set takes its own reference to each model.
    ngram_model_t* models[] = {general, commands};
    char generalName[] = "general";
    char commandName[] = "commands";
    char* names[] = {generalName, commandName};
    // Equal weights: the search scores each model with its language weight applied, and adds
    // the two in the log domain, so a word gets about the larger of its two probabilities.
    const float32 weights[] = {1.0f, 1.0f};
    ngram_model_t* set = ngram_model_set_init(ps_get_config(decoder), models, names, weights, 2);
    ngram_model_free(commands);
    if (!set)
        return false;
    // The search takes its own reference to the set; it replaces the default search under its
    // name, so everything that starts an utterance keeps using it.
    const int added = ps_set_lm(decoder, search, set);
    ngram_model_free(set);
    if (added != 0)
        return false;
    return ps_set_search(decoder, search) == 0;
}

} // namespace platform
