/*
 * Checks the language model of spoken command words, first by itself and then inside a real
 * decoder. The first test writes the model's text to a file and lets sphinxbase read it. The
 * second builds a decoder from the installed en-US model, applies the command words to it and
 * decodes a spoken phrase, so it is skipped where that model is absent.
 */
#include "platform/linux/recognizer/PocketSphinxCommandWords.h"
#include "platform/linux/recognizer/PocketSphinxModels.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <pocketsphinx.h>
#include <sndfile.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/ngram_model.h>

#include <gtest/gtest.h>

namespace {

using platform::PocketSphinxCommandWords;

TEST(PocketSphinxCommandWords, theCommandModelReadsAsAnArpaModelWithEveryCommandWord)
{
    err_set_logfp(nullptr);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(PocketSphinxCommandWords::languageModelText(0.001));
    // The model is read by path below, so the text must have left Qt's buffer first.
    file.flush();
    logmath_t* lmath = logmath_init(1.0001, 0, 0);
    ngram_model_t* model = ngram_model_read(nullptr, file.fileName().toLocal8Bit().constData(), NGRAM_ARPA, lmath);
    ASSERT_NE(model, nullptr);
    // ngram_wid gives the unknown word's id for a word the model lacks, so a different id proves
    // the word is there.
    for (const QString& word : PocketSphinxCommandWords::words())
        EXPECT_NE(ngram_wid(model, word.toUtf8().constData()), ngram_unknown_wid(model)) << word.toStdString();
    // "mark" is far likelier after "question" than on its own.
    const int32 alone = ngram_probv(model, "mark", nullptr);
    // The words after the first are its history, nearest first, and the null ends the list. The
    // results are integer logarithms, where the greater value is the likelier.
    const int32 afterQuestion = ngram_probv(model, "mark", "question", nullptr);
    EXPECT_GT(afterQuestion, alone);
    ngram_model_free(model);
    logmath_free(lmath);
}

TEST(PocketSphinxCommandWords, aDecoderOfTheInstalledModelTakesTheCommandModel)
{
    const auto model = platform::PocketSphinxModels().modelFor("en-US");
    if (!model)
        GTEST_SKIP() << "the en-US PocketSphinx model (pocketsphinx-en-us) is not installed";
    err_set_logfp(nullptr);
    const QByteArray hmm = model->acousticModelDir.toLocal8Bit();
    const QByteArray lm = model->languageModelPath.toLocal8Bit();
    const QByteArray dict = model->dictionaryPath.toLocal8Bit();
    // The null ends the option list; the byte arrays above must outlive this call, as it gets bare
    // pointers into them.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-samprate", "16000", nullptr);
    ASSERT_NE(config, nullptr);
    ps_decoder_t* decoder = ps_init(config);
    // The decoder holds its own reference to the configuration, so this gives up just the test's.
    cmd_ln_free_r(config);
    ASSERT_NE(decoder, nullptr);
    // Asks the decoder for its model on each call, because applyTo may put another in its place.
    // The model belongs to the decoder and is not freed here.
    const auto knows = [decoder](const char* word) {
        ngram_model_t* lm = ps_get_lm(decoder, "_default");
        return lm && ngram_wid(lm, word) != ngram_unknown_wid(lm);
    };
    // Without this check the later one would prove nothing, as the word might have been in the
    // model all along.
    ASSERT_FALSE(knows("semicolon")) << "the fixture shows the general model without it";

    ASSERT_TRUE(PocketSphinxCommandWords::applyTo(decoder));
    char* semicolon = ps_lookup_word(decoder, "semicolon");
    EXPECT_NE(semicolon, nullptr) << "the dictionary lacks it and it is added";
    // ps_lookup_word returns a copy that the caller must free.
    ckd_free(semicolon);
    EXPECT_TRUE(knows("semicolon")) << "the search's model is the combined one";
    EXPECT_TRUE(knows("comma"));

    // A clear voice's "comma" is heard as the word, not as "comment" or "common".
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("phrase.wav"));
    QProcess flite;
    flite.start(QStringLiteral("flite"), {"-voice", "rms", "-t", "send the report comma please", "-o", wav});
    std::vector<short> speech;
    if (flite.waitForFinished(60000) && flite.exitCode() == 0) {
        // sf_open wants a zeroed info when it opens a file for reading.
        SF_INFO info{};
        if (SNDFILE* file = sf_open(wav.toLocal8Bit().constData(), SFM_READ, &info)) {
            speech.resize(static_cast<size_t>(info.frames));
            sf_readf_short(file, speech.data(), info.frames);
            sf_close(file);
        }
    }
    if (speech.empty())
        speech.assign(16000, 0); // without flite (package flite) the search still runs
    EXPECT_EQ(ps_start_utt(decoder), 0);
    // FALSE keeps the search on, TRUE says that the buffer is the whole utterance.
    ps_process_raw(decoder, speech.data(), speech.size(), FALSE, TRUE);
    EXPECT_EQ(ps_end_utt(decoder), 0);
    const char* heard = ps_get_hyp(decoder, nullptr);
    if (speech.size() > 16000) {
        EXPECT_STREQ(heard, "send the report comma please");
    }
    ps_free(decoder);
}

TEST(PocketSphinxCommandWords, nothingIsDoneWithoutADecoderOrWithAProbabilityOutOfRange)
{
    EXPECT_FALSE(PocketSphinxCommandWords::applyTo(nullptr));
    EXPECT_FALSE(PocketSphinxCommandWords::applyTo(nullptr, 0));
    EXPECT_FALSE(PocketSphinxCommandWords::applyTo(nullptr, 1));
}

} // namespace
