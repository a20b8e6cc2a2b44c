/*
 * Wraps the recognisers of another factory so that the final results of all their tasks add to one
 * shared count. Both lookups put what they get into a private wrapper, which forwards its calls
 * and, when a task starts, places its own handler in front of the caller's. The wrappers refer to
 * the counter inside this factory, so it must outlive them, and the real factory must outlive this
 * one.
 */
#pragma once

// A recogniser factory for the benchmarks that passes everything to the real one and counts
// the final results its tasks report (on the main thread).
#include "platform/SpeechRecognizer.h"

#include <atomic>
#include <memory>

class FinalCounter : public platform::SpeechRecognizerFactory {
public:
    explicit FinalCounter(platform::SpeechRecognizerFactory& real) : real_(real) {}
    std::shared_ptr<platform::SpeechRecognizer> recognizerForLocale(const QString& id) override
    {
        return wrap(real_.recognizerForLocale(id));
    }
    std::shared_ptr<platform::SpeechRecognizer> defaultRecognizer() override { return wrap(real_.defaultRecognizer()); }
    std::atomic<int> finals{0};

private:
    class Recognizer : public platform::SpeechRecognizer {
    public:
        Recognizer(std::shared_ptr<platform::SpeechRecognizer> real, std::atomic<int>& finals)
            : real_(std::move(real)), finals_(finals)
        {
        }
        QString localeIdentifier() const override { return real_->localeIdentifier(); }
        bool isAvailable() const override { return real_->isAvailable(); }
        bool supportsOnDeviceRecognition() const override { return real_->supportsOnDeviceRecognition(); }
        bool warmUp() override { return real_->warmUp(); }
        std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest> makeRequest(bool partials) override
        {
            return real_->makeRequest(partials);
        }
        std::shared_ptr<platform::SpeechRecognitionTask>
        recognitionTask(std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest> request,
                        platform::SpeechRecognitionResultHandler handler) override
        {
            // The handler holds a plain pointer to this wrapper, which therefore has to live as
            // long as the task can report. The count goes up before the caller's handler runs, so
            // that handler already sees it.
            return real_->recognitionTask(request, [this, handler](const auto& result, const auto& error) {
                if (result && result->isFinal)
                    ++finals_;
                handler(result, error);
            });
        }

    private:
        std::shared_ptr<platform::SpeechRecognizer> real_;
        std::atomic<int>& finals_;
    };
    std::shared_ptr<platform::SpeechRecognizer> wrap(std::shared_ptr<platform::SpeechRecognizer> real)
    {
        // Null stays null, so a caller can still tell that there is no recogniser.
        return real ? std::make_shared<Recognizer>(std::move(real), finals) : nullptr;
    }
    platform::SpeechRecognizerFactory& real_;
};
