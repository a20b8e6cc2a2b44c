#pragma once

#include "platform/AudioInput.h"

#include <mutex>
#include <vector>

// A microphone that delivers the buffers a test scripts, on whatever thread calls deliver().
// Opened ahead, it keeps what is delivered (up to the pre-roll's length) for the next start.
// Installs itself as the process's audio input while it lives.
class ScriptedAudioInput : public platform::AudioInput {
public:
    ScriptedAudioInput();
    ~ScriptedAudioInput() override;

    using AudioInput::start;
    bool start(Tap tap, LossHandler lost, platform::AudioInputError& error) override;
    void stop() override;
    bool openAhead() override;

    // Makes the next starts fail with this description (empty: succeed) and cause.
    void setStartFailure(const QString& description,
                         platform::AudioInputFailure cause = platform::AudioInputFailure::deviceUnavailable)
    {
        failure_ = description;
        failureCause_ = cause;
    }

    // Hands one buffer to the installed tap (or, opened ahead, to the pre-roll); false when
    // neither is there.
    bool deliver(const AudioBuffer& buffer);
    // A mono buffer of `frames` samples, all `value`.
    bool deliverConstant(float value, int frames = bufferFrames, double sampleRate = 48000);
    // The recording loses its microphone: the loss handler hears it and the tap is dropped.
    void loseMicrophone(platform::AudioInputLoss loss);

    bool hasTap() const;
    bool isOpenAhead() const;
    int startCount() const { return startCount_; }
    int tapsInstalled() const { return tapsInstalled_; }
    int openAheadCount() const { return openAheadCount_; }

private:
    struct Held {
        std::vector<float> samples;
        int frames;
        int channels;
        double sampleRate;
    };

    mutable std::mutex mutex_; // deliver() may run on a test's audio thread
    Tap tap_;
    LossHandler lost_;
    bool openAhead_ = false;
    std::vector<Held> preRoll_;
    QString failure_;
    platform::AudioInputFailure failureCause_ = platform::AudioInputFailure::deviceUnavailable;
    int startCount_ = 0;
    int tapsInstalled_ = 0;
    int openAheadCount_ = 0;
    platform::AudioInput* previous_;
};
