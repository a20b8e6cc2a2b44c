/*
 * Swaps the process-wide platform services for this object's own and puts the earlier ones back
 * afterwards. The earlier pointers are read in the initialiser list, before the constructor body
 * installs anything. The microphone is handled apart, since a test may install it later or not at
 * all.
 */
#include "support/LiveRecognition.h"

#include "platform/AudioInput.h"
#include "platform/MainQueue.h"
#include "platform/SpeechRecognizer.h"
#include "platform/SpeechRecognizerCatalog.h"

LiveRecognition::LiveRecognition()
    : previousQueue_(platform::ServiceSlot<platform::MainQueue>::tryGet()),
      previousCatalog_(platform::ServiceSlot<platform::SpeechRecognizerCatalog>::tryGet()),
      previousRecognizers_(platform::ServiceSlot<platform::SpeechRecognizerFactory>::tryGet()),
      previousInput_(platform::ServiceSlot<platform::AudioInput>::tryGet())
{
    platform::installMainQueue(&queue);
    platform::installSpeechRecognizerCatalog(&models);
    platform::installSpeechRecognizerFactory(&recognizers);
}

LiveRecognition::~LiveRecognition()
{
    // All slots are restored in the destructor's body, while queue, models and recognizers still
    // exist, so none is left pointing at a destroyed member.
    restoreMicrophone();
    platform::installSpeechRecognizerFactory(previousRecognizers_);
    platform::installSpeechRecognizerCatalog(previousCatalog_);
    platform::installMainQueue(previousQueue_);
}

void LiveRecognition::useMicrophone(platform::AudioInput* microphone)
{
    platform::installAudioInput(microphone);
    microphoneInstalled_ = true;
}

void LiveRecognition::restoreMicrophone()
{
    if (!microphoneInstalled_)
        return;
    // previousInput_ dates from construction, so after two useMicrophone calls this still brings
    // back the original input, not the first microphone. A second restore does nothing.
    platform::installAudioInput(previousInput_);
    microphoneInstalled_ = false;
}
