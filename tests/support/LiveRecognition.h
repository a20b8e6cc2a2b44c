#pragma once

#include "platform/linux/recognizer/PocketSphinxModels.h"
#include "platform/linux/recognizer/PocketSphinxRecognizerFactory.h"
#include "platform/linux/session/QtMainQueue.h"

namespace platform {
class AudioInput;
class MainQueue;
class SpeechRecognizerCatalog;
class SpeechRecognizerFactory;
} // namespace platform

// What the desktop tests of a recording share with the application: Qt's main queue and the
// PocketSphinx catalog and recognisers, installed while this lives (the ones before come back
// after), and the microphone a test installs. Declare it before the members that use them.
class LiveRecognition {
public:
    LiveRecognition();
    ~LiveRecognition();
    LiveRecognition(const LiveRecognition&) = delete;
    LiveRecognition& operator=(const LiveRecognition&) = delete;

    // Installs `microphone` as the audio input until restoreMicrophone (at the latest until
    // this goes).
    void useMicrophone(platform::AudioInput* microphone);
    // The audio input from before useMicrophone back.
    void restoreMicrophone();

    platform::QtMainQueue queue;
    platform::PocketSphinxModels models;
    platform::PocketSphinxRecognizerFactory recognizers{models};

private:
    platform::MainQueue* previousQueue_;
    platform::SpeechRecognizerCatalog* previousCatalog_;
    platform::SpeechRecognizerFactory* previousRecognizers_;
    platform::AudioInput* previousInput_;
    bool microphoneInstalled_ = false;
};
