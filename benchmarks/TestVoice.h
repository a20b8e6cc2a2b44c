#pragma once

// The test voice of the recogniser's tests, for the benchmarks: espeak-ng's en-us+m3 voice at
// 150 words a minute, written at its native 22050 Hz and read back as float samples.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sndfile.h>

#include <cmath>
#include <vector>

struct TestVoiceSpeech {
    std::vector<float> samples; // mono
    double sampleRate = 0;
    double seconds() const { return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0; }
};

inline TestVoiceSpeech speakWithTestVoice(const QString& text, const QString& folder)
{
    const QString path = folder + "/speech.wav";
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", "en-us+m3", "-s", "150", "-w", path, text});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file)
        return {};
    TestVoiceSpeech speech;
    if (info.channels == 1) {
        speech.sampleRate = info.samplerate;
        speech.samples.resize(static_cast<size_t>(info.frames));
        sf_readf_float(file, speech.samples.data(), info.frames);
    }
    sf_close(file);
    return speech;
}

// Dictation-like sentences, spoken one after the other until the speech lasts about
// `seconds`; the voice pauses briefly between sentences, as people do.
inline TestVoiceSpeech testVoiceSpeechOfAbout(double seconds, const QString& folder)
{
    static const QStringList sentences = {
        "I would like some coffee.",
        "I think the meeting went well today.",
        "We agreed to start early next week.",
        "Please send me the notes from the call.",
        "Tell the team about the new plan.",
        "The report is due on Friday morning.",
        "I will book a room for the review.",
        "Let me know if the time does not work for you.",
        "We should also invite the people from sales.",
        "The budget looks fine for now.",
        "Thanks again for your help with the slides.",
        "See you tomorrow at ten.",
    };
    QStringList spoken;
    TestVoiceSpeech speech;
    for (int i = 0; speech.seconds() < seconds - 0.3 && i < 4 * sentences.size(); ++i) {
        spoken << sentences[i % sentences.size()];
        speech = speakWithTestVoice(spoken.join(' '), folder);
        if (speech.samples.empty())
            return {};
    }
    return speech;
}

// The same speech ending the instant its last word does: the voice's trailing silence cut off.
inline TestVoiceSpeech endingAtTheLastWord(TestVoiceSpeech speech)
{
    size_t end = speech.samples.size();
    while (end > 0 && std::fabs(speech.samples[end - 1]) < 0.01f)
        --end;
    speech.samples.resize(end);
    return speech;
}
