#pragma once

#include "platform/AudioInput.h"

#include <mutex>
#include <vector>

// A microphone that delivers the buffers a test scripts, on whatever thread calls deliver().
// Installs itself as the process's audio input while it lives.
class ScriptedAudioInput : public platform::AudioInput {
public:
    ScriptedAudioInput();
    ~ScriptedAudioInput() override;

    bool start(Tap tap, QString& error) override;
    void stop() override;

    // Makes the next starts fail with this description (empty: succeed).
    void setStartFailure(const QString& description) { failure_ = description; }

    // Hands one buffer to the installed tap; false when no tap is installed.
    bool deliver(const AudioBuffer& buffer);
    // A mono buffer of `frames` samples, all `value`.
    bool deliverConstant(float value, int frames = bufferFrames, double sampleRate = 48000);

    bool hasTap() const;
    int startCount() const { return startCount_; }
    int tapsInstalled() const { return tapsInstalled_; }

private:
    mutable std::mutex mutex_; // deliver() may run on a test's audio thread
    Tap tap_;
    QString failure_;
    int startCount_ = 0;
    int tapsInstalled_ = 0;
    std::vector<float> scratch_;
    platform::AudioInput* previous_;
};
